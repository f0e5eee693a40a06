#pragma once
#include <cstdint>

#include "draw/mesh/mesh_vertex.h"
#include "draw/vector3d.h"
#include "pipeline/render_context.h"

// Software rasterisers for projected vertex grids: x and y of each MeshVertex are screen
// pixels, z the view depth. Vertex (r, c) of a grid is element r * columns + c, with a
// parallel array of 0x00RRGGBB colours. Past the truncation of the vertices to whole pixels
// everything is integer: triangles walk in 20.12 fixed point, lines in 24.8. Positions far
// outside the picture may make those edge values wrap; the arithmetic is done unsigned so
// they wrap instead of overflowing, and every write is clipped to the picture.
namespace tarvelo {

// One directional light: colour per channel, a direction of any length, and a specular
// highlight of peak strength * 256 sharpened by squaring the cosine `specularSquarings` times.
struct MeshLight {
  Point3f direction;
  std::int32_t red, green, blue;
  float specularStrength;
  std::int32_t specularSquarings;
};

// The per-call constants of the lighting.
struct LightTerms {
  std::int32_t ambient;       // trunc(length of the light colour)
  std::int32_t specularPeak;  // trunc(strength * 256)
  Point3f half;               // unit vector half-way between the light and the viewer
};
LightTerms PrepareLight(const MeshLight& light);

// Diffuse plus ambient intensity (256 = full) and additive specular value of a vertex with
// normal n.
struct VertexLight {
  std::int32_t intensity;
  std::int32_t specular;
};
VertexLight LightVertex(const MeshLight& light, const LightTerms& terms, const Point3f& n);

// Each vertex's normal: the mean of the face normals of the triangles that meet there (two at
// an edge, four inside, the corner cell's first triangle at a corner), not re-normalised.
// Calls visit(index, normal) once per vertex in storage order. Grids of fewer than two rows
// or columns have no faces; their normals are zero.
template <typename Visit>
void VisitVertexNormals(const MeshVertex* v, int columns, int rows, Visit&& visit);

// Adds colour to the picture pixel at (x, y) with saturation and writes the sum to a cross
// of eight pixels (five tall, x - 2 .. x + 1 wide). Drawn only when the whole cross and one
// pixel more stay inside the clip rectangle. No depth test.
void StampDot(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch, std::int32_t x,
              std::int32_t y, std::uint32_t colour);

// True when M lies left of the long edge T -> B on screen (products wrap).
bool MiddleLeftOfEdge(std::int32_t xT, std::int32_t yT, std::int32_t xM, std::int32_t yM,
                      std::int32_t xB, std::int32_t yB);

// One end of a trapezoid edge: integer position, depth and colour channels.
struct EdgePoint {
  std::int32_t x, y, z, red, green, blue;
};

// Fills the rows shared by the left edge and the right edge, clipped to the picture.
// Blend: half the Gouraud colour plus half the old pixel, where the depth is beyond
// nearLimit. Depth: the Gouraud colour, where beyond nearLimit and nearer than the depth
// buffer, which then takes the pixel's depth.
void FillTrapezoidBlend(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                        const EdgePoint& leftStart, const EdgePoint& leftEnd,
                        const EdgePoint& rightStart, const EdgePoint& rightEnd,
                        std::int32_t nearLimit);
void FillTrapezoidDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                        const EdgePoint& leftStart, const EdgePoint& leftEnd,
                        const EdgePoint& rightStart, const EdgePoint& rightEnd,
                        std::int32_t nearLimit);

// A Gouraud triangle from three projected vertices and their colours.
void DrawTriangleBlend(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit);
void DrawTriangleDepth(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                       const MeshVertex& a, const MeshVertex& b, const MeshVertex& c,
                       std::uint32_t colourA, std::uint32_t colourB, std::uint32_t colourC,
                       std::int32_t nearLimit);

// A depth-tested anti-aliased line four pixels across its minor axis: two core pixels of
// the colour and one fringe pixel either side blended by the fractional position. Covers the
// start row (or column) but not the end one; keeps one pixel inside the top and left clip
// edges and two inside the right and bottom ones.
void DrawDepthLine(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const Point3i& p0, const Point3i& p1, std::uint32_t colour);

