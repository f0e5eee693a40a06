#pragma once
#include <cstdint>

namespace tarvelo {

// Yellow (as a GDI colour value the text colour is red 255, green 255, blue 0).
inline constexpr std::uint32_t kStatusTextPixel = 0x00FFFF00;

// One text-output call: its top-left corner and the text.
struct StatusText {
  int x = 0, y = 0;
  char text[64] = {};
};

inline constexpr int kHelpLineCount = 10;
inline constexpr int kMaxStatusTexts = 4 + kHelpLineCount;
struct StatusTexts {
  int count = 0;
  StatusText items[kMaxStatusTexts];
};

// The frame-rate measurement: counts the frames on which the line is drawn and shows the
// rate of the last completed interval of just over one second.
struct FrameRateMeter {
  std::uint32_t markMs = 0;
  std::uint32_t count = 0;
  std::uint32_t shown = 0;
};
// One frame of measurement; `readAgain` is the clock read a second time for the new mark.
void TickFrameRate(FrameRateMeter& m, std::uint32_t nowMs, std::uint32_t readAgainMs);

// Lays out the given lines (the status bits of the frame pass) in drawing order: frame
// rate, resolution, animation, effect, help. Measures the frame rate when its line is
// among them, reading the clock through `now`.
struct StatusInputs {
  int width, height;
  int animationId, effectId;
};
void LayOutStatus(unsigned lines, const StatusInputs& in, FrameRateMeter& meter,
                  std::uint32_t (*now)(), StatusTexts* out);

// The catalogue name for the status line; an index outside the catalogue (a hand-edited
// settings file) shows an empty name instead of reading past the table.
const char* StatusAnimationName(int index);
const char* StatusEffectName(int index);

}  // namespace tarvelo
