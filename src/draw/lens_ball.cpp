#include "draw/lens_ball.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace tarvelo {
namespace {

// Largest m >= 0 with m² < n, for n >= 1.
inline std::int64_t InsideHalfWidth(std::int64_t n) {
  std::int64_t m = std::int64_t(std::sqrt(double(n - 1)));
  while (m * m >= n) --m;
  while ((m + 1) * (m + 1) < n) ++m;
  return m;
}

// One channel: the refracted background mixed toward the tint by the ramp g, plus the
// highlight, capped at 255.
inline std::uint32_t Mix(std::uint32_t back, std::uint32_t tint, std::uint32_t g,
                         std::uint32_t hi) {
  return std::min(((back * (256u - g) + tint * g) >> 8) + hi, 255u);
}

struct Span {
  std::int64_t from, to;  // columns, both inclusive; empty when from > to
};

}  // namespace

void DrawLensBallSpans(std::uint32_t* buffer, std::uint32_t* temporary, std::int32_t pitch,
                       std::int32_t cx, std::int32_t cy, std::int32_t diameter,
                       const std::uint32_t* sprite, std::int32_t spriteSize, std::uint32_t colour,
                       std::int32_t clipW, std::int32_t clipH) {
  const std::int64_t d = diameter;
  if (d == 0) return;
  const std::int64_t step = (std::int64_t(spriteSize) << 15) / d;
  const std::int64_t h = d >> 1;
  const std::int64_t h2 = h * h;
  const std::int64_t k = 65536 / (d * d);
  const std::int64_t x0 = cx - h, y0 = cy - h;
  const std::int64_t yA = std::max<std::int64_t>(y0, 0), yB = std::min<std::int64_t>(y0 + d, clipH);
  const std::int64_t xA = std::max<std::int64_t>(x0, 0), xB = std::min<std::int64_t>(x0 + d, clipW);
  const std::uint32_t cr = (colour >> 16) & 255u, cg = (colour >> 8) & 255u, cb = colour & 255u;
  const auto span = [&](std::int64_t y) {
    const std::int64_t dy = y - cy;
    const std::int64_t rest = h2 - dy * dy;
    if (rest <= 0) return Span{1, 0};
    const std::int64_t m = InsideHalfWidth(rest);
    return Span{std::max(xA, cx - m), std::min(xB - 1, cx + m)};
  };
  // The ball reads the picture it covers, so every output is made before any is written.
  std::uint32_t* out = temporary;
  for (std::int64_t y = yA; y < yB; ++y) {
    const Span s = span(y);
    if (s.from > s.to) continue;
    const std::int64_t dy = y - cy;
    const std::uint32_t* spriteRow = sprite + std::ptrdiff_t((((y - y0) * step) >> 15) * pitch);
    std::int64_t column = (s.from - x0) * step;
    for (std::int64_t x = s.from; x <= s.to; ++x, column += step) {
      const std::int64_t dx = x - cx;
      const std::int64_t t = (dx * dx + dy * dy) * k;
      const std::int64_t f = 48 + ((29 * t + 4095) >> 12);
      const std::int64_t sx = cx + ((dx * f) >> 7), sy = cy + ((dy * f) >> 7);
      const std::uint32_t back = (sx >= 0 && sx < clipW && sy >= 0 && sy < clipH)
                                     ? buffer[std::ptrdiff_t(sy * pitch + sx)]
                                     : 0u;
      const std::uint32_t p = spriteRow[column >> 15];
      const std::uint32_t hi = (p >> 16) & 255u, g = (p >> 8) & 255u, bl = p & 255u;
      const std::uint32_t tr = std::min((bl * cr) >> 7, 255u);
      const std::uint32_t tg = std::min((bl * cg) >> 7, 255u);
      const std::uint32_t tb = std::min((bl * cb) >> 7, 255u);
      *out++ = (Mix((back >> 16) & 255u, tr, g, hi) << 16) |
               (Mix((back >> 8) & 255u, tg, g, hi) << 8) | Mix(back & 255u, tb, g, hi);
    }
  }
  const std::uint32_t* in = temporary;
  for (std::int64_t y = yA; y < yB; ++y) {
    const Span s = span(y);
    if (s.from > s.to) continue;
    const std::size_t n = std::size_t(s.to - s.from + 1);
    std::memcpy(buffer + std::ptrdiff_t(y * pitch + s.from), in, n * 4);
    in += n;
  }
}

}  // namespace tarvelo
