#include "draw/lens_ball.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "effects/kernel_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline std::uint32_t LensPixel(std::uint32_t back, std::uint32_t p, std::uint32_t cr,
                               std::uint32_t cg, std::uint32_t cb) {
  const std::uint32_t hi = (p >> 16) & 255u, g = (p >> 8) & 255u, bl = p & 255u;
  const std::uint32_t tr = std::min((bl * cr) >> 7, 255u);
  const std::uint32_t tg = std::min((bl * cg) >> 7, 255u);
  const std::uint32_t tb = std::min((bl * cb) >> 7, 255u);
  return (Mix((back >> 16) & 255u, tr, g, hi) << 16) | (Mix((back >> 8) & 255u, tg, g, hi) << 8) |
         Mix(back & 255u, tb, g, hi);
}

inline std::uint32_t MetalPixel(std::uint32_t p, std::uint32_t cr, std::uint32_t cg,
                                std::uint32_t cb) {
  const std::uint32_t bl = p & 255u, hi = (p >> 16) & 255u;
  return (std::min(((bl * cr) >> 7) + hi, 255u) << 16) |
         (std::min(((bl * cg) >> 7) + hi, 255u) << 8) | std::min(((bl * cb) >> 7) + hi, 255u);
}

struct Span {
  std::int64_t from, to;  // columns, both inclusive; empty when from > to
};

// Pixels a row is worked in at a time: the sampled sprite and background wait in arrays
// this long on the stack.
constexpr std::int64_t kChunk = 256;

#if defined(__SSE2__)
// Byte k of every pixel spread over its pixel's four 16-bit lanes, for two pixels.
template <int k>
inline __m128i Spread(__m128i sixteen) {
  constexpr int s = k * 0x55;
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(sixteen, s), s);
}

// Two pixels' lens colours on 16-bit lanes: (bl c) >> 7 is at most 508 and
// back (256 - g) + tint g at most 255 * 256, so every step fits a lane exactly; the
// saturating byte add of the highlight is the cap at 255.
inline __m128i LensHalf(__m128i back, __m128i sprite, __m128i colour) {
  const __m128i bl = Spread<0>(sprite), g = Spread<1>(sprite);
  const __m128i tint =
      _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(bl, colour), 7), _mm_set1_epi16(255));
  const __m128i mixed = _mm_add_epi16(_mm_mullo_epi16(back, _mm_sub_epi16(_mm_set1_epi16(256), g)),
                                      _mm_mullo_epi16(tint, g));
  return _mm_srli_epi16(mixed, 8);
}
#endif

// Outputs n pixels from the sampled background and sprite of one row.
void LensRow(std::uint32_t* out, const std::uint32_t* back, const std::uint32_t* sprite,
             std::int64_t n, std::uint32_t cr, std::uint32_t cg, std::uint32_t cb) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set_epi16(0, std::int16_t(cr), std::int16_t(cg), std::int16_t(cb), 0,
                                       std::int16_t(cr), std::int16_t(cg), std::int16_t(cb));
  const __m128i highlight = _mm_set1_epi32(0x00FF0000);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 4 <= n; i += 4) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + i));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sprite + i));
    const __m128i lo = LensHalf(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(s, zero), colour);
    const __m128i hi = LensHalf(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(s, zero), colour);
    // The highlight byte copied into the three colour bytes.
    __m128i h = _mm_srli_epi32(_mm_and_si128(s, highlight), 16);
    h = _mm_or_si128(h, _mm_or_si128(_mm_slli_epi32(h, 8), _mm_slli_epi32(h, 16)));
    const __m128i pixels = _mm_and_si128(_mm_adds_epu8(_mm_packus_epi16(lo, hi), h), rgb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pixels);
  }
#endif
  for (; i < n; ++i) out[i] = LensPixel(back[i], sprite[i], cr, cg, cb);
}

// Writes n metal pixels from one row's sampled sprite: (bl c) >> 7 plus the highlight, at
// most 508 + 255, which the saturating pack caps at 255.
void MetalRow(std::uint32_t* out, const std::uint32_t* sprite, std::int64_t n, std::uint32_t cr,
              std::uint32_t cg, std::uint32_t cb) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set_epi16(0, std::int16_t(cr), std::int16_t(cg), std::int16_t(cb), 0,
                                       std::int16_t(cr), std::int16_t(cg), std::int16_t(cb));
  const __m128i keepLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const auto half = [&](__m128i s) {
    const __m128i tint = _mm_srli_epi16(_mm_mullo_epi16(Spread<0>(s), colour), 7);
    return _mm_add_epi16(tint, _mm_and_si128(Spread<2>(s), keepLanes));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sprite + i));
    const __m128i pixels =
        _mm_packus_epi16(half(_mm_unpacklo_epi8(s, zero)), half(_mm_unpackhi_epi8(s, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), pixels);
  }
#endif
  for (; i < n; ++i) out[i] = MetalPixel(sprite[i], cr, cg, cb);
}

