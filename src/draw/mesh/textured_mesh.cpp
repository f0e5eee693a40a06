// Texture-mapped triangles: the set-up, the two trapezoid fillers and the flare cross.
#include "draw/mesh/textured_mesh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "draw/mesh/depth_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo {
namespace {

// Edge and span values: x, then u, v, z, intensity, specular.
constexpr int kX = 0, kU = 1, kV = 2, kZ = 3, kI = 4, kK = 5, kValues = 6;

void Load(const TexturedEdgePoint& p, std::int64_t (&out)[kValues]) {
  out[kX] = p.x, out[kU] = p.u, out[kV] = p.v;
  out[kZ] = p.z, out[kI] = p.intensity, out[kK] = p.specular;
}

// n / d truncated toward zero, for |n| < 2^52 and d a whole number of at most 2^52: a
// divide in double is far cheaper than a 64-bit integer one and gives the same quotient.
// Both operands convert exactly, and the rounded quotient is within |n / d| * 2^-53 < 1 / d
// of the true one, nearer than any whole number it is not equal to (those lie at least 1 / d
// away), so truncation lands on the same integer. Every numerator here is a difference of
// 32-bit values moved up by at most 18 bits, or of edge values lying between such, so it
// stays below 2^51.
std::int64_t Quotient(std::int64_t n, double d) {
  return std::int64_t(double(n) / d);
}

// One trapezoid edge walked row by row with F fractional bits. The values are 64-bit: a
// vertex far outside the picture would push them past 32 bits.
template <int F>
struct EdgeWalk {
  std::int64_t value[kValues];
  std::int64_t step[kValues];

  EdgeWalk(const TexturedEdgePoint& start, const TexturedEdgePoint& end, std::int32_t firstRow) {
    std::int64_t a[kValues], b[kValues];
    Load(start, a);
    Load(end, b);
    std::int64_t height = std::int64_t(end.y) - start.y;
    if (height == 0) height = 1;
    const std::int64_t skipped = std::int64_t(firstRow) - start.y;
    const double divisor = double(height);
    for (int k = 0; k < kValues; ++k) {
      step[k] = Quotient((b[k] - a[k]) * (std::int64_t(1) << F), divisor);
      value[k] = a[k] * (std::int64_t(1) << F) + skipped * step[k];
    }
  }
  void Next() {
    for (int k = 0; k < kValues; ++k) value[k] += step[k];
  }
};

// One row's span between the two edges, clipped: pixels [start, end) and their first values
// and per-pixel steps. False when the row has no pixels inside the clip.
template <bool Bilinear_>
struct Span {
  static constexpr int F = Bilinear_ ? 16 : 18;
  std::int64_t start, end;
  std::int64_t value[kValues], step[kValues];

