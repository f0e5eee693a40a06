// Texture-mapped triangles: the set-up, the two trapezoid fillers and the flare cross.
#include "draw/mesh/textured_mesh.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "draw/mesh/depth_buffer.h"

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

bool gNarrowSpans = true;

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
  for (std::int32_t x = start; x < end; ++x, u += du, v += dv, z += dz, in += di, k += dk) {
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
  const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  // True when the whole-texel coordinates a..b (either order) and the reach beyond them lie
  // inside [lo, hi] once moved by the origin.
  const auto inside = [](std::int64_t a, std::int64_t b, std::int32_t origin, std::int32_t lo,
                         std::int32_t hi) {
    return origin + std::min(a, b) >= lo && origin + std::max(a, b) + kReach <= hi;
  };

  for (std::int32_t y = y0; y < y1; ++y, left.Next(), right.Next()) {
    const std::int64_t xl = left.value[kX] >> F, xr = right.value[kX] >> F;
    std::int64_t span = (right.value[kX] - left.value[kX]) >> F;
    if (Bilinear_ ? span <= 0 : span == 0) span = 1;
    const std::int64_t start = std::max<std::int64_t>(xl, clip.left);
    const std::int64_t end = std::min<std::int64_t>(xr, clip.right);
    if (start >= end) continue;

    std::int64_t value[kValues] = {}, step[kValues] = {}, last[kValues] = {};
    bool narrow = true;
    for (int k = kU; k < kValues; ++k) {
      step[k] = (right.value[k] - left.value[k]) / span;
      value[k] = left.value[k] + (start - xl) * step[k];
      last[k] = value[k] + (end - 1 - start) * step[k];
      // Values move linearly along the span, so its ends bound every pixel's.
      narrow = narrow && fits(value[k]) && fits(last[k]);
    }
    const bool within =
        inside(value[kU] >> kWhole, last[kU] >> kWhole, tex.originX, tex.left, tex.right - 1) &&
        inside(value[kV] >> kWhole, last[kV] >> kWhole, tex.originY, tex.top, tex.bottom - 1);
    std::uint32_t* row = destination + std::ptrdiff_t(y) * pitch;
    std::int16_t* depthRow = depth + std::ptrdiff_t(y) * pitch;
    const std::int32_t s = std::int32_t(start), e = std::int32_t(end);
    if (gNarrowSpans && narrow && within)
      FillSpan<Bilinear_, std::int32_t, false>(row, depthRow, s, e, value, step, tex);
    else
      FillSpan<Bilinear_, std::int64_t, true>(row, depthRow, s, e, value, step, tex);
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
