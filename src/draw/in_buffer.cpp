/*
 * Draws two additive lights, a round glow and a diamond-shaped star, cut to a bounds rectangle.
 * Both turn the distance from the centre into a row factor and a column factor in integer steps,
 * and AddScaled adds the product, scaled by the colour, to the pixel. The bounds shorten only the
 * loops, so a pixel's value does not depend on where the shape is cut.
 */
#include "draw/in_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "pipeline/tables.h"

namespace tarvelo {
namespace {

inline void AddScaled(std::uint32_t* p, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                      std::uint32_t v, int shift) {
  // The old top byte is dropped and written back as zero; each channel is capped before packing,
  // so none spills into its neighbour.
  const std::uint32_t old = *p;
  const std::uint32_t nr = std::min(((old >> 16) & 0xFFu) + ((r * v) >> shift), 255u);
  const std::uint32_t ng = std::min(((old >> 8) & 0xFFu) + ((g * v) >> shift), 255u);
  const std::uint32_t nb = std::min((old & 0xFFu) + ((b * v) >> shift), 255u);
  *p = (nr << 16) | (ng << 8) | nb;
}

}  // namespace

// The same arithmetic as DrawGlow, row by row; only the row and column ranges are cut.
void DrawGlowInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                      std::int32_t cx, std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                      std::int32_t intensity) {
  const std::uint32_t cr = (colour >> 16) & 0xFFu, cg = (colour >> 8) & 0xFFu, cb = colour & 0xFFu;
  const std::int32_t r = radius, r2 = r * r;
  // Radius 0 would divide by zero here. Since a * a * k is at most 2^20, an intensity of 1023
  // gives rowF up to 4092, and b * b * rowF * k still just fits in 32 bits; 1024 would wrap at the
  // centre.
  const std::uint32_t k = (1u << 20) / std::uint32_t(r2);
  const std::uint32_t level = std::uint32_t(intensity);
  // With cy = 5, r = 20 and bounds.top = -7, dyLo is max(-20, -12) = -12, so the first row drawn
  // is y = -7.
  const std::int32_t dyLo = std::max(-r, bounds.top - cy);
  const std::int32_t dyHi = std::min(r - 1, bounds.bottom - 1 - cy);
  for (std::int32_t dy = dyLo; dy <= dyHi; ++dy) {
    const std::uint32_t a = std::uint32_t(r - std::abs(dy));
    const std::uint32_t rowF = (a * a * k * level) >> 18;
    // The table index is largest at dy = 0: radius 362 gives 131044 >> 4 = 8190, within the
    // table's last index of 8191.
    const std::int32_t w = gTables.sqrt[(r2 - dy * dy) >> 4] / 256;
    const std::int32_t dxLo = std::max(-w, bounds.left - cx);
    const std::int32_t dxHi = std::min(w - 1, bounds.right - 1 - cx);
    std::uint32_t* row = buffer + std::ptrdiff_t(cy + dy) * pitch + cx;
    for (std::int32_t dx = dxLo; dx <= dxHi; ++dx) {
      const std::uint32_t b = std::uint32_t(r - std::abs(dx));
      AddScaled(row + dx, cr, cg, cb, (b * b * rowF * k) >> 20, 8);
    }
  }
}

// The same arithmetic as DrawStarGlow: a tent profile on each axis with a four times steeper
// spike inside radius / 5, multiplied together over the diamond |dx| + |dy| < radius.
void DrawStarGlowInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                          std::int32_t cx, std::int32_t cy, std::int32_t radius,
                          std::uint32_t colour, std::int32_t intensity) {
  const std::uint32_t cr = (colour >> 16) & 0xFFu, cg = (colour >> 8) & 0xFFu, cb = colour & 0xFFu;
  const std::int32_t r = radius;
  // The radius must be at least 1; above 1024 this factor becomes 0 and the star adds nothing.
  const std::uint32_t k = std::uint32_t(1024 / r);
  const std::int32_t t = r / 5;
  const std::uint32_t level = std::uint32_t(intensity);
  const std::int32_t dyLo = std::max(-r, bounds.top - cy);
  const std::int32_t dyHi = std::min(r - 1, bounds.bottom - 1 - cy);
  for (std::int32_t dy = dyLo; dy <= dyHi; ++dy) {
    const std::int32_t a = std::abs(dy);
    const std::int32_t w = r - a;
    // The two slopes meet at the edge of the spike: for r = 50, t = 10, and a = 10 gives 4 * (50 -
    // 40) = 40 on one side and 50 - 10 = 40 on the other.
    const std::uint32_t rowF =
        a < t ? 4u * std::uint32_t(r - 4 * a) * k * level : std::uint32_t(r - a) * k * level;
    const std::uint32_t rf = rowF >> 10;
    const std::int32_t dxLo = std::max(-w, bounds.left - cx);
    const std::int32_t dxHi = std::min(w - 1, bounds.right - 1 - cx);
    std::uint32_t* row = buffer + std::ptrdiff_t(cy + dy) * pitch + cx;
    for (std::int32_t dx = dxLo; dx <= dxHi; ++dx) {
      const std::int32_t b = std::abs(dx);
      // The spike's factor of four sits in the shift here, 6 instead of 8.
      const std::uint32_t v =
          b < t ? (std::uint32_t(r - 4 * b) * rf * k) >> 6 : (std::uint32_t(r - b) * rf * k) >> 8;
      AddScaled(row + dx, cr, cg, cb, v, 11);
    }
  }
}

}  // namespace tarvelo
