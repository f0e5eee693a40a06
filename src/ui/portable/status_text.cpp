/*
 * Turns the enabled status bits into positioned strings for one frame, without drawing them.
 * LayOutStatus empties the list, then fills a slot per line through Next; positions are fixed, so
 * a hidden line leaves its gap. The caller must keep the meter between frames, because
 * TickFrameRate accumulates in it.
 */
#include "ui/portable/status_text.h"

#include <cstdio>

#include "pipeline/catalogue.h"
#include "pipeline/frame_pass.h"

namespace tarvelo {
namespace {

// LayOutStatus prints kHelpLineCount entries, so a shorter list would hand null pointers to %s.
constexpr const char* kHelpTexts[kHelpLineCount] = {
    "F1 : Show Help",
    "F5 : Show Animation",
    "F6 : Show Effect",
    "F7 : Show Frame Rate",
    "F8 : Show Resolution",
    "Up Arrow : Prev Animation",
    "Down Arrow : Next Animation",
    "Page Up : Prev Effect",
    "Page Down : Next Effect",
    "Alt+Enter : Full Screen",
};

StatusText& Next(StatusTexts* out, int x, int y) {
  // Relies on the 14 slots matching four single lines plus ten help lines, with count restarted on
  // each layout.
  StatusText& t = out->items[out->count++];
  t.x = x;
  t.y = y;
  t.text[0] = 0;
  return t;
}

}  // namespace

void TickFrameRate(FrameRateMeter& m, std::uint32_t now, std::uint32_t readAgain) {
  ++m.count;
  // Unsigned subtraction stays right when the millisecond clock wraps. With 61 frames over 1016
  // ms, shown becomes 61000 / 1016 = 60.
  const std::uint32_t span = now - m.markMs;
  if (span > 1000) {
    m.shown = std::uint32_t(std::uint64_t(m.count) * 1000 / span);
    m.markMs = readAgain;
    m.count = 0;
  }
}

const char* StatusAnimationName(int index) {
  return index >= 0 && index < kAnimationCount ? AnimationName(index) : "";
}
const char* StatusEffectName(int index) {
  return index >= 0 && index < kEffectCount ? EffectName(index) : "";
}

void LayOutStatus(unsigned lines, const StatusInputs& in, FrameRateMeter& meter,
                  std::uint32_t (*now)(), StatusTexts* out) {
  out->count = 0;
  if (lines & kStatusFps) {
    // Read into t first, because the order of two calls in one argument list is unspecified.
    const std::uint32_t t = now();
    TickFrameRate(meter, t, now());
    StatusText& s = Next(out, 100, 10);
    std::snprintf(s.text, sizeof s.text, "%d fps", int(meter.shown));
  }
  if (lines & kStatusRes) {
    StatusText& s = Next(out, 10, 10);
    std::snprintf(s.text, sizeof s.text, in.width <= 999 ? "%3d x %3d" : "%4d x %3d", in.width,
                  in.height);
  }
  if (lines & kStatusAnimation) {
    StatusText& s = Next(out, 10, 26);
    std::snprintf(s.text, sizeof s.text, "Animation : %s", StatusAnimationName(in.animationId));
  }
  if (lines & kStatusEffect) {
    StatusText& s = Next(out, 10, 42);
    std::snprintf(s.text, sizeof s.text, "Effect : %s", StatusEffectName(in.effectId));
  }
  if (lines & kStatusHelp) {
    for (int i = 0; i < kHelpLineCount; ++i) {
      StatusText& s = Next(out, 10, 66 + 16 * i);
      std::snprintf(s.text, sizeof s.text, "%s", kHelpTexts[i]);
    }
  }
}

}  // namespace tarvelo
