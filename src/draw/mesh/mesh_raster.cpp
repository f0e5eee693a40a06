#include "draw/mesh/mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "draw/saturated_add.h"
#include "effects/kernel_dispatch.h"

namespace tarvelo {
namespace {

// Float to integer toward zero. Vertices projected from behind the eye can land anywhere;
// values past the 32-bit range are pinned to its ends instead of being undefined.
std::int32_t Trunc(float f) {
  if (!(f > -2147483648.0f)) return f != f ? 0 : std::numeric_limits<std::int32_t>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(f);
}

// Signed division truncating toward zero that wraps on the one quotient 32 bits cannot hold
// and treats a zero divisor as 1.
std::int32_t Div(std::int32_t a, std::int32_t b) {
  if (b == 0) return a;
  if (b == -1) return std::int32_t(0u - std::uint32_t(a));
  return a / b;
}

std::uint32_t Shl(std::int32_t v, int bits) {
  return std::uint32_t(v) << bits;
}

// A vertex ready for the triangle set-up: whole-pixel position and depth, colour channels,
// and the float y the sort looks at.
struct SetupVertex {
  EdgePoint p;
  float fy;
};

SetupVertex Setup(const MeshVertex& v, std::uint32_t colour) {
  return SetupVertex{{Trunc(v.x), Trunc(v.y), Trunc(v.z), std::int32_t((colour >> 16) & 255),
                      std::int32_t((colour >> 8) & 255), std::int32_t(colour & 255)},
                     v.y};
}

// One edge of a trapezoid walked row by row in 20.12 fixed point. The values are unsigned so
// that edges from far outside the picture wrap rather than overflow.
struct EdgeWalk {
  std::uint32_t x, z, red, green, blue;
  std::uint32_t dx, dz, dred, dgreen, dblue;

  EdgeWalk(const EdgePoint& s, const EdgePoint& e, std::int32_t y0) {
    std::int32_t dy = std::int32_t(std::uint32_t(e.y) - std::uint32_t(s.y));
    if (dy == 0) dy = 1;
    const std::uint32_t rows = std::uint32_t(y0) - std::uint32_t(s.y);
    const auto init = [&](std::int32_t a, std::int32_t b, std::uint32_t* value,
                          std::uint32_t* step) {
      *step = std::uint32_t(Div(std::int32_t(Shl(b, 12) - Shl(a, 12)), dy));
      *value = Shl(a, 12) + rows * *step;
    };
    init(s.x, e.x, &x, &dx);
    init(s.z, e.z, &z, &dz);
    init(s.red, e.red, &red, &dred);
    init(s.green, e.green, &green, &dgreen);
    init(s.blue, e.blue, &blue, &dblue);
  }
  void Advance() {
    x += dx;
    z += dz;
    red += dred;
    green += dgreen;
    blue += dblue;
  }
};

// Per-pixel values of one span, set up from the two edges of its row.
struct Span {
  std::int32_t first, end;  // clipped pixel range [first, end)
  std::uint32_t z, red, green, blue;
  std::uint32_t dz, dred, dgreen, dblue;
};

bool SetupSpan(const EdgeWalk& l, const EdgeWalk& r, const ClipRect& clip, Span* s) {
  const std::int32_t xl = std::int32_t(l.x) >> 12;
  const std::int32_t xr = std::int32_t(r.x) >> 12;
  s->first = std::max(xl, clip.left);
  s->end = std::min(xr, clip.right);
  if (s->first >= s->end) return false;
  if (s->end - s->first == 1 && s->first == xl) {
    // A single pixel at the left edge takes the edge's values as they are; small and thin
    // triangles have many such rows, and the steps would cost four divisions.
    s->z = l.z;
    s->red = l.red;
    s->green = l.green;
    s->blue = l.blue;
    s->dz = s->dred = s->dgreen = s->dblue = 0;
    return true;
  }
  std::int32_t span = std::int32_t(r.x - l.x) >> 12;
  if (span == 0) span = 1;
  const auto step = [span](std::uint32_t a, std::uint32_t b) {
    return std::uint32_t(Div(std::int32_t(b - a), span));
  };
  s->dz = step(l.z, r.z);
  s->dred = step(l.red, r.red);
  s->dgreen = step(l.green, r.green);
  s->dblue = step(l.blue, r.blue);
  const std::uint32_t skip = std::uint32_t(s->first) - std::uint32_t(xl);
  s->z = l.z + skip * s->dz;
  s->red = l.red + skip * s->dred;
  s->green = l.green + skip * s->dgreen;
  s->blue = l.blue + skip * s->dblue;
  return true;
}

// The per-pixel walk of one span. Every pixel is read and written back, unchanged where the
// tests fail, so the loops have no branches and the compiler turns them into vector code;
// the k-th value is start + k * step, which wraps exactly as repeated adds would.
TARVELO_KERNEL void DepthSpan(std::uint32_t* __restrict row, std::int16_t* __restrict depth,
                              std::int32_t n, std::uint32_t z, std::uint32_t red,
                              std::uint32_t green, std::uint32_t blue, std::uint32_t dz,
                              std::uint32_t dred, std::uint32_t dgreen, std::uint32_t dblue,
                              std::int32_t nearLimit) {
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint32_t uk = std::uint32_t(k);
    const std::int32_t zi = std::int32_t(z + uk * dz) >> 12;
    const std::uint32_t colour = (std::uint32_t(std::int32_t(red + uk * dred) >> 12) << 16) |
                                 (std::uint32_t(std::int32_t(green + uk * dgreen) >> 12) << 8) |
                                 std::uint32_t(std::int32_t(blue + uk * dblue) >> 12);
    const std::int32_t old = depth[k];
    const bool draw = (zi > nearLimit) & (zi < old);
    depth[k] = std::int16_t(draw ? zi : old);
    row[k] = draw ? colour : row[k];
  }
}

TARVELO_KERNEL void BlendSpan(std::uint32_t* __restrict row, std::int32_t n, std::uint32_t z,
                              std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                              std::uint32_t dz, std::uint32_t dred, std::uint32_t dgreen,
                              std::uint32_t dblue, std::int32_t nearLimit) {
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint32_t uk = std::uint32_t(k);
    const std::int32_t zi = std::int32_t(z + uk * dz) >> 12;
    const std::uint32_t half = (std::uint32_t(std::int32_t(red + uk * dred) >> 13) << 16) |
                               (std::uint32_t(std::int32_t(green + uk * dgreen) >> 13) << 8) |
                               std::uint32_t(std::int32_t(blue + uk * dblue) >> 13);
    const std::uint32_t old = row[k];
    row[k] = zi > nearLimit ? half + ((old >> 1) & 0x7F7F7Fu) : old;
  }
}