  [[gnu::always_inline]] bool At(const EdgeWalk<F>& left, const EdgeWalk<F>& right,
                                 const ClipRect& clip) {
    const std::int64_t xl = left.value[kX] >> F, xr = right.value[kX] >> F;
    std::int64_t span = (right.value[kX] - left.value[kX]) >> F;
    if (Bilinear_ ? span <= 0 : span == 0) span = 1;
    start = std::max<std::int64_t>(xl, clip.left);
    end = std::min<std::int64_t>(xr, clip.right);
    if (start >= end) return false;
    const double divisor = double(span);
    for (int k = kU; k < kValues; ++k) {
      step[k] = Quotient(right.value[k] - left.value[k], divisor);
      value[k] = left.value[k] + (start - xl) * step[k];
    }
    return true;
  }
};

std::int32_t Clamp(std::int64_t v, std::int32_t lo, std::int32_t hi) {
  return std::int32_t(std::clamp<std::int64_t>(v, lo, hi));
}

// Lit texel: each channel scaled by the intensity (256 = unchanged) plus the specular value,
// capped at 255.
std::uint32_t Shade(std::uint32_t texel, std::int32_t intensity, std::int32_t specular) {
  const auto channel = [&](std::uint32_t c) {
    return std::uint32_t(
        std::min<std::int32_t>(255, ((std::int32_t(c) * intensity) >> 8) + specular));
  };
  return channel((texel >> 16) & 0xFF) << 16 | channel((texel >> 8) & 0xFF) << 8 |
         channel(texel & 0xFF);
}

// The four texels weighted by their share of a 16 x 16 sub-texel grid. Red and blue share
// one word and green another: each channel's sum stays below 65536, so nothing carries.
std::uint32_t Bilinear(std::uint32_t t00, std::uint32_t t10, std::uint32_t t01, std::uint32_t t11,
                       std::uint32_t fu, std::uint32_t fv) {
  const std::uint32_t w00 = (16 - fu) * (16 - fv), w10 = fu * (16 - fv);
  const std::uint32_t w01 = (16 - fu) * fv, w11 = fu * fv;
  const std::uint32_t rb = (t00 & 0xFF00FFu) * w00 + (t10 & 0xFF00FFu) * w10 +
                           (t01 & 0xFF00FFu) * w01 + (t11 & 0xFF00FFu) * w11;
  const std::uint32_t g =
      (t00 & 0xFF00u) * w00 + (t10 & 0xFF00u) * w10 + (t01 & 0xFF00u) * w01 + (t11 & 0xFF00u) * w11;
  return ((rb >> 8) & 0xFF00FFu) | ((g >> 8) & 0xFF00u);
}

// v += d with wrapping: the loops below step their values once more after a span's last
// pixel, and that unused value may fall outside the type.
template <typename T>
void Advance(T& v, T d) {
  using U = std::make_unsigned_t<T>;
  v = T(U(v) + U(d));
}

bool gNarrowSpans = true;
bool gVectorSpans = true;

// One span of pixels [start, end) of a row. T carries the per-pixel values: 64-bit in
// general, 32-bit when every value of the span fits (the results are the same). Clamped_
// holds each texel address inside the texture rectangle; spans whose texels all lie inside
// skip it.
template <bool Bilinear_, typename T, bool Clamped_>
void FillSpan(std::uint32_t* row, std::int16_t* depthRow, std::int32_t start, std::int32_t end,
              const std::int64_t (&first)[kValues], const std::int64_t (&step)[kValues],
              const TexelWindow& tex) {
  constexpr int F = Bilinear_ ? 16 : 18;
  constexpr int kWhole = Bilinear_ ? 20 : 18;  // fractional bits of a texture coordinate
  T u = T(first[kU]), v = T(first[kV]), z = T(first[kZ]), in = T(first[kI]), k = T(first[kK]);
  const T du = T(step[kU]), dv = T(step[kV]), dz = T(step[kZ]), di = T(step[kI]), dk = T(step[kK]);
  const std::int32_t lastColumn = tex.right - 1, lastRow = tex.bottom - 1;
  const auto column = [&](T whole) {
    return Clamped_ ? Clamp(std::int64_t(tex.originX) + whole, tex.left, lastColumn)
                    : std::int32_t(tex.originX + whole);
  };
  const auto line = [&](T whole) {
    const std::int32_t r = Clamped_ ? Clamp(std::int64_t(tex.originY) + whole, tex.top, lastRow)
                                    : std::int32_t(tex.originY + whole);
    return tex.texels + std::ptrdiff_t(r) * tex.rowLength;
  };
  for (std::int32_t x = start; x < end;
       ++x, Advance(u, du), Advance(v, dv), Advance(z, dz), Advance(in, di), Advance(k, dk)) {
    const std::int32_t zi = std::int32_t(z >> F);
    if (zi >= depthRow[x]) continue;
    std::uint32_t texel;
    if constexpr (Bilinear_) {
      const T uw = u >> kWhole, vw = v >> kWhole;
      const std::int32_t c0 = column(uw), c1 = column(uw + 1);
      const std::uint32_t *r0 = line(vw), *r1 = line(vw + 1);
      texel = Bilinear(r0[c0], r0[c1], r1[c0], r1[c1], std::uint32_t(u >> 16) & 15,
                       std::uint32_t(v >> 16) & 15);
    } else {
      texel = line(v >> kWhole)[column(u >> kWhole)];
    }
    row[x] = Shade(texel, std::int32_t(in >> F), std::int32_t(k >> F));
    depthRow[x] = std::int16_t(std::uint16_t(std::uint32_t(zi)));
  }
}

#if defined(__SSE2__)
// Per sixteenth fu: the horizontal weights (16 - fu) for the left texel's four channels and fu
// for the right one's; per sixteenth fv: 16 - fv and fv on all eight lanes.
struct BilinearWeights {
  alignas(16) std::int16_t across[16][8];
  alignas(16) std::int16_t upper[16][8];
  alignas(16) std::int16_t lower[16][8];
};

const BilinearWeights& Weights() {
  static const BilinearWeights weights = [] {
    BilinearWeights w{};
    for (int f = 0; f < 16; ++f)
      for (int lane = 0; lane < 8; ++lane) {
        w.across[f][lane] = std::int16_t(lane < 4 ? 16 - f : f);
        w.upper[f][lane] = std::int16_t(16 - f);
        w.lower[f][lane] = std::int16_t(f);
      }
    return w;
  }();
  return weights;
}

// The narrow unclamped span with each pixel's filter and shading on 16-bit lanes. The
// bilinear filter mixes the two rows first and then the two columns: the same integer sum
// as weighting the four texels at once, and no lane passes 16 * 16 * 255 = 65280. Shading
// takes each channel as c << 8 (the sum's high byte, or the nearest texel's byte moved up),
// so the unsigned high product with the intensity is (c * intensity) >> 8; with intensity
// and specular in [0, 32767] the saturating signed add and the pack to bytes cap each
// channel at 255 exactly as the plain loop does.
//
// Intensity and specular step together on two 32-bit lanes. Texel offsets from the cell
// origin fit 32 bits: they stay inside the texture, which no picture makes anywhere near
// 2^31 texels.
template <bool Bilinear_>
[[gnu::always_inline]] inline void FillSpanVector(std::uint32_t* row, std::int16_t* depthRow,
                                                  std::int32_t start, std::int32_t end,
                                                  const std::int64_t (&first)[kValues],
                                                  const std::int64_t (&step)[kValues],
                                                  const TexelWindow& tex) {
  constexpr int F = Bilinear_ ? 16 : 18;
  constexpr int kWhole = Bilinear_ ? 20 : 18;
  const BilinearWeights& w = Weights();
  std::int32_t u = std::int32_t(first[kU]), v = std::int32_t(first[kV]);
  std::int32_t z = std::int32_t(first[kZ]);
  const std::int32_t du = std::int32_t(step[kU]), dv = std::int32_t(step[kV]);
  const std::int32_t dz = std::int32_t(step[kZ]);
  __m128i shading = _mm_setr_epi32(std::int32_t(first[kI]), std::int32_t(first[kK]), 0, 0);
  const __m128i shadingStep = _mm_setr_epi32(std::int32_t(step[kI]), std::int32_t(step[kK]), 0, 0);
  const std::int32_t rowLength = tex.rowLength;
  const std::uint32_t* origin = tex.texels + std::ptrdiff_t(tex.originY) * rowLength + tex.originX;
  const __m128i zero = _mm_setzero_si128(), highByte = _mm_set1_epi16(std::int16_t(0xFF00));
  for (std::int32_t x = start; x < end; ++x, Advance(u, du), Advance(v, dv), Advance(z, dz),
                    shading = _mm_add_epi32(shading, shadingStep)) {
    const std::int32_t zi = z >> F;
    if (zi >= depthRow[x]) continue;
    const std::uint32_t* t0 = origin + ((v >> kWhole) * rowLength + (u >> kWhole));
    __m128i high;  // each channel c as c << 8 on 16-bit lanes 0 .. 3
    if constexpr (Bilinear_) {
      const int fu = (u >> 16) & 15, fv = (v >> 16) & 15;
      const __m128i upper =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t0)), zero);
      const __m128i lower = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t0 + rowLength)), zero);
      const __m128i columns = _mm_add_epi16(
          _mm_mullo_epi16(upper, _mm_load_si128(reinterpret_cast<const __m128i*>(w.upper[fv]))),
          _mm_mullo_epi16(lower, _mm_load_si128(reinterpret_cast<const __m128i*>(w.lower[fv]))));
      __m128i sum =
          _mm_mullo_epi16(columns, _mm_load_si128(reinterpret_cast<const __m128i*>(w.across[fu])));
      sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
      high = _mm_and_si128(sum, highByte);
    } else {
      high = _mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(std::int32_t(*t0)));
    }
    // Whole intensity on 16-bit lanes 0 .. 3 of the first, whole specular on the second.
    const __m128i whole = _mm_srai_epi32(shading, F);
    const __m128i intensity = _mm_shufflelo_epi16(whole, 0x00);
    const __m128i specular = _mm_shufflelo_epi16(whole, 0xAA);
    const __m128i lit = _mm_adds_epi16(_mm_mulhi_epu16(high, intensity), specular);
    row[x] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lit, zero))) & 0xFFFFFFu;
    depthRow[x] = std::int16_t(std::uint16_t(std::uint32_t(zi)));
  }
}

