#include "draw/mesh/mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// One edge of a trapezoid in 20.12 fixed point: its start row, the values there and the
// per-row steps. The values are unsigned so that edges from far outside the picture wrap
// rather than overflow.
struct Edge {
  std::int32_t y;
  std::uint32_t x, z, red, green, blue;
  std::uint32_t dx, dz, dred, dgreen, dblue;
};

TARVELO_KERNEL Edge MakeEdge(const EdgePoint& s, const EdgePoint& e) {
  std::int32_t dy = std::int32_t(std::uint32_t(e.y) - std::uint32_t(s.y));
  if (dy == 0) dy = 1;
  const auto step = [dy](std::int32_t a, std::int32_t b) {
    return std::uint32_t(Div(std::int32_t(Shl(b, 12) - Shl(a, 12)), dy));
  };
  return Edge{s.y,
              Shl(s.x, 12),
              Shl(s.z, 12),
              Shl(s.red, 12),
              Shl(s.green, 12),
              Shl(s.blue, 12),
              step(s.x, e.x),
              step(s.z, e.z),
              step(s.red, e.red),
              step(s.green, e.green),
              step(s.blue, e.blue)};
}

// The edge moved on to row y0; wrapping products give what y0 - start adds would.
TARVELO_KERNEL Edge EdgeAt(const Edge& e, std::int32_t y0) {
  const std::uint32_t rows = std::uint32_t(y0) - std::uint32_t(e.y);
  Edge out = e;
  out.y = y0;
  out.x += rows * e.dx;
  out.z += rows * e.dz;
  out.red += rows * e.dred;
  out.green += rows * e.dgreen;
  out.blue += rows * e.dblue;
  return out;
}

TARVELO_KERNEL void Advance(Edge* e) {
  e->x += e->dx;
  e->z += e->dz;
  e->red += e->dred;
  e->green += e->dgreen;
  e->blue += e->dblue;
}

// Where the spans go: the picture, the depth buffer at the same offsets, and the limits.
struct Target {
  std::uint32_t* destination;
  std::int16_t* depth;
  ClipRect clip;
  std::int32_t pitch;
  std::int32_t nearLimit;
  std::int32_t* written;  // the rows the depth fill wrote: first and one past the last
};

// Values at the first pixel of a span and their per-pixel steps.
struct SpanValues {
  std::uint32_t z, red, green, blue;
  std::uint32_t dz, dred, dgreen, dblue;
};

// The per-pixel walk of one span, one pixel at a time: the walk of short spans and the
// reference the vector walk is checked against. The k-th value is start + k * step, which
// wraps exactly as repeated adds would.
template <bool kDepth>
TARVELO_KERNEL void PlainSpan(std::uint32_t* row, std::int16_t* depth, std::int32_t n,
                              const SpanValues& s, std::int32_t nearLimit) {
  for (std::int32_t k = 0; k < n; ++k) {
    const std::uint32_t uk = std::uint32_t(k);
    const std::int32_t zi = std::int32_t(s.z + uk * s.dz) >> 12;
    const std::int32_t red = std::int32_t(s.red + uk * s.dred);
    const std::int32_t green = std::int32_t(s.green + uk * s.dgreen);
    const std::int32_t blue = std::int32_t(s.blue + uk * s.dblue);
    if constexpr (kDepth) {
      const std::int32_t old = depth[k];
      if (zi > nearLimit && zi < old) {
        depth[k] = std::int16_t(zi);
        row[k] = (std::uint32_t(red >> 12) << 16) | (std::uint32_t(green >> 12) << 8) |
                 std::uint32_t(blue >> 12);
      }
    } else {
      if (zi > nearLimit)
        row[k] = ((std::uint32_t(red >> 13) << 16) | (std::uint32_t(green >> 13) << 8) |
                  std::uint32_t(blue >> 13)) +
                 ((row[k] >> 1) & 0x7F7F7Fu);
    }
  }
}

#if defined(__GNUC__)
#define TARVELO_MESH_VECTORS 1
typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef std::int16_t I16x8 __attribute__((vector_size(16)));

