#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Helpers of the text animations (Text_Key, Text_Add, Text_Max): the word is rendered once
// into a scratch buffer and stamped onto the picture every frame, turned and zoomed.
namespace tarvelo::animations {

// How a stamped pixel meets the picture.
enum class StampRule { kReplace, kAdd, kMaximum };

// Maps the text rectangle `textRect` of `text` (only non-zero pixels count) onto the
// destination, scaled by `scale` about (x, y) and turned by -angle (radians) around the
// word's centre, each covered pixel combined with `colour` by the rule. Clipped to `clip`;
// a scale of 0 draws nothing.
void StampText(std::uint32_t* destination, std::int32_t pitch, const std::uint32_t* text,
               std::int32_t textPitch, const ClipRect& clip, const ClipRect& textRect,
               std::int32_t x, std::int32_t y, float angle, float scale, std::uint32_t colour,
               StampRule rule);

// lo + r * (hi - lo) * 3.051851e-05 in 32-bit floats, r one draw of the shared generator.
float RandomFloatRange(float lo, float hi);
// Red, green and blue from three draws (mod 256), in that order.
std::uint32_t RandomColour();

// The word's colour for colour phase f: three cosines running at their own rates, each
// channel 128 + COS >> 8 capped at 255.
std::uint32_t TextColour(std::uint32_t phase);

}  // namespace tarvelo::animations