template <auto Kernel, typename... Args>
void RunSpan(Args... args) {
  if (MeshRaster().wideSpans)
    RunKernel<Kernel>(args...);
  else
    Kernel(args...);
}

template <bool kDepth>
void FillTrapezoid(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const EdgePoint& ls, const EdgePoint& le, const EdgePoint& rs,
                   const EdgePoint& re, std::int32_t nearLimit) {
  const std::int32_t y0 = std::max({ls.y, rs.y, clip.top});
  const std::int32_t y1 = std::min({le.y, re.y, clip.bottom});
  if (y0 >= y1) return;
  EdgeWalk left(ls, le, y0), right(rs, re, y0);
  std::int16_t* const depthOrigin = DepthOrigin();
  for (std::int32_t y = y0; y < y1; ++y, left.Advance(), right.Advance()) {
    Span s;
    if (!SetupSpan(left, right, clip, &s)) continue;
    const std::ptrdiff_t at = std::ptrdiff_t(y) * pitch + s.first;
    if constexpr (kDepth)
      RunSpan<DepthSpan>(destination + at, depthOrigin + at, s.end - s.first, s.z, s.red, s.green,
                         s.blue, s.dz, s.dred, s.dgreen, s.dblue, nearLimit);
    else
      RunSpan<BlendSpan>(destination + at, s.end - s.first, s.z, s.red, s.green, s.blue, s.dz,
                         s.dred, s.dgreen, s.dblue, nearLimit);
  }
}