// The same walk eight pixels a step, for spans of at least eight. The values advance by
// eight steps per chunk; a last partial chunk is taken as the final eight pixels with the
// lanes already done masked off, so nothing outside the span is read or written. Every
// pixel of a chunk is read and written back, unchanged where the tests fail.
template <bool kDepth>
TARVELO_KERNEL void VectorSpan(std::uint32_t* row, std::int16_t* depth, std::int32_t n,
                               const SpanValues& s, std::int32_t nearLimit) {
  const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
  U32x8 z = s.z + lane * s.dz, red = s.red + lane * s.dred;
  U32x8 green = s.green + lane * s.dgreen, blue = s.blue + lane * s.dblue;
  const std::uint32_t z8 = s.dz * 8u, red8 = s.dred * 8u, green8 = s.dgreen * 8u,
                      blue8 = s.dblue * 8u;
  I32x8 keep = {-1, -1, -1, -1, -1, -1, -1, -1};
  const auto chunk = [&](std::int32_t at) {
    const I32x8 zi = I32x8(z) >> 12;
    U32x8 pixels;
    __builtin_memcpy(&pixels, row + at, sizeof pixels);
    if constexpr (kDepth) {
      I16x8 old16;
      __builtin_memcpy(&old16, depth + at, sizeof old16);
      const I32x8 old = __builtin_convertvector(old16, I32x8);
      const I32x8 draw = (zi > nearLimit) & (zi < old) & keep;
      const U32x8 colour = (U32x8(I32x8(red) >> 12) << 16) | (U32x8(I32x8(green) >> 12) << 8) |
                           U32x8(I32x8(blue) >> 12);
      const I16x8 depthOut = __builtin_convertvector(draw ? zi : old, I16x8);
      __builtin_memcpy(depth + at, &depthOut, sizeof depthOut);
      pixels = draw ? colour : pixels;
    } else {
      const I32x8 draw = (zi > nearLimit) & keep;
      const U32x8 half = (U32x8(I32x8(red) >> 13) << 16) | (U32x8(I32x8(green) >> 13) << 8) |
                         U32x8(I32x8(blue) >> 13);
      pixels = draw ? half + ((pixels >> 1) & 0x7F7F7Fu) : pixels;
    }
    __builtin_memcpy(row + at, &pixels, sizeof pixels);
  };
  std::int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    chunk(k);
    z += z8;
    red += red8;
    green += green8;
    blue += blue8;
  }
  if (k < n) {
    const std::uint32_t back = std::uint32_t(k - (n - 8));  // lanes already drawn
    z -= back * s.dz;
    red -= back * s.dred;
    green -= back * s.dgreen;
    blue -= back * s.dblue;
    keep = I32x8(lane) >= std::int32_t(back);
    chunk(n - 8);
  }
}
#else
#define TARVELO_MESH_VECTORS 0
#endif

// Fills rows y0 .. y1 - 1 between two edges already moved to y0.
template <bool kDepth, bool kVector>
TARVELO_KERNEL void FillRows(const Target& t, Edge l, Edge r, std::int32_t y0, std::int32_t y1) {
  if constexpr (kDepth) {
    t.written[0] = std::min(t.written[0], y0);
    t.written[1] = std::max(t.written[1], y1);
  }
  for (std::int32_t y = y0; y < y1; ++y, Advance(&l), Advance(&r)) {
    const std::int32_t xl = std::int32_t(l.x) >> 12;
    const std::int32_t xr = std::int32_t(r.x) >> 12;
    const std::int32_t first = std::max(xl, t.clip.left);
    const std::int32_t end = std::min(xr, t.clip.right);
    if (first >= end) continue;
    const std::int32_t n = end - first;
    SpanValues s;
    if (n == 1 && first == xl) {
      // A single pixel at the left edge takes the edge's values as they are; small and thin
      // triangles have many such rows, and the steps would cost four divisions.
      s = SpanValues{l.z, l.red, l.green, l.blue, 0, 0, 0, 0};
    } else {
      std::int32_t span = std::int32_t(r.x - l.x) >> 12;
      if (span == 0) span = 1;
      const std::int32_t dz = std::int32_t(r.z - l.z), dred = std::int32_t(r.red - l.red);
      const std::int32_t dgreen = std::int32_t(r.green - l.green);
      const std::int32_t dblue = std::int32_t(r.blue - l.blue);
      if (span > 0) {
        // The usual case, where a plain division cannot overflow.
        s.dz = std::uint32_t(dz / span);
        s.dred = std::uint32_t(dred / span);
        s.dgreen = std::uint32_t(dgreen / span);
        s.dblue = std::uint32_t(dblue / span);
      } else {
        s.dz = std::uint32_t(Div(dz, span));
        s.dred = std::uint32_t(Div(dred, span));
        s.dgreen = std::uint32_t(Div(dgreen, span));
        s.dblue = std::uint32_t(Div(dblue, span));
      }
      const std::uint32_t skip = std::uint32_t(first) - std::uint32_t(xl);
      s.z = l.z + skip * s.dz;
      s.red = l.red + skip * s.dred;
      s.green = l.green + skip * s.dgreen;
      s.blue = l.blue + skip * s.dblue;
    }
    const std::ptrdiff_t at = std::ptrdiff_t(y) * t.pitch + first;
#if TARVELO_MESH_VECTORS
    if (kVector && n >= 8) {
      VectorSpan<kDepth>(t.destination + at, t.depth + at, n, s, t.nearLimit);
      continue;
    }
#endif
    PlainSpan<kDepth>(t.destination + at, t.depth + at, n, s, t.nearLimit);
  }
}

