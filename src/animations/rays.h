#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// State and helpers of the spectrum ray family (CDI, Moxel, HappyPlimo, HappyVandu). The
// counters, times and kicks live as long as the library and are never reset, so a burst
// resumes its turn when it is selected again.
namespace tarvelo::animations {

struct RayFamilyState {
  std::uint32_t cdiFrame = 0;    // grows by one per CDI frame, wrapping
  std::uint32_t moxelFrame = 0;  // likewise for Moxel
  std::int32_t plimoTime = 0;    // HappyPlimo's T: advanced by the kick, wrapping
  float plimoKick = 0.0f;        // 64 on a beat, then decays by 15/16 a frame
  std::int32_t vanduTime = 0;    // HappyVandu's own T and kick
  float vanduKick = 0.0f;
};
RayFamilyState& RayState();

// The geometry of DrawLineSmooth with a lightening rule: each edge pixel's channel becomes
// max(old, (colour channel * weight) >> 8) for its coverage weight, each inner pixel's
// channel max(old, colour channel). Never touches the clip rectangle's outer pixel ring.
// Width >= 1.
void DrawLineLighten(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t colour, std::int32_t width);

// Ray lengths in pixels, exposed so their extremes can be checked. `sizeSum` is the clip
// width plus height; `scale` is ((W + H) * 256) / 1120.
std::int32_t CdiRayLength(int i, std::uint8_t bin, std::int32_t sizeSum);    // i = 0..127
std::int32_t MoxelRayLength(int i, std::uint8_t bin, std::int32_t sizeSum);  // i = 0..255
// Ray i (0..254) of a HappyPlimo flower, interpolating the spectrum at half-bin steps.
std::int32_t PlimoRayLength(int i, const std::uint8_t* spectrum, std::int32_t scale);
// HappyVandu's six band lengths (bins 0..119 weighted 32, 33, ...), stored as 16-bit values.
void VanduBandLengths(const std::uint8_t* spectrum, std::int32_t scale, std::int16_t out[6]);

// CDI's line width for level L (0..255): (L & 255) / 90, 4 on a beat. The thinnest lines
// (quiet music, which would give 0) are drawn 1 pixel wide, the primitive's narrowest.
std::int32_t CdiLineWidth(std::int32_t level, bool beat);

// Moxel's colour of ray i in frame t: a hue circle over the 256 rays, shifting by one ray a
// frame.
std::uint32_t MoxelColour(std::uint32_t t, int i);

}  // namespace tarvelo::animations
