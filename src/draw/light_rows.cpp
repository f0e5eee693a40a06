/*
 * Adds rows of light to the frame buffer and draws the round glow with them. DrawGlowRows splits
 * the light into a column profile, worked out once, and one factor per row, which
 * AddLightRowProduct multiplies and adds in a single pass. Both row functions choose between a
 * kernel and a plain loop through one switch shared by the whole program. The remaining helpers
 * give an exact integer square root and relate a clip rectangle to the guard margin.
 */
#include "draw/light_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

// Channel by channel on 32-bit lanes, so a vector unit does several pixels per step.
TARVELO_KERNEL void AddLightRowKernel(std::uint32_t* row, const std::uint32_t* v, std::int32_t n,
                                      std::uint32_t cr, std::uint32_t cg, std::uint32_t cb,
                                      int shift) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t p = row[i], w = v[i];
    std::uint32_t r = ((p >> 16) & 0xFFu) + ((cr * w) >> shift);
    std::uint32_t g = ((p >> 8) & 0xFFu) + ((cg * w) >> shift);
    std::uint32_t b = (p & 0xFFu) + ((cb * w) >> shift);
    r = r < 255u ? r : 255u;
    g = g < 255u ? g : 255u;
    b = b < 255u ? b : 255u;
    row[i] = (r << 16) | (g << 8) | b;
  }
}

// Forms the light value and adds it in the same loop, so no array of values is needed between the
// two steps. The product profile[i] * factor wraps at 32 bits, as it does in the plain branch of
// AddLightRowProduct.
TARVELO_KERNEL void AddLightRowProductKernel(std::uint32_t* row, const std::uint32_t* profile,
                                             std::uint32_t factor, int profileShift, std::int32_t n,
                                             std::uint32_t cr, std::uint32_t cg, std::uint32_t cb,
                                             int shift) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t p = row[i], w = (profile[i] * factor) >> profileShift;
    std::uint32_t r = ((p >> 16) & 0xFFu) + ((cr * w) >> shift);
    std::uint32_t g = ((p >> 8) & 0xFFu) + ((cg * w) >> shift);
    std::uint32_t b = (p & 0xFFu) + ((cb * w) >> shift);
    r = r < 255u ? r : 255u;
    g = g < 255u ? g : 255u;
    b = b < 255u ? b : 255u;
    row[i] = (r << 16) | (g << 8) | b;
  }
}

// The plain form: one pixel at a time, kept as the reading the vector build must match.
void AddLightRowPlain(std::uint32_t* row, const std::uint32_t* v, std::int32_t n, std::uint32_t cr,
                      std::uint32_t cg, std::uint32_t cb, int shift) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t p = row[i];
    const std::uint32_t r = std::min(((p >> 16) & 0xFFu) + ((cr * v[i]) >> shift), 255u);
    const std::uint32_t g = std::min(((p >> 8) & 0xFFu) + ((cg * v[i]) >> shift), 255u);
    const std::uint32_t b = std::min((p & 0xFFu) + ((cb * v[i]) >> shift), 255u);
    row[i] = (r << 16) | (g << 8) | b;
  }
}

}  // namespace

// The checks run in 64 bits because (s + 1) * (s + 1) can reach 2^32: for n = 4294967295 the
// answer is 65535, and 65536 squared would wrap to 0 in 32 bits and pass the second test.
std::uint32_t IntSqrt(std::uint32_t n) {
  // The double square root is within one of the answer; the two checks settle it.
  std::uint64_t s = std::uint64_t(std::sqrt(double(n)));
  while (s * s > n) --s;
  while ((s + 1) * (s + 1) <= n) ++s;
  return std::uint32_t(s);
}

// Returns a reference to the one stored flag, so assigning through it changes later calls
// everywhere. The flag is a plain bool without synchronisation; switch it only while no other
// thread draws.
bool& LightRowsUseVectors() {
  static bool vectors = true;
  return vectors;
}

void AddLightRow(std::uint32_t* row, const std::uint32_t* v, std::int32_t n, std::uint32_t colour,
                 int shift) {
  if (n <= 0) return;
  const std::uint32_t cr = (colour >> 16) & 0xFFu, cg = (colour >> 8) & 0xFFu, cb = colour & 0xFFu;
  if (LightRowsUseVectors()) {
    RunKernel<&AddLightRowKernel>(row, v, n, cr, cg, cb, shift);
  } else {
    AddLightRowPlain(row, v, n, cr, cg, cb, shift);
  }
}