template <bool kDepth>
void DrawTriangle(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                  const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                  std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                  std::int32_t nearLimit) {
  const SetupVertex va = Setup(a, colourA), vb = Setup(b, colourB), vc = Setup(c, colourC);
  // Top and middle from the first two by float y (a tie makes the second the top); the third
  // is placed by comparing its float y with the others' whole-pixel y.
  const SetupVertex* t = va.fy < vb.fy ? &va : &vb;
  const SetupVertex* m = va.fy < vb.fy ? &vb : &va;
  const SetupVertex* bo;
  if (double(m->p.y) < double(vc.fy)) {
    bo = &vc;
  } else if (double(t->p.y) < double(vc.fy)) {
    bo = m;
    m = &vc;
  } else {
    bo = m;
    m = t;
    t = &vc;
  }
  const EdgePoint &T = t->p, &M = m->p, &B = bo->p;
  if (B.y < clip.top || T.y > clip.bottom) return;
  if (MiddleLeftOfEdge(T.x, T.y, M.x, M.y, B.x, B.y)) {
    FillTrapezoid<kDepth>(destination, clip, pitch, T, M, T, B, nearLimit);
    FillTrapezoid<kDepth>(destination, clip, pitch, M, B, T, B, nearLimit);
  } else {
    FillTrapezoid<kDepth>(destination, clip, pitch, T, B, T, M, nearLimit);
    FillTrapezoid<kDepth>(destination, clip, pitch, T, B, M, B, nearLimit);
  }
}

// Visits the grid's triangles in drawing order: the cells row by row, then the seam between
// the last and first row, then the seam between the last and first column, then the corner.
template <typename Tri>
void Triangulate(int columns, int rows, bool rowsWrap, bool columnsWrap, Tri&& tri) {
  const int nc = columns, nr = rows;
  if (nc < 1 || nr < 1) return;
  for (int r = 1; r < nr; ++r) {
    const int up = (r - 1) * nc, lo = r * nc;
    for (int c = 0; c < nc - 1; ++c) {
      tri(up + c, up + c + 1, lo + c);
      tri(up + c + 1, lo + c, lo + c + 1);
    }
  }
  const int last = (nr - 1) * nc;
  if (rowsWrap) {
    for (int c = 1; c < nc; ++c) {
      tri(last + c - 1, last + c, c - 1);
      tri(last + c, c - 1, c);
    }
  }
  if (columnsWrap) {
    for (int r = 1; r < nr; ++r) {
      const int up = (r - 1) * nc, lo = r * nc;
      tri(up + nc - 1, up, lo + nc - 1);
      tri(up, lo + nc - 1, lo);
    }
  }
  if (rowsWrap && columnsWrap) {
    tri(0, nc - 1, last);
    tri(nc - 1, last, last + nc - 1);
  }
}

Point3i Whole(const MeshVertex& v) {
  return Point3i{Trunc(v.x), Trunc(v.y), Trunc(v.z)};
}

