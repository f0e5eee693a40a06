#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Suns and RGB lights: light sources breathing with the music in the middle of the picture,
// drawn additively over whatever the effect left. The state lives as long as the library and
// is not reset by firstFrame, so the lights carry on where they were.
namespace tarvelo::animations {

struct SunState {
  std::int32_t spin = 0;            // rgbSun1/2: 0 or 1, flipped on beats
  float sunAngle = 0.0f;            // rgbSun1/2, radians
  std::int32_t lightDirection = 1;  // rgbLights1/2: +1 or -1, negated on beats
  float lightAngle = 0.0f;          // rgbLights1/2, radians
};
SunState& Suns();

inline constexpr std::uint32_t kSunOrange = 0x460F06;
inline constexpr std::uint32_t kRedLight = 0x461908;
inline constexpr std::uint32_t kGreenLight = 0x084619;
inline constexpr std::uint32_t kBlueLight = 0x190846;

// The spark stamp: v = pixel (x, y) + colour, saturating per channel, then v is written
// (not added) to the eight pixels (x, y-2), (x, y-1), (x-2, y), (x-1, y), (x, y), (x+1, y),
// (x, y+1), (x, y+2). No clipping.
void PlusSpark(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
               std::uint32_t colour);
// The same stamp limited to bounds: nothing when the centre lies outside (its pixel cannot be
// read), otherwise the arm pixels outside the bounds are left out.
void PlusSparkInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                       std::int32_t x, std::int32_t y, std::uint32_t colour);

// The three routines behind the seven entries; level is the sound level as an integer.
void SunDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
             std::int32_t level, std::int32_t beat, int mode);
void RgbSunDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                std::int32_t level, std::int32_t beat, int mode);
void RgbLightsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                   std::int32_t level, std::int32_t beat, int mode);

}  // namespace tarvelo::animations