// Where each of n pixels of a row, from dx = dx0 on, reads the picture: the offset of
// (cx + (dx f >> 7), cy + (dy f >> 7)) from the picture's origin, for
// f = 48 + ((29 dist² k + 4095) >> 12). The same integer steps as the plain reading, on
// 32-bit lanes, which hold every value of a ball within the limits DrawLensBallSpans checks.
TARVELO_KERNEL void LensOffsets(std::int32_t* offset, std::int32_t n, std::int32_t dx0,
                                std::int32_t dy, std::int32_t k, std::int32_t cx, std::int32_t cy,
                                std::int32_t pitch) {
  const std::int32_t dy2 = dy * dy;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t dx = dx0 + i;
    const std::int32_t f = 48 + ((29 * ((dx * dx + dy2) * k) + 4095) >> 12);
    offset[i] = (cy + ((dy * f) >> 7)) * pitch + cx + ((dx * f) >> 7);
  }
}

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
  // t = dist² k grows with the distance, so the largest pull f comes at the largest
  // dist² < h²; when the background every pixel can reach lies inside the clip, the reads
  // need no test.
  const std::int64_t fMost = 48 + ((29 * ((h2 - 1) * k) + 4095) >> 12);
  const std::int64_t reach = ((h * std::max<std::int64_t>(fMost, 0)) >> 7) + 1;
  const bool inside =
      cx - reach >= 0 && cx + reach < clipW && cy - reach >= 0 && cy + reach < clipH;
  // A ball wholly inside and of any size a picture can hold keeps every intermediate of the
  // reading within 32 bits: dist² k < 2^14, |dx f| and |dy f| < 2^19, offsets inside the
  // picture; so its offsets are worked out several at a time.
  const bool narrow = inside && d <= 4096 && std::int64_t(clipH) * pitch < (std::int64_t(1) << 31);
  std::uint32_t back[kChunk], texels[kChunk];
  std::int32_t offset[kChunk];
  // The ball reads the picture it covers, so every output is made before any is written.
  std::uint32_t* out = temporary;
  for (std::int64_t y = yA; y < yB; ++y) {
    const Span s = span(y);
    if (s.from > s.to) continue;
    const std::int64_t dy = y - cy;
    const std::uint32_t* spriteRow = sprite + std::ptrdiff_t((((y - y0) * step) >> 15) * pitch);
    std::int64_t column = (s.from - x0) * step;
    for (std::int64_t from = s.from; from <= s.to; from += kChunk) {
      const std::int64_t n = std::min(kChunk, s.to - from + 1);
      if (narrow) {
        RunKernel<&LensOffsets>(offset, std::int32_t(n), std::int32_t(from - cx), std::int32_t(dy),
                                std::int32_t(k), cx, cy, pitch);
        for (std::int64_t i = 0; i < n; ++i, column += step) {
          back[i] = buffer[offset[i]];
          texels[i] = spriteRow[column >> 15];
        }
      } else {
        for (std::int64_t i = 0; i < n; ++i, column += step) {
          const std::int64_t dx = from + i - cx;
          const std::int64_t t = (dx * dx + dy * dy) * k;
          const std::int64_t f = 48 + ((29 * t + 4095) >> 12);
          const std::int64_t sx = cx + ((dx * f) >> 7), sy = cy + ((dy * f) >> 7);
          back[i] = (inside || (sx >= 0 && sx < clipW && sy >= 0 && sy < clipH))
                        ? buffer[std::ptrdiff_t(sy * pitch + sx)]
                        : 0u;
          texels[i] = spriteRow[column >> 15];
        }
      }
      LensRow(out, back, texels, n, cr, cg, cb);
      out += n;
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

void DrawTexturedBallSpans(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx,
                           std::int32_t cy, std::int32_t diameter, const std::uint32_t* sprite,
                           std::int32_t spriteSize, std::uint32_t colour, std::int32_t clipW,
                           std::int32_t clipH) {
  const std::int64_t d = diameter;
  if (d == 0) return;
  const std::int64_t step = (std::int64_t(spriteSize) << 20) / d;
  const std::int64_t h = d >> 1;
  const std::int64_t h2 = h * h;
  const std::int64_t x0 = cx - h, y0 = cy - h;
  const std::int64_t yA = std::max<std::int64_t>(y0, 0), yB = std::min<std::int64_t>(y0 + d, clipH);
  const std::int64_t xA = std::max<std::int64_t>(x0, 0), xB = std::min<std::int64_t>(x0 + d, clipW);
  const std::uint32_t cr = (colour >> 16) & 255u, cg = (colour >> 8) & 255u, cb = colour & 255u;
  std::uint32_t texels[kChunk];
  for (std::int64_t y = yA; y < yB; ++y) {
    const std::int64_t dy = y - cy;
    // The pixels with dx² + dy² <= h²: |dx| up to the largest m with m² <= h² - dy².
    const std::int64_t rest = h2 - dy * dy;
    if (rest < 0) continue;
    const std::int64_t m = InsideHalfWidth(rest + 1);
    const std::int64_t from0 = std::max(xA, cx - m), to = std::min(xB - 1, cx + m);
    const std::uint32_t* spriteRow = sprite + std::ptrdiff_t((((y - y0) * step) >> 20) * pitch);
    std::uint32_t* row = buffer + std::ptrdiff_t(y * pitch);
    std::int64_t column = (from0 - x0) * step;
    for (std::int64_t from = from0; from <= to; from += kChunk) {
      const std::int64_t n = std::min(kChunk, to - from + 1);
      for (std::int64_t i = 0; i < n; ++i, column += step) texels[i] = spriteRow[column >> 20];
      MetalRow(row + from, texels, n, cr, cg, cb);
    }
  }
}

}  // namespace tarvelo