// Blends the colour over a pixel: the old pixel weighs w / 256, the colour the rest.
std::uint32_t Mix(std::uint32_t old, std::uint32_t colour, std::uint32_t w) {
  const std::uint32_t cw = 256 - w;
  const std::uint32_t r = (((old >> 16) & 255) * w + ((colour >> 16) & 255) * cw) >> 8;
  const std::uint32_t g = (((old >> 8) & 255) * w + ((colour >> 8) & 255) * cw) >> 8;
  const std::uint32_t b = ((old & 255) * w + (colour & 255) * cw) >> 8;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

MeshRasterOptions& MeshRaster() {
  static MeshRasterOptions options;
  return options;
}

LightTerms PrepareLight(const MeshLight& light) {
  LightTerms t;
  const std::int64_t sum = std::int64_t(light.red) * light.red +
                           std::int64_t(light.green) * light.green +
                           std::int64_t(light.blue) * light.blue;
  t.ambient = std::int32_t(std::sqrt(double(sum)));
  t.specularPeak = std::int32_t(light.specularStrength * 256.0f);
  const float hx = light.direction.x, hy = light.direction.y, hz = light.direction.z + 1.0f;
  const float len = std::sqrt(hx * hx + hy * hy + hz * hz);
  if (len > 0.0f)
    t.half = Point3f{hx / len, hy / len, hz / len};
  else
    t.half = Point3f{0.0f, 0.0f, 0.0f};
  return t;
}

VertexLight LightVertex(const MeshLight& light, const LightTerms& terms, const Point3f& n) {
  VertexLight out;
  const float diffuse = 256.0f * Dot3(n, light.direction);
  out.intensity = (diffuse >= 0.0f ? Trunc(diffuse) : 0) + terms.ambient;
  float s = Dot3(n, terms.half);
  if (s > 0.0f) {
    for (std::int32_t i = 0; i < light.specularSquarings; ++i) s *= s;
    out.specular = Trunc(float(terms.specularPeak) * s);
  } else {
    out.specular = 0;
  }
  return out;
}

void LightMesh(const MeshVertex* vertices, std::uint32_t* colours, int columns, int rows,
               const MeshLight& light) {
  const LightTerms terms = PrepareLight(light);
  VisitVertexNormals(vertices, columns, rows, [&](int index, const Point3f& n) {
    const VertexLight l = LightVertex(light, terms, n);
    const std::uint32_t c = colours[index];
    const auto lit = [&l](std::uint32_t channel) {
      const std::int64_t v = ((std::int64_t(channel) * l.intensity) >> 8) + l.specular;
      return std::uint32_t(std::clamp<std::int64_t>(v, 0, 255));
    };
    colours[index] = (lit((c >> 16) & 255) << 16) | (lit((c >> 8) & 255) << 8) | lit(c & 255);
  });
}

void StampDot(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch, std::int32_t x,
              std::int32_t y, std::uint32_t colour) {
  if (x < clip.left + 3 || x > clip.right - 4 || y < clip.top + 3 || y > clip.bottom - 4) return;
  std::uint32_t* p = destination + std::ptrdiff_t(y) * pitch + x;
  const std::uint32_t d = AddSaturated(*p, colour);
  p[-2 * pitch] = d;
  p[-pitch] = d;
  p[-2] = d;
  p[-1] = d;
  p[0] = d;
  p[1] = d;
  p[pitch] = d;
  p[2 * pitch] = d;
}

bool MiddleLeftOfEdge(std::int32_t xT, std::int32_t yT, std::int32_t xM, std::int32_t yM,
                      std::int32_t xB, std::int32_t yB) {
  return MulWrap(SubWrap(yM, yT), SubWrap(xB, xT)) > MulWrap(SubWrap(yB, yT), SubWrap(xM, xT));
}

void FillTrapezoidBlend(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                        const EdgePoint& leftStart, const EdgePoint& leftEnd,
                        const EdgePoint& rightStart, const EdgePoint& rightEnd,
                        std::int32_t nearLimit) {
  FillTrapezoid<false>(destination, clip, pitch, leftStart, leftEnd, rightStart, rightEnd,
                       nearLimit);
}

void FillTrapezoidDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                        const EdgePoint& leftStart, const EdgePoint& leftEnd,
                        const EdgePoint& rightStart, const EdgePoint& rightEnd,
                        std::int32_t nearLimit) {
  FillTrapezoid<true>(destination, clip, pitch, leftStart, leftEnd, rightStart, rightEnd,
                      nearLimit);
}

void DrawTriangleBlend(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit) {
  DrawTriangle<false>(destination, clip, pitch, a, b, c, colourA, colourB, colourC, nearLimit);
}

void DrawTriangleDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit) {
  DrawTriangle<true>(destination, clip, pitch, a, b, c, colourA, colourB, colourC, nearLimit);
}

void DrawDepthLine(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const Point3i& p0, const Point3i& p1, std::uint32_t colour) {
  const std::int32_t dx = SubWrap(p1.x, p0.x), dy = SubWrap(p1.y, p0.y);
  const std::uint32_t adx = dx < 0 ? 0u - std::uint32_t(dx) : std::uint32_t(dx);
  const std::uint32_t ady = dy < 0 ? 0u - std::uint32_t(dy) : std::uint32_t(dy);
  const std::int32_t dz = SubWrap(p1.z, p0.z);
  std::int16_t* const depthOrigin = DepthOrigin();
  // Core pixels at `at` and one step further, fringes one before and two after, the step
  // being 1 along a row or pitch down a column.
  const auto plot = [&](std::ptrdiff_t at, std::ptrdiff_t step, std::int32_t zi, std::uint32_t f) {
    const std::ptrdiff_t where[4] = {at - step, at, at + step, at + 2 * step};
    for (int k = 0; k < 4; ++k) {
      std::int16_t& depth = depthOrigin[where[k]];
      if (zi >= depth) continue;
      depth = std::int16_t(zi);
      std::uint32_t& pixel = destination[where[k]];
      if (k == 0)
        pixel = Mix(pixel, colour, f);
      else if (k == 3)
        pixel = Mix(pixel, colour, 256 - f);
      else
        pixel = colour;
    }
  };
  if (adx <= ady) {
    if (dy == 0) return;
    const std::uint32_t xStep = std::uint32_t(Div(std::int32_t(Shl(dx, 8)), dy));
    const std::uint32_t zStep = std::uint32_t(Div(std::int32_t(Shl(dz, 8)), dy));
    const Point3i& s = dy > 0 ? p0 : p1;
    const Point3i& e = dy > 0 ? p1 : p0;
    const std::int32_t first = std::max(s.y, clip.top + 1);
    const std::int32_t end = std::min(e.y, clip.bottom - 2);
    for (std::int32_t y = first; y < end; ++y) {
      const std::uint32_t k = std::uint32_t(y) - std::uint32_t(s.y);
      const std::uint32_t x = Shl(s.x, 8) + k * xStep;
      const std::uint32_t z = Shl(s.z, 8) + k * zStep;
      const std::int32_t xi = std::int32_t(x) >> 8;
      if (xi < clip.left + 1 || xi >= clip.right - 2) continue;
      plot(std::ptrdiff_t(y) * pitch + xi, 1, std::int32_t(z) >> 8, x & 255);
    }
  } else {
    const std::uint32_t yStep = std::uint32_t(Div(std::int32_t(Shl(dy, 8)), dx));
    const std::uint32_t zStep = std::uint32_t(Div(std::int32_t(Shl(dz, 8)), dx));
    const Point3i& s = dx > 0 ? p0 : p1;
    const Point3i& e = dx > 0 ? p1 : p0;
    const std::int32_t first = std::max(s.x, clip.left + 1);
    const std::int32_t end = std::min(e.x, clip.right - 2);
    for (std::int32_t x = first; x < end; ++x) {
      const std::uint32_t k = std::uint32_t(x) - std::uint32_t(s.x);
      const std::uint32_t y = Shl(s.y, 8) + k * yStep;
      const std::uint32_t z = Shl(s.z, 8) + k * zStep;
      const std::int32_t yi = std::int32_t(y) >> 8;
      if (yi < clip.top + 1 || yi >= clip.bottom - 2) continue;
      plot(std::ptrdiff_t(yi) * pitch + x, pitch, std::int32_t(z) >> 8, y & 255);
    }
  }
}

