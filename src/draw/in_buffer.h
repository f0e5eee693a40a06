#pragma once
#include <cstdint>

#include "pipeline/frame_buffer.h"
#include "pipeline/render_context.h"

// Drawing that must never leave the frame buffer. A few lights are sized from the picture's
// width and height together, so in a very wide and flat picture (or at the picture's edge in
// the largest one) they overhang the picture by more than the guard margin. These variants
// draw exactly the pixels of their unclipped counterparts except those outside `bounds`.
// With kBufferBounds that is everything of the raster but its outermost ring, which stays
// black because effects clamp reads beyond the raster to it. The picture and the rest of its
// guard margin, which effects read next frame, get the same pixels as from the unclipped shape.
namespace tarvelo {

// The raster around the picture origin less its outermost ring: the largest picture and all
// but the last pixel of its guard margin on each side.
inline constexpr ClipRect kBufferBounds{-kGuard + 1, -kGuard + 1, kPitch - kGuard - 1,
                                        kRawRows - kGuard - 1};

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
