// Texture-mapped triangles: the set-up, the two trapezoid fillers and the flare cross.
#include "draw/mesh/textured_mesh.h"

#include <algorithm>
#include <cstdlib>

namespace tarvelo {
namespace {

// Edge and span values: x, then u, v, z, intensity, specular.
constexpr int kX = 0, kU = 1, kV = 2, kZ = 3, kI = 4, kK = 5, kValues = 6;

void Load(const TexturedEdgePoint& p, std::int64_t (&out)[kValues]) {
  out[kX] = p.x, out[kU] = p.u, out[kV] = p.v;
  out[kZ] = p.z, out[kI] = p.intensity, out[kK] = p.specular;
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
    for (int k = 0; k < kValues; ++k) {
      step[k] = (b[k] - a[k]) * (std::int64_t(1) << F) / height;
      value[k] = a[k] * (std::int64_t(1) << F) + skipped * step[k];
    }
  }
  void Next() {
    for (int k = 0; k < kValues; ++k) value[k] += step[k];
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

template <bool Bilinear_>
void FillTextured(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                  std::int32_t pitch, const TexelWindow& tex, const TexturedEdgePoint& leftStart,
                  const TexturedEdgePoint& leftEnd, const TexturedEdgePoint& rightStart,
                  const TexturedEdgePoint& rightEnd) {
  constexpr int F = Bilinear_ ? 16 : 18;
  if (tex.right <= tex.left || tex.bottom <= tex.top) return;
  const std::int32_t y0 = std::max({leftStart.y, rightStart.y, clip.top});
  const std::int32_t y1 = std::min({leftEnd.y, rightEnd.y, clip.bottom});
  if (y0 >= y1) return;
  EdgeWalk<F> left(leftStart, leftEnd, y0), right(rightStart, rightEnd, y0);
  const std::int32_t lastColumn = tex.right - 1, lastRow = tex.bottom - 1;

  for (std::int32_t y = y0; y < y1; ++y, left.Next(), right.Next()) {
    const std::int64_t xl = left.value[kX] >> F, xr = right.value[kX] >> F;
    std::int64_t span = (right.value[kX] - left.value[kX]) >> F;
    if (Bilinear_ ? span <= 0 : span == 0) span = 1;
    const std::int64_t start = std::max<std::int64_t>(xl, clip.left);
    const std::int64_t end = std::min<std::int64_t>(xr, clip.right);
    if (start >= end) continue;

    std::int64_t value[kValues], step[kValues];
    for (int k = kU; k < kValues; ++k) {
      step[k] = (right.value[k] - left.value[k]) / span;
      value[k] = left.value[k] + (start - xl) * step[k];
    }
    std::uint32_t* row = destination + std::ptrdiff_t(y) * pitch;
    std::int16_t* depthRow = depth + std::ptrdiff_t(y) * pitch;
    for (std::int32_t x = std::int32_t(start); x < std::int32_t(end); ++x) {
      const std::int32_t zi = std::int32_t(value[kZ] >> F);
      if (zi < depthRow[x]) {
        std::uint32_t texel;
        if constexpr (Bilinear_) {
          const std::int64_t u = value[kU] >> 20, v = value[kV] >> 20;
          const std::int32_t c0 = Clamp(tex.originX + u, tex.left, lastColumn);
          const std::int32_t c1 = Clamp(tex.originX + u + 1, tex.left, lastColumn);
          const std::uint32_t* r0 =
              tex.texels + std::ptrdiff_t(Clamp(tex.originY + v, tex.top, lastRow)) * tex.rowLength;
          const std::uint32_t* r1 =
              tex.texels +
              std::ptrdiff_t(Clamp(tex.originY + v + 1, tex.top, lastRow)) * tex.rowLength;
          texel = Bilinear(r0[c0], r0[c1], r1[c0], r1[c1], std::uint32_t(value[kU] >> 16) & 15,
                           std::uint32_t(value[kV] >> 16) & 15);
        } else {
          const std::int32_t c = Clamp(tex.originX + (value[kU] >> F), tex.left, lastColumn);
          const std::int32_t r = Clamp(tex.originY + (value[kV] >> F), tex.top, lastRow);
          texel = tex.texels[std::ptrdiff_t(r) * tex.rowLength + c];
        }
        row[x] = Shade(texel, std::int32_t(value[kI] >> F), std::int32_t(value[kK] >> F));
        depthRow[x] = std::int16_t(std::uint16_t(std::uint32_t(zi)));
      }
      for (int k = kU; k < kValues; ++k) value[k] += step[k];
    }
  }
}

// Screen coordinates are truncated toward zero; anything beyond 2^24 pixels is held there
// first, which no picture can tell apart and which keeps every product of the set-up in 64
// bits.
std::int32_t Whole(float v) {
  constexpr float kLimit = 16777216.0f;
  if (!(v > -kLimit)) return -16777216;  // also catches NaN
  if (v > kLimit) return 16777216;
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
  if (float(middle.p.y) < third.fy) {
    bottom = third;
  } else if (float(top.p.y) < third.fy) {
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

}  // namespace tarvelo
