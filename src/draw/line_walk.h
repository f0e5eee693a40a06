#pragma once
#include <algorithm>
#include <cstdint>

#include "pipeline/render_context.h"

namespace tarvelo {

// The walk every smooth line shares. It runs along the major axis in 8-bit fixed point; at
// each step the coverage fraction w splits the line between the edge pixel before and the
// edge pixel after the width - 1 full pixels. `edge(x, y, weight)` gets the two edge pixels
// with weights 256 - w and w, `inner(x, y)` each full pixel; what they do to the pixel is the
// line's own rule. The bounds keep every pixel off the clip rectangle's outer ring, and the
// coordinates are widened so far-off end points cannot overflow the slope.
template <class Edge, class Inner>
inline void WalkSmoothLine(const ClipRect& clip, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                           std::int64_t y1, std::int32_t width, Edge&& edge, Inner&& inner) {
  const std::int64_t h = width / 2, hUp = (width + 1) / 2;
  const std::int64_t xLo = std::int64_t(clip.left) + h + 1;
  const std::int64_t yLo = std::int64_t(clip.top) + h + 1;
  const std::int64_t xHi = std::int64_t(clip.right) - hUp - 1;
  const std::int64_t yHi = std::int64_t(clip.bottom) - hUp - 1;
  const std::int64_t dx = x1 - x0, dy = y1 - y0;
  const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (ady < adx) {
    const std::int64_t s = dy * 256 / dx;
    const bool forward = x0 < x1;
    const std::int64_t xs = forward ? x0 : x1, ys = forward ? y0 : y1, xe = forward ? x1 : x0;
    const std::int64_t xStart = std::max(xLo, xs), xEnd = std::min(xHi, xe);
    std::int64_t f = (xStart - xs) * s + ys * 256;
    for (std::int64_t x = xStart; x <= xEnd; ++x, f += s) {
      const std::int64_t y = f >> 8;
      const std::uint32_t w = std::uint32_t(f & 255);
      if (y < yLo || y >= yHi) continue;
      edge(x, y - h, 256u - w);
      edge(x, y + hUp, w);
      for (std::int64_t k = 1 - h; k <= hUp - 1; ++k) inner(x, y + k);
    }
  } else {
    if (dy == 0) return;
    const std::int64_t s = dx * 256 / dy;
    const bool forward = y0 < y1;
    const std::int64_t ys = forward ? y0 : y1, xs = forward ? x0 : x1, ye = forward ? y1 : y0;
    const std::int64_t yStart = std::max(yLo, ys), yEnd = std::min(yHi, ye);
    std::int64_t f = (yStart - ys) * s + xs * 256;
    for (std::int64_t y = yStart; y <= yEnd; ++y, f += s) {
      const std::int64_t x = f >> 8;
      const std::uint32_t w = std::uint32_t(f & 255);
      if (x < xLo || x >= xHi) continue;
      edge(x - h, y, 256u - w);
      edge(x + hUp, y, w);
      for (std::int64_t k = 1 - h; k <= hUp - 1; ++k) inner(x + k, y);
    }
  }
}

}  // namespace tarvelo
