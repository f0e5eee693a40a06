#include "draw/translucent_line.h"

#include <algorithm>
#include <cstddef>

namespace tarvelo {
namespace {

// Per channel (old * (256 - a) + colour * a) >> 8, a = 0..256.
inline std::uint32_t Blend(std::uint32_t old, std::uint32_t colour, std::uint32_t a) {
  const std::uint32_t keep = 256u - a;
  const std::uint32_t rb = (((old & 0xFF00FFu) * keep + (colour & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((old & 0x00FF00u) * keep + (colour & 0x00FF00u) * a) >> 8) & 0x00FF00u;
  return rb | g;
}

struct Tint {
  std::uint32_t colour;
  std::uint32_t eighth;  // (colour >> 3) per channel
  void Edge(std::uint32_t* p, std::uint32_t weight) const { *p = Blend(*p, colour, weight >> 3); }
  // 7 * 31 + 31 stays below 256, so the channels never carry.
  void Inner(std::uint32_t* p) const { *p = 7u * ((*p >> 3) & 0x1F1F1Fu) + eighth; }
};

inline std::uint32_t* PixelAt(std::uint32_t* buffer, std::int32_t pitch, std::int64_t x,
                              std::int64_t y) {
  return buffer + std::ptrdiff_t(y * pitch + x);
}

}  // namespace

// The walk runs along the major axis in 8-bit fixed point; the coverage fraction w splits the
// line between the edge pixel before and the edge pixel after the width - 1 inner pixels.
// Coordinates are widened so that far-off end points cannot overflow the slope.
void DrawLineTranslucent(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                         std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, std::int32_t width) {
  const Tint tint{colour, (colour >> 3) & 0x1F1F1Fu};
  const std::int64_t h = width / 2, hUp = (width + 1) / 2;
  const std::int64_t xLo = std::int64_t(clip.left) + h + 1;
  const std::int64_t yLo = std::int64_t(clip.top) + h + 1;
  const std::int64_t xHi = std::int64_t(clip.right) - hUp - 1;
  const std::int64_t yHi = std::int64_t(clip.bottom) - hUp - 1;
  const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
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
      tint.Edge(PixelAt(buffer, pitch, x, y - h), 256u - w);
      tint.Edge(PixelAt(buffer, pitch, x, y + hUp), w);
      for (std::int64_t k = 1 - h; k <= hUp - 1; ++k) tint.Inner(PixelAt(buffer, pitch, x, y + k));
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
      tint.Edge(PixelAt(buffer, pitch, x - h, y), 256u - w);
      tint.Edge(PixelAt(buffer, pitch, x + hUp, y), w);
      for (std::int64_t k = 1 - h; k <= hUp - 1; ++k) tint.Inner(PixelAt(buffer, pitch, x + k, y));
    }
  }
}

}  // namespace tarvelo