// All rows of a trapezoid whose spans take the vector loop; kept out of line so that the
// loop has the registers to itself.
template <bool Bilinear_>
[[gnu::noinline]] void FillRowsVector(std::uint32_t* destination, std::int16_t* depth,
                                      const ClipRect& clip, std::int32_t pitch,
                                      const TexelWindow& tex, EdgeWalk<Span<Bilinear_>::F>& left,
                                      EdgeWalk<Span<Bilinear_>::F>& right, std::int32_t y0,
                                      std::int32_t y1) {
  Span<Bilinear_> span;
  for (std::int32_t y = y0; y < y1; ++y, left.Next(), right.Next()) {
    if (!span.At(left, right, clip)) continue;
    FillSpanVector<Bilinear_>(destination + std::ptrdiff_t(y) * pitch,
                              depth + std::ptrdiff_t(y) * pitch, std::int32_t(span.start),
                              std::int32_t(span.end), span.value, span.step, tex);
  }
}
#endif

bool Fits32(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// True when values from lo to hi (F fractional bits) have whole parts in [0, 32767], the
// range the vector loop shades on 16-bit lanes.
template <int F>
bool Shade16(std::int64_t lo, std::int64_t hi) {
  return lo >= 0 && (hi >> F) <= 32767;
}

// True when the whole-texel coordinates a..b (either order) and the Reach texels beyond them
// lie inside [lo, hi] once moved by the origin.
template <int Reach>
bool TexelsInside(std::int64_t a, std::int64_t b, std::int32_t origin, std::int32_t lo,
                  std::int32_t hi) {
  return origin + std::min(a, b) >= lo && origin + std::max(a, b) + Reach <= hi;
}

// True when every pixel of the trapezoid may take the narrow unclamped loop, judged from the
// corners alone. An edge value moves from its start corner's toward its end corner's by a
// truncated step, at most the whole difference over the edge's rows, so it stays between
// the two. A span's pixels take its left value plus j truncated steps, j from 0 to at most
// span, which keeps them between its left and right values; a span taken as 1 has only
// j = 0. So every pixel's u, v, z, intensity and specular lie between the smallest and the
// largest corner value, and if those fit and name texels inside the rectangle, so do all.
struct TrapezoidRange {
  bool narrow = false;   // every span may take the narrow unclamped loop
  bool shade16 = false;  // and every intensity and specular value lies in [0, 32767]
};

template <bool Bilinear_>
TrapezoidRange WholeTrapezoidNarrow(const TexelWindow& tex, const TexturedEdgePoint& a,
                                    const TexturedEdgePoint& b, const TexturedEdgePoint& c,
                                    const TexturedEdgePoint& d) {
  constexpr int F = Bilinear_ ? 16 : 18;
  constexpr int kWhole = Bilinear_ ? 20 : 18;
  constexpr int kReach = Bilinear_ ? 1 : 0;
  std::int64_t ca[kValues], cb[kValues], cc[kValues], cd[kValues];
  Load(a, ca), Load(b, cb), Load(c, cc), Load(d, cd);
  std::int64_t lo[kValues], hi[kValues];
  for (int k = kU; k < kValues; ++k) {
    lo[k] = std::min({ca[k], cb[k], cc[k], cd[k]}) * (std::int64_t(1) << F);
    hi[k] = std::max({ca[k], cb[k], cc[k], cd[k]}) * (std::int64_t(1) << F);
    if (!Fits32(lo[k]) || !Fits32(hi[k])) return {};
  }
  TrapezoidRange range;
  range.narrow = TexelsInside<kReach>(lo[kU] >> kWhole, hi[kU] >> kWhole, tex.originX, tex.left,
                                      tex.right - 1) &&
                 TexelsInside<kReach>(lo[kV] >> kWhole, hi[kV] >> kWhole, tex.originY, tex.top,
                                      tex.bottom - 1);
  range.shade16 = range.narrow && Shade16<F>(lo[kI], hi[kI]) && Shade16<F>(lo[kK], hi[kK]);
  return range;
}

template <bool Bilinear_>
void FillTextured(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                  std::int32_t pitch, const TexelWindow& tex, const TexturedEdgePoint& leftStart,
                  const TexturedEdgePoint& leftEnd, const TexturedEdgePoint& rightStart,
                  const TexturedEdgePoint& rightEnd) {
  constexpr int F = Bilinear_ ? 16 : 18;
  constexpr int kWhole = Bilinear_ ? 20 : 18;
  constexpr int kReach = Bilinear_ ? 1 : 0;  // the bilinear filter also reads the next texel
  if (tex.right <= tex.left || tex.bottom <= tex.top) return;
  const std::int32_t y0 = std::max({leftStart.y, rightStart.y, clip.top});
  const std::int32_t y1 = std::min({leftEnd.y, rightEnd.y, clip.bottom});
  if (y0 >= y1) return;
  EdgeWalk<F> left(leftStart, leftEnd, y0), right(rightStart, rightEnd, y0);
  // Every pixel's values lie between its row's edge values, and those between the corners'
  // (see WholeTrapezoidNarrow). When the corners already pass the tests below, every span
  // does, and the per-span tests are skipped.
  const TrapezoidRange range =
      gNarrowSpans ? WholeTrapezoidNarrow<Bilinear_>(tex, leftStart, leftEnd, rightStart, rightEnd)
                   : TrapezoidRange{};
#if defined(__SSE2__)
  if (gVectorSpans && range.shade16) {
    FillRowsVector<Bilinear_>(destination, depth, clip, pitch, tex, left, right, y0, y1);
    return;
  }
#endif

  Span<Bilinear_> span;
  for (std::int32_t y = y0; y < y1; ++y, left.Next(), right.Next()) {
    if (!span.At(left, right, clip)) continue;
    const std::int64_t(&value)[kValues] = span.value;
    const std::int64_t(&step)[kValues] = span.step;
    std::uint32_t* row = destination + std::ptrdiff_t(y) * pitch;
    std::int16_t* depthRow = depth + std::ptrdiff_t(y) * pitch;
    const std::int32_t s = std::int32_t(span.start), e = std::int32_t(span.end);
    if (range.narrow) {
      FillSpan<Bilinear_, std::int32_t, false>(row, depthRow, s, e, value, step, tex);
      continue;
    }
    bool narrow = true;
    std::int64_t last[kValues] = {};
    for (int k = kU; k < kValues; ++k) {
      last[k] = value[k] + (span.end - 1 - span.start) * step[k];
      // Values move linearly along the span, so its ends bound every pixel's.
      narrow = narrow && Fits32(value[k]) && Fits32(last[k]);
    }
    const bool within = TexelsInside<kReach>(value[kU] >> kWhole, last[kU] >> kWhole, tex.originX,
                                             tex.left, tex.right - 1) &&
                        TexelsInside<kReach>(value[kV] >> kWhole, last[kV] >> kWhole, tex.originY,
                                             tex.top, tex.bottom - 1);
    if (gNarrowSpans && narrow && within) {
#if defined(__SSE2__)
      const auto shade16 = [&](int k) {
        return Shade16<F>(std::min(value[k], last[k]), std::max(value[k], last[k]));
      };
      if (gVectorSpans && shade16(kI) && shade16(kK)) {
        FillSpanVector<Bilinear_>(row, depthRow, s, e, value, step, tex);
        continue;
      }
#endif
      FillSpan<Bilinear_, std::int32_t, false>(row, depthRow, s, e, value, step, tex);
    } else {
      FillSpan<Bilinear_, std::int64_t, true>(row, depthRow, s, e, value, step, tex);
    }
  }
}

// Screen coordinates are truncated toward zero. Anything beyond 2^26 pixels is held there
// first (NaN counts as 0): no picture can tell the difference, and it keeps every product of
// the set-up (128 dx dy, the side test, edge values with 18 fractional bits) inside 64 bits.
std::int32_t Whole(float v) {
  constexpr float kLimit = 67108864.0f;
  if (v != v) return 0;
  if (v <= -kLimit) return -67108864;
  if (v >= kLimit) return 67108864;
  return std::int32_t(v);
}

struct Corner {
  float fy;  // the float y the sort compares
  TexturedEdgePoint p;
};

Corner MakeCorner(const TexturedPoint& t, int textureShift) {
  return Corner{t.y, TexturedEdgePoint{Whole(t.x), Whole(t.y), Whole(t.z), t.u >> textureShift,
                                       t.v >> textureShift, t.intensity, t.specular}};
}

bool MiddleLeft(const TexturedEdgePoint& t, const TexturedEdgePoint& m,
                const TexturedEdgePoint& b) {
  return (std::int64_t(m.y) - t.y) * (std::int64_t(b.x) - t.x) >
         (std::int64_t(b.y) - t.y) * (std::int64_t(m.x) - t.x);
}

}  // namespace

