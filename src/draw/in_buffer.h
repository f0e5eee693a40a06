#pragma once
#include <cstdint>

#include "pipeline/frame_buffer.h"
#include "pipeline/render_context.h"

// Drawing that must never leave the frame buffer. A few lights are sized from the picture's
// width and height together, so in a very wide and flat picture they overhang the top and
// bottom by more than the guard margin. These variants draw exactly the pixels of their
// unclipped counterparts except those that lie outside `bounds`; with kBufferBounds that is
// everything the raster holds, guard margin included, so nothing that is shown or that an
// effect reads next frame differs from the unclipped shape.
namespace tarvelo {

// The whole raster around the picture origin: the largest picture and its guard margin.
inline constexpr ClipRect kBufferBounds{-kGuard, -kGuard, kPitch - kGuard, kRawRows - kGuard};

// DrawGlow limited to bounds (right and bottom exclusive). Radius 1..362, intensity 0..1023.
void DrawGlowInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                      std::int32_t cx, std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                      std::int32_t intensity);
// DrawStarGlow limited to bounds.
void DrawStarGlowInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                          std::int32_t cx, std::int32_t cy, std::int32_t radius,
                          std::uint32_t colour, std::int32_t intensity);

inline bool InBounds(const ClipRect& bounds, std::int32_t x, std::int32_t y) {
  return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
}

}  // namespace tarvelo
