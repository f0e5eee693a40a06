#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Row-at-a-time helpers for the additive light sprites of the light animations. A sprite
// works out one light value per pixel of a row, then adds the scaled colour to the whole
// row in one pass, which the compiler turns into vector code.
namespace tarvelo {

// floor(sqrt(n)) exactly, for every 32-bit n (the square-root table stops at 8191).
std::uint32_t IntSqrt(std::uint32_t n);

// Longest row a light sprite hands to AddLightRow.
inline constexpr int kMaxLightRow = 1024;

// Per pixel i of the row and per channel: min(old + floor(col * v[i] / 2^shift), 255).
// col * v[i] must fit in 32 bits. n <= kMaxLightRow.
void AddLightRow(std::uint32_t* row, const std::uint32_t* v, std::int32_t n, std::uint32_t colour,
                 int shift);

// The same with v[i] = (profile[i] * factor) >> profileShift (unsigned 32-bit product), for
// lights whose value is a column profile times a row weight: one pass instead of two.
void AddLightRowProduct(std::uint32_t* row, const std::uint32_t* profile, std::uint32_t factor,
                        int profileShift, std::int32_t n, std::uint32_t colour, int shift);

// Which build of AddLightRow and AddLightRowProduct runs: the vector one (default) or the plain
// per-pixel one. Both give the same pixels; tests switch between them to check that.
bool& LightRowsUseVectors();

// The light of DrawGlow (clip null) or DrawGlowClipped (clip given: radius capped at 256,
// pixels only strictly inside the left and top edges), the same pixels, a row at a time.
void DrawGlowRows(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
                  std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                  std::int32_t intensity);

// The clip rectangle, widened by the frame buffer's 8-pixel guard margin and given in the
// strict form the clipped sprites use (left and top exclusive): a sprite clipped to it
// draws every pixel an unclipped one would draw inside the frame buffer, and no others.
ClipRect GuardClip(const ClipRect& clip);
// True when a sprite reaching `extent` pixels from (x, y) in every direction stays inside
// the picture and its guard margin.
bool FitsInGuard(const ClipRect& clip, std::int32_t x, std::int32_t y, std::int32_t extent);

}  // namespace tarvelo