void UseNarrowSpans(bool on) {
  gNarrowSpans = on;
}

void UseVectorSpans(bool on) {
  gVectorSpans = on;
}

void FillTrapezoidBilinear(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                           std::int32_t pitch, const TexelWindow& texture,
                           const TexturedEdgePoint& leftStart, const TexturedEdgePoint& leftEnd,
                           const TexturedEdgePoint& rightStart, const TexturedEdgePoint& rightEnd) {
  FillTextured<true>(destination, depth, clip, pitch, texture, leftStart, leftEnd, rightStart,
                     rightEnd);
}

void FillTrapezoidPoint(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                        std::int32_t pitch, const TexelWindow& texture,
                        const TexturedEdgePoint& leftStart, const TexturedEdgePoint& leftEnd,
                        const TexturedEdgePoint& rightStart, const TexturedEdgePoint& rightEnd) {
  FillTextured<false>(destination, depth, clip, pitch, texture, leftStart, leftEnd, rightStart,
                      rightEnd);
}

bool TextureEnlarged(const TexturedPoint& a, const TexturedPoint& b, const TexturedPoint& c) {
  const std::int64_t xa = Whole(a.x), xb = Whole(b.x), xc = Whole(c.x);
  const std::int64_t ya = Whole(a.y), yb = Whole(b.y), yc = Whole(c.y);
  const std::int64_t dx = std::max({xa, xb, xc}) - std::min({xa, xb, xc});
  const std::int64_t dy = std::max({ya, yb, yc}) - std::min({ya, yb, yc});
  const std::int64_t du = std::int64_t(std::max({a.u, b.u, c.u})) - std::min({a.u, b.u, c.u});
  const std::int64_t dv = std::int64_t(std::max({a.v, b.v, c.v})) - std::min({a.v, b.v, c.v});
  return 128 * dx * dy >= du * dv;
}