// A trapezoid given by its two edges, each from start to end.
template <bool kDepth, bool kVector>
TARVELO_KERNEL void FillTrapezoid(const Target& t, const EdgePoint& ls, const EdgePoint& le,
                                  const EdgePoint& rs, const EdgePoint& re) {
  const std::int32_t y0 = std::max({ls.y, rs.y, t.clip.top});
  const std::int32_t y1 = std::min({le.y, re.y, t.clip.bottom});
  if (y0 >= y1) return;
  FillRows<kDepth, kVector>(t, EdgeAt(MakeEdge(ls, le), y0), EdgeAt(MakeEdge(rs, re), y0), y0, y1);
}

template <bool kDepth, bool kVector>
TARVELO_KERNEL void DrawTriangle(const Target& t, const MeshVertex& a, const MeshVertex& b,
                                 const MeshVertex& c, std::uint32_t colourA, std::uint32_t colourB,
                                 std::uint32_t colourC) {
  const SetupVertex va = Setup(a, colourA), vb = Setup(b, colourB), vc = Setup(c, colourC);
  // Top and middle from the first two by float y (a tie makes the second the top); the third
  // is placed by comparing its float y with the others' whole-pixel y.
  const SetupVertex* tp = va.fy < vb.fy ? &va : &vb;
  const SetupVertex* m = va.fy < vb.fy ? &vb : &va;
  const SetupVertex* bo;
  if (double(m->p.y) < double(vc.fy)) {
    bo = &vc;
  } else if (double(tp->p.y) < double(vc.fy)) {
    bo = m;
    m = &vc;
  } else {
    bo = m;
    m = tp;
    tp = &vc;
  }
  const EdgePoint &T = tp->p, &M = m->p, &B = bo->p;
  const ClipRect& clip = t.clip;
  if (B.y < clip.top || T.y > clip.bottom) return;
  // The upper trapezoid lies between T -> M and T -> B, the lower between M -> B and T -> B;
  // the long edge T -> B is set up once for both.
  const std::int32_t upper0 = std::max(T.y, clip.top);
  const std::int32_t upper1 = std::min({M.y, B.y, clip.bottom});
  const std::int32_t lower0 = std::max({M.y, T.y, clip.top});
  const std::int32_t lower1 = std::min(B.y, clip.bottom);
  const bool upper = upper0 < upper1, lower = lower0 < lower1;
  if (!upper && !lower) return;
  const Edge longEdge = MakeEdge(T, B);
  const bool middleLeft = MiddleLeftOfEdge(T.x, T.y, M.x, M.y, B.x, B.y);
  // One call site for both halves keeps the inlined span code from being copied.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 1
#endif
  for (int half = 0; half < 2; ++half) {
    const std::int32_t y0 = half == 0 ? upper0 : lower0, y1 = half == 0 ? upper1 : lower1;
    if (y0 >= y1) continue;
    const Edge shortEdge = EdgeAt(half == 0 ? MakeEdge(T, M) : MakeEdge(M, B), y0);
    const Edge longAt = EdgeAt(longEdge, y0);
    FillRows<kDepth, kVector>(t, middleLeft ? shortEdge : longAt, middleLeft ? longAt : shortEdge,
                              y0, y1);
  }
}

// A grid cell by its corners (r - 1, c), (r - 1, c + 1), (r, c), (r, c + 1), drawn as the
// triangles (p, q, s) and then (q, s, u).
struct Cell {
  int p, q, s, u;
};

// The grid's cells in drawing order: row by row, then the seam between the last and first
// row, then the seam between the last and first column, then the corner. The list is kept
// from call to call so that no frame allocates.
const std::vector<Cell>& GridCells(int columns, int rows, bool rowsWrap, bool columnsWrap) {
  static std::vector<Cell> cells;
  cells.clear();
  const int nc = columns, nr = rows;
  if (nc < 1 || nr < 1) return cells;
  for (int r = 1; r < nr; ++r) {
    const int up = (r - 1) * nc, lo = r * nc;
    for (int c = 0; c < nc - 1; ++c) cells.push_back({up + c, up + c + 1, lo + c, lo + c + 1});
  }
  const int last = (nr - 1) * nc;
  if (rowsWrap)
    for (int c = 1; c < nc; ++c) cells.push_back({last + c - 1, last + c, c - 1, c});
  if (columnsWrap) {
    for (int r = 1; r < nr; ++r) {
      const int up = (r - 1) * nc, lo = r * nc;
      cells.push_back({up + nc - 1, up, lo + nc - 1, lo});
    }
  }
  if (rowsWrap && columnsWrap) cells.push_back({0, nc - 1, last, last + nc - 1});
  return cells;
}