void AddLightRowProduct(std::uint32_t* row, const std::uint32_t* profile, std::uint32_t factor,
                        int profileShift, std::int32_t n, std::uint32_t colour, int shift) {
  if (n <= 0) return;
  const std::uint32_t cr = (colour >> 16) & 0xFFu, cg = (colour >> 8) & 0xFFu, cb = colour & 0xFFu;
  if (LightRowsUseVectors()) {
    RunKernel<&AddLightRowProductKernel>(row, profile, factor, profileShift, n, cr, cg, cb, shift);
  } else {
    // This array is why n must not exceed kMaxLightRow. DrawGlowRows stays below that, as its
    // profile has at most 724 columns.
    std::uint32_t v[kMaxLightRow];
    for (std::int32_t i = 0; i < n; ++i) v[i] = (profile[i] * factor) >> profileShift;
    AddLightRowPlain(row, v, n, cr, cg, cb, shift);
  }
}

void DrawGlowRows(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
                  std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                  std::int32_t intensity) {
  // 362 is the largest radius the square-root table covers: 362 * 362 >> 4 is 8190, while 363
  // would give 8235, past its end at 8191.
  const std::int32_t r = clip ? std::min(radius, 256) : std::min(radius, 362);
  // Also keeps the division below from a zero divisor.
  if (r < 1) return;
  const std::uint32_t k = (1u << 20) / std::uint32_t(r * r);
  const std::uint32_t level = std::uint32_t(intensity);
  // Column weights b^2 * k, b = r - |dx|, for dx = -r .. r - 1; b^2 * rowF * k is the same
  // unsigned product whichever way it is grouped.
  std::uint32_t column[2 * 362];
  for (std::int32_t dx = -r; dx < r; ++dx) {
    const std::uint32_t b = std::uint32_t(r - std::abs(dx));
    // For r = 100, k is 104 and the centre column holds 1040000. At intensity 512 the centre row's
    // rowF is 2031, so the light value there is (1040000 * 2031) >> 20 = 2014, and a colour
    // channel of 16 adds (16 * 2014) >> 8 = 125.
    column[dx + r] = b * b * k;
  }
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t y = cy + dy;
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::uint32_t a = std::uint32_t(r - std::abs(dy));
    const std::uint32_t rowF = (a * a * k * level) >> 18;
    const std::int32_t w = gTables.sqrt[(r * r - dy * dy) >> 4] / 256;
    std::int32_t dxLo = -w, dxHi = w - 1;
    if (clip) {
      // The left edge is exclusive, hence the + 1; the right edge is exclusive too, and dxHi is
      // inclusive, hence the - 1.
      dxLo = std::max(dxLo, clip->left + 1 - cx);
      dxHi = std::min(dxHi, clip->right - 1 - cx);
    }
    const std::int32_t n = dxHi - dxLo + 1;
    if (n <= 0) continue;
    // The destination and the profile both start at dxLo, so a row cut on the left still reads the
    // weights that belong to its columns.
    AddLightRowProduct(buffer + std::ptrdiff_t(y) * pitch + cx + dxLo, column + (dxLo + r), rowF,
                       20, n, colour, 8);
  }
}

// For a clip from 0 to 640 and a guard of 8, left becomes -9 and right 648, both exclusive, so
// columns -8 to 647 can be drawn. The result suits DrawGlowRows, which leaves out the left and top
// edges themselves.
ClipRect GuardClip(const ClipRect& clip) {
  return ClipRect{clip.left - kGuard - 1, clip.top - kGuard - 1, clip.right + kGuard,
                  clip.bottom + kGuard};
}

// Takes the ordinary clip rectangle, not the result of GuardClip, which would count the margin
// twice. With clip.left = 0, a guard of 8 and x = 12, an extent of 20 reaches column -8 and passes
// the left test; 21 fails it.
bool FitsInGuard(const ClipRect& clip, std::int32_t x, std::int32_t y, std::int32_t extent) {
  return x - extent >= clip.left - kGuard && x + extent < clip.right + kGuard &&
         y - extent >= clip.top - kGuard && y + extent < clip.bottom + kGuard;
}

}  // namespace tarvelo