void DrawTexturedTriangle(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                          std::int32_t pitch, const TexelWindow& texture, const TexturedPoint& a,
                          const TexturedPoint& b, const TexturedPoint& c) {
  const bool bilinear = TextureEnlarged(a, b, c);
  const int textureShift = bilinear ? 0 : 4;  // the nearest-texel filler takes whole texels
  // Of the first two corners the one with the smaller y is on top (the second on equal y);
  // the third then goes below, between or above by its y against the others' whole y.
  Corner top = MakeCorner(a, textureShift), middle = MakeCorner(b, textureShift);
  if (!(a.y < b.y)) std::swap(top, middle);
  const Corner third = MakeCorner(c, textureShift);
  Corner bottom;
  if (double(middle.p.y) < double(third.fy)) {
    bottom = third;
  } else if (double(top.p.y) < double(third.fy)) {
    bottom = middle;
    middle = third;
  } else {
    bottom = middle;
    middle = top;
    top = third;
  }
  const TexturedEdgePoint &t = top.p, &m = middle.p, &bt = bottom.p;
  if (bt.y < clip.top || t.y > clip.bottom) return;

  const auto fill = bilinear ? &FillTrapezoidBilinear : &FillTrapezoidPoint;
  if (MiddleLeft(t, m, bt)) {
    fill(destination, depth, clip, pitch, texture, t, m, t, bt);
    fill(destination, depth, clip, pitch, texture, m, bt, t, bt);
  } else {
    fill(destination, depth, clip, pitch, texture, t, bt, t, m);
    fill(destination, depth, clip, pitch, texture, t, bt, m, bt);
  }
}

