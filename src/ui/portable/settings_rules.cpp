#include "ui/portable/settings_rules.h"

#include <cstdint>

#include "pipeline/catalogue.h"
#include "pipeline/frame_buffer.h"
#include "ui/portable/skin_layout.h"

namespace tarvelo {
namespace {

bool Clamp(std::int32_t& v, std::int32_t low, std::int32_t high) {
  const std::int32_t was = v;
  if (v < low) v = low;
  if (v > high) v = high;
  return v != was;
}

// How far apart two ranges are (0 when they overlap).
std::int64_t Gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  if (a1 <= b0) return b0 - a1;
  if (b1 <= a0) return a0 - b1;
  return 0;
}

std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  const std::int64_t lo = a0 > b0 ? a0 : b0;
  const std::int64_t hi = a1 < b1 ? a1 : b1;
  return hi > lo ? hi - lo : 0;
}

// Where a span of `size` starting at `at` goes to lie inside [lo, hi): unchanged when it
// already does, else moved just inside; a span larger than the range starts at lo.
std::int64_t Fit(std::int64_t at, std::int64_t size, std::int64_t lo, std::int64_t hi) {
  if (at + size > hi) at = hi - size;
  if (at < lo) at = lo;
  return at;
}

constexpr std::int64_t kReachableWidth = 50;
constexpr std::int64_t kReachableRows = 5;

}  // namespace

int ValidAnimationIndex(std::int32_t index) {
  return index >= 0 && index < kAnimationCount ? int(index) : 0;
}

int ValidEffectIndex(std::int32_t index) {
  return index >= 0 && index < kEffectCount ? int(index) : 0;
}

bool SanitizeSettings(Settings& s) {
  bool changed = false;
  changed |= Clamp(s.Window_Screen_width, kMinWidth, kMaxWidth);
  changed |= Clamp(s.Window_Screen_height, kMinHeight, kMaxHeight);
  changed |= Clamp(s.Full_Screen_width, kMinFullScreenWidth, kMaxWidth);
  changed |= Clamp(s.Full_Screen_height, kMinFullScreenHeight, kMaxHeight);
  if (s.Frame_Rate < 0) {
    s.Frame_Rate = 0;
    changed = true;
  }
  const int animation = ValidAnimationIndex(s.Animation_Id);
  const int effect = ValidEffectIndex(s.Effect_Id);
  changed |= animation != s.Animation_Id || effect != s.Effect_Id;
  s.Animation_Id = animation;
  s.Effect_Id = effect;
  return changed;
}

bool PlaceOnScreen(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   const ScreenRect* workAreas, int count, std::int32_t* left, std::int32_t* top) {
  if (count <= 0) return false;
  // 64-bit throughout: the far corner of a hand-edited position may lie past 2^31.
  const std::int64_t x0 = x, y0 = y;
  const std::int64_t w = width > 0 ? width : 0;
  const std::int64_t h = height > 0 ? height : 0;
  const std::int64_t titleRows = h < kFrameBorder ? h : kFrameBorder;
  for (int i = 0; i < count; ++i) {
    const ScreenRect& a = workAreas[i];
    if (Overlap(x0, x0 + w, a.left, a.right) >= kReachableWidth &&
        Overlap(y0, y0 + titleRows, a.top, a.bottom) >= kReachableRows)
      return false;
  }
  int nearest = 0;
  std::int64_t best = -1;
  for (int i = 0; i < count; ++i) {
    const ScreenRect& a = workAreas[i];
    const std::int64_t dx = Gap(x0, x0 + w, a.left, a.right);
    const std::int64_t dy = Gap(y0, y0 + h, a.top, a.bottom);
    const std::int64_t d = dx + dy;  // each below 2^33: the sum cannot overflow
    if (best < 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  const ScreenRect& a = workAreas[nearest];
  *left = std::int32_t(Fit(x0, w, a.left, a.right));
  *top = std::int32_t(Fit(y0, h, a.top, a.bottom));
  return true;
}

}  // namespace tarvelo