// Replaces every vertex colour with its lit colour: channel * (diffuse + ambient) / 256 plus
// the specular value, capped at 255.
void LightMesh(const MeshVertex* vertices, std::uint32_t* colours, int columns, int rows,
               const MeshLight& light);

// The four drawing modes. The triangle modes take the camera's near limit.
void DrawMeshDots(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                  const MeshVertex* vertices, const std::uint32_t* colours, int columns, int rows);
void DrawMeshAlpha(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const MeshVertex* vertices, const std::uint32_t* colours, int columns, int rows,
                   bool rowsWrap, bool columnsWrap);
void DrawMeshSurface(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                     const MeshVertex* vertices, std::uint32_t* colours, bool rowsWrap,
                     bool columnsWrap, int columns, int rows, const MeshLight& light);
void DrawMeshLines(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                   const MeshVertex* vertices, std::uint32_t* colours, bool rowsWrap,
                   bool columnsWrap, int columns, int rows, const MeshLight& light);

// --- implementation of the template ---

namespace mesh_detail {
inline Point3f P(const MeshVertex* v, int index) {
  return Point3f{v[index].x, v[index].y, v[index].z};
}
inline Point3f Face(const MeshVertex* v, int p, int q, int s) {
  Point3f n;
  FaceNormal(&n, P(v, p), P(v, q), P(v, s));
  return n;
}
inline Point3f Mean2(const Point3f& a, const Point3f& b) {
  Point4f m;
  Midpoint3(&m, a, b);
  return Point3f{m.x, m.y, m.z};
}
inline Point3f Mean4(const Point3f& a, const Point3f& b, const Point3f& c, const Point3f& d) {
  Point4f m;
  Centroid4(&m, a, b, c, d);
  return Point3f{m.x, m.y, m.z};
}
}  // namespace mesh_detail

template <typename Visit>
void VisitVertexNormals(const MeshVertex* v, int columns, int rows, Visit&& visit) {
  using mesh_detail::Face;
  using mesh_detail::Mean2;
  using mesh_detail::Mean4;
  const int nc = columns, nr = rows;
  if (nc < 2 || nr < 2) {
    for (int i = 0; i < nc * nr; ++i) visit(i, Point3f{0.0f, 0.0f, 0.0f});
    return;
  }
  const auto at = [nc](int r, int c) { return r * nc + c; };
  // U(r, k): the upper triangle of cell (r - 1 .. r, k .. k + 1) seen from row r; L(r, k):
  // the lower-row triangle of cell (r .. r + 1, k .. k + 1) seen from row r.
  const auto U = [&](int r, int k) { return Face(v, at(r - 1, k), at(r - 1, k + 1), at(r, k)); };
  const auto L = [&](int r, int k) { return Face(v, at(r, k), at(r, k + 1), at(r + 1, k)); };

  // Row 0.
  visit(at(0, 0), L(0, 0));
  {
    Point3f prev = L(0, 0);
    for (int c = 1; c < nc - 1; ++c) {
      const Point3f cur = L(0, c);
      visit(at(0, c), Mean2(cur, prev));
      prev = cur;
    }
    visit(at(0, nc - 1), prev);  // L(0, nc - 2)
  }
  // Inner rows.
  for (int r = 1; r < nr - 1; ++r) {
    Point3f prevU = U(r, 0), prevL = L(r, 0);
    visit(at(r, 0), Mean2(prevL, prevU));
    for (int c = 1; c < nc - 1; ++c) {
      const Point3f curU = U(r, c), curL = L(r, c);
      visit(at(r, c), Mean4(prevU, curU, curL, prevL));
      prevU = curU;
      prevL = curL;
    }
    visit(at(r, nc - 1), Mean2(prevL, prevU));  // L and U of column nc - 2
  }
  // Last row.
  const int lr = nr - 1;
  {
    Point3f prev = U(lr, 0);
    visit(at(lr, 0), prev);
    for (int c = 1; c < nc - 1; ++c) {
      const Point3f cur = U(lr, c);
      visit(at(lr, c), Mean2(cur, prev));
      prev = cur;
    }
    visit(at(lr, nc - 1), prev);  // U(lr, nc - 2)
  }
}

}  // namespace tarvelo