// One grid's triangles, drawn by a single call so that the build is chosen once per grid.
template <bool kDepth, bool kVector>
TARVELO_KERNEL void GridTriangles(Target t, const MeshVertex* v, const std::uint32_t* colours,
                                  const Cell* cells, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Cell& cell = cells[i];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 1
#endif
    for (int k = 0; k < 2; ++k) {
      const int a = k == 0 ? cell.p : cell.q, b = k == 0 ? cell.q : cell.s;
      const int c = k == 0 ? cell.s : cell.u;
      DrawTriangle<kDepth, kVector>(t, v[a], v[b], v[c], colours[a], colours[b], colours[c]);
    }
  }
}

template <bool kDepth, bool kVector>
TARVELO_KERNEL void OneTriangle(Target t, MeshVertex a, MeshVertex b, MeshVertex c,
                                std::uint32_t colourA, std::uint32_t colourB,
                                std::uint32_t colourC) {
  DrawTriangle<kDepth, kVector>(t, a, b, c, colourA, colourB, colourC);
}

template <bool kDepth, bool kVector>
TARVELO_KERNEL void OneTrapezoid(Target t, EdgePoint ls, EdgePoint le, EdgePoint rs, EdgePoint re) {
  FillTrapezoid<kDepth, kVector>(t, ls, le, rs, re);
}

// The eight-pixel spans in the 256-bit build where the processor has it, the plain ones
// otherwise: in 128-bit vectors the eight-lane walk costs more than the plain loop (the
// 16-bit depth narrowing alone takes several shuffles without SSE4.1), so processors without
// 256-bit vectors walk spans a pixel at a time.
template <auto Wide, auto Plain, typename... Args>
void RunSpans(Args... args) {
#if TARVELO_WIDE_KERNELS
  if (MeshRaster().wideSpans && WideVectors()) return RunWide<Wide>(args...);
#endif
  Plain(args...);
}

// The rows a depth-tested draw wrote, handed to the depth buffer when the draw is done so
// that the next clear need only fill those.
struct WrittenRows {
  std::int32_t rows[2] = {std::numeric_limits<std::int32_t>::max(),
                          std::numeric_limits<std::int32_t>::min()};
  ~WrittenRows() { MarkDepthRows(rows[0], rows[1]); }
};

Target MakeTarget(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                  std::int32_t nearLimit, WrittenRows* written) {
  return Target{destination, TrackedDepthOrigin(), clip, pitch, nearLimit, written->rows};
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
  WrittenRows written;
  RunSpans<OneTrapezoid<false, true>, OneTrapezoid<false, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), leftStart, leftEnd, rightStart,
      rightEnd);
}

void FillTrapezoidDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                        const EdgePoint& leftStart, const EdgePoint& leftEnd,
                        const EdgePoint& rightStart, const EdgePoint& rightEnd,
                        std::int32_t nearLimit) {
  WrittenRows written;
  RunSpans<OneTrapezoid<true, true>, OneTrapezoid<true, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), leftStart, leftEnd, rightStart,
      rightEnd);
}

void DrawTriangleBlend(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit) {
  WrittenRows written;
  RunSpans<OneTriangle<false, true>, OneTriangle<false, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), a, b, c, colourA, colourB,
      colourC);
}

void DrawTriangleDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit) {
  WrittenRows written;
  RunSpans<OneTriangle<true, true>, OneTriangle<true, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), a, b, c, colourA, colourB,
      colourC);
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
  WrittenRows written;
  const std::vector<Cell>& cells = GridCells(columns, rows, rowsWrap, columnsWrap);
  RunSpans<GridTriangles<false, true>, GridTriangles<false, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), vertices,
      static_cast<const std::uint32_t*>(colours), cells.data(), cells.size());
}

void DrawMeshSurface(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                     const MeshVertex* vertices, std::uint32_t* colours, bool rowsWrap,
                     bool columnsWrap, int columns, int rows, const MeshLight& light) {
  LightMesh(vertices, colours, columns, rows, light);
  const std::int32_t nearLimit = Camera().nearLimit;
  WrittenRows written;
  const std::vector<Cell>& cells = GridCells(columns, rows, rowsWrap, columnsWrap);
  RunSpans<GridTriangles<true, true>, GridTriangles<true, false>>(
      MakeTarget(destination, clip, pitch, nearLimit, &written), vertices,
      static_cast<const std::uint32_t*>(colours), cells.data(), cells.size());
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