void DrawFlareCross(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                    std::int32_t x, std::int32_t y, std::int32_t radius, std::int32_t red,
                    std::int32_t green, std::int32_t blue) {
  if (radius < 1) return;
  if (x < clip.left || x >= clip.right - 1 || y < clip.top || y >= clip.bottom - 1) return;
  const std::int32_t q = 65536 / radius;
  const auto add = [&](std::uint32_t* pixel, std::int32_t distance) {
    const std::int32_t k = distance * q;
    const auto channel = [&](std::uint32_t old, std::int32_t comp) {
      return std::uint32_t(
          std::min<std::int32_t>(255, std::int32_t(old) + comp - ((k * comp) >> 16)));
    };
    const std::uint32_t p = *pixel;
    *pixel = channel((p >> 16) & 0xFF, red) << 16 | channel((p >> 8) & 0xFF, green) << 8 |
             channel(p & 0xFF, blue);
  };
  std::uint32_t* row = destination + std::ptrdiff_t(y) * pitch;
  const std::int32_t x0 = std::max(x - radius, clip.left),
                     x1 = std::min(x + radius, clip.right - 1);
  for (std::int32_t px = x0; px <= x1; ++px) add(row + px, std::abs(px - x));
  const std::int32_t y0 = std::max(y - radius, clip.top),
                     y1 = std::min(y + radius, clip.bottom - 1);
  for (std::int32_t py = y0; py <= y1; ++py)
    add(destination + std::ptrdiff_t(py) * pitch + x, std::abs(py - y));
}

