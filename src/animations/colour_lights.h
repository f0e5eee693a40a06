#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// The colour lights (six lights wandering on Lissajous paths, sized by their spectrum bands,
// pushed along by beats) and the beat stars.
namespace tarvelo::animations {

// Shared by ColorLight, ColorLight2, ColorLight3 and RingLight; lives as long as the library
// and is never reset, so switching between the four continues the same motion.
struct ColourLightState {
  double held[6] = {};     // peak-held band energies
  std::int32_t phase = 0;  // position along the paths
  float pushSpeed = 0.0f;  // set by a beat, then dies away
};
ColourLightState& ColourLights();

// The sprite each colour-light animation draws for a light.
enum class ColourLightSprite { Glow = 0, GlowCross = 1, Star = 2, Ring = 3 };
void DrawColourLights(RenderContext* ctx, ColourLightSprite sprite);

// DrawGlow's light with its centre row and column lit twice and its centre pixel four
// times: a bright cross through the glow. r >= 1, at most 362. Unclipped.
void DrawGlowCross(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity);
// A ring of light at most 16 pixels wide between radius max(r/2, r - 16) and r, brightest
// on its middle circle (twice the colour at intensity 256). r >= 1. Unclipped.
void DrawRingLight(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity);

// The same sprites lighting only pixels strictly inside the left and top edges of `clip`
// and left of its right and above its bottom edge. Like DrawGlowClipped, they cap their
// radius at 256.
void DrawGlowCrossClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity);
void DrawRingLightClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity);
// DrawStarGlow's flare, the same pixels, a row at a time; with a clip, only pixels strictly
// inside it as above, the radius capped at 256.
void DrawStarGlowRows(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip,
                      std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                      std::int32_t intensity);

}  // namespace tarvelo::animations