void DrawMeshDots(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                  const MeshVertex* vertices, const std::uint32_t* colours, int columns, int rows) {
  const int count = columns * rows;
  for (int i = 0; i < count; ++i)
    StampDot(destination, clip, pitch, Trunc(vertices[i].x), Trunc(vertices[i].y), colours[i]);
}

void DrawMeshAlpha(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const MeshVertex* vertices, const std::uint32_t* colours, int columns, int rows,
                   bool rowsWrap, bool columnsWrap) {
  const std::int32_t nearLimit = Camera().nearLimit;
  Triangulate(columns, rows, rowsWrap, columnsWrap, [&](int a, int b, int c) {
    DrawTriangle<false>(destination, clip, pitch, vertices[a], vertices[b], vertices[c], colours[a],
                        colours[b], colours[c], nearLimit);
  });
}

void DrawMeshSurface(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                     const MeshVertex* vertices, std::uint32_t* colours, bool rowsWrap,
                     bool columnsWrap, int columns, int rows, const MeshLight& light) {
  LightMesh(vertices, colours, columns, rows, light);
  const std::int32_t nearLimit = Camera().nearLimit;
  Triangulate(columns, rows, rowsWrap, columnsWrap, [&](int a, int b, int c) {
    DrawTriangle<true>(destination, clip, pitch, vertices[a], vertices[b], vertices[c], colours[a],
                       colours[b], colours[c], nearLimit);
  });
}

void DrawMeshLines(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const MeshVertex* vertices, std::uint32_t* colours, bool rowsWrap,
                   bool columnsWrap, int columns, int rows, const MeshLight& light) {
  LightMesh(vertices, colours, columns, rows, light);
  const int nc = columns, nr = rows;
  if (nc < 1 || nr < 1) return;
  const auto line = [&](int from, int to) {
    DrawDepthLine(destination, clip, pitch, Whole(vertices[from]), Whole(vertices[to]),
                  colours[from]);
  };
  // Ties in depth keep the earlier line, so the order is part of the picture.
  for (int r = 0; r < nr - 1; ++r) {
    for (int c = 0; c < nc - 1; ++c) {
      line(r * nc + c, (r + 1) * nc + c);
      line(r * nc + c, r * nc + c + 1);
    }
  }
  for (int r = 0; r < nr - 1; ++r) line(r * nc + nc - 1, (r + 1) * nc + nc - 1);
  const int last = (nr - 1) * nc;
  for (int c = 0; c < nc - 1; ++c) line(last + c, last + c + 1);
  if (rowsWrap)
    for (int c = 0; c < nc; ++c) line(last + c, c);
  if (columnsWrap)
    for (int r = 0; r < nr; ++r) line(r * nc + nc - 1, r * nc);
}

}  // namespace tarvelo