void LightMeshValues(const MeshVertex* vertices, int rows, int columns, const MeshLight& light,
                     std::int32_t* intensity, std::int32_t* specular) {
  const LightTerms terms = PrepareLight(light);
  VisitVertexNormals(vertices, columns, rows, [&](int index, const Point3f& n) {
    const VertexLight l = LightVertex(light, terms, n);
    intensity[index] = l.intensity;
    specular[index] = l.specular;
  });
}

void DrawTexturedMesh(std::uint32_t* destination, const std::uint32_t* texture,
                      const ClipRect& clip, const ClipRect& textureRect, std::int32_t pitch,
                      std::int32_t textureRowLength, const MeshVertex* vertices, int rows,
                      int columns, const MeshLight& light) {
  static std::int32_t intensity[kMaxTexturedVertices], specular[kMaxTexturedVertices];
  if (rows < 2 || columns < 2 || rows * columns > kMaxTexturedVertices) return;
  LightMeshValues(vertices, rows, columns, light, intensity, specular);

  std::int16_t* depth = DepthOrigin();
  const std::int32_t texW = textureRect.right - textureRect.left;
  const std::int32_t texH = textureRect.bottom - textureRect.top;
  TexelWindow window{texture,
                     textureRowLength,
                     textureRect.left,
                     textureRect.top,
                     textureRect.right,
                     textureRect.bottom,
                     0,
                     0};
  const auto corner = [&](int r, int c, std::int32_t u, std::int32_t v) {
    const int i = r * columns + c;
    return TexturedPoint{vertices[i].x, vertices[i].y, vertices[i].z, u, v,
                         intensity[i],  specular[i]};
  };
  int flare = -1;
  std::int32_t flareK = 0;
  for (int r = 0; r + 1 < rows; ++r) {
    const std::int32_t ty0 = r * texH / (rows - 1), ty1 = (r + 1) * texH / (rows - 1);
    for (int c = 0; c + 1 < columns; ++c) {
      const std::int32_t tx0 = c * texW / (columns - 1), tx1 = (c + 1) * texW / (columns - 1);
      window.originX = textureRect.left + tx0;
      window.originY = textureRect.top + ty0;
      const std::int32_t w16 = (tx1 - tx0) << 4, h16 = (ty1 - ty0) << 4;
      const TexturedPoint p00 = corner(r, c, 0, 0), p01 = corner(r, c + 1, w16, 0);
      const TexturedPoint p10 = corner(r + 1, c, 0, h16), p11 = corner(r + 1, c + 1, w16, h16);
      DrawTexturedTriangle(destination, depth, clip, pitch, window, p00, p01, p10);
      DrawTexturedTriangle(destination, depth, clip, pitch, window, p10, p01, p11);
      if (p00.specular > flareK) flareK = p00.specular, flare = r * columns + c;
    }
  }
  if (flare < 0) return;

  // A small star on the brightest highlight: five crosses stepped along the diagonal.
  const std::int32_t x = Whole(vertices[flare].x), y = Whole(vertices[flare].y);
  const std::int32_t r1 = std::clamp(flareK, 8, 80) / 2;
  DrawFlareCross(destination, clip, pitch, x, y, r1, 64, 64, 256);
  DrawFlareCross(destination, clip, pitch, x - 1, y - 1, 3 * r1 / 4, 64, 64, 256);
  DrawFlareCross(destination, clip, pitch, x - 2, y - 2, 2 * r1 / 4, 64, 64, 256);
  DrawFlareCross(destination, clip, pitch, x + 1, y + 1, 3 * r1 / 2, 64, 64, 256);
  DrawFlareCross(destination, clip, pitch, x + 2, y + 2, 2 * r1 / 4, 64, 64, 256);
}

}  // namespace tarvelo
