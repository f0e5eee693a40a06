#pragma once
#include <cstdint>

#include "draw/mesh/mesh_raster.h"
#include "draw/mesh/mesh_vertex.h"
#include "draw/vector3d.h"
#include "pipeline/render_context.h"

// Texture-mapped, lit, depth-tested drawing of projected vertex grids. An image is stretched
// over the whole grid; each pixel's texel is scaled by the interpolated diffuse intensity and
// raised by the interpolated specular value. Triangles that show the texture enlarged are
// filtered bilinearly, the others take the nearest texel.
//
// Fixed point: texture coordinates reach the triangle set-up in 1/16 texel. The bilinear
// filler carries every edge value with 16 fractional bits (a texture coordinate then has 20),
// the nearest-texel filler with 18 and whole-texel coordinates. Edge values are 64-bit, so a
// vertex thrown far outside the picture (close to the eye) gives long but correct edges, and
// every texel address is clamped to the texture rectangle, so no read ever leaves it.
namespace tarvelo {

// Where a triangle's texels come from: rows of rowLength colours, the usable rectangle
// (right and bottom exclusive) and the texel that texture coordinate (0, 0) names.
struct TexelWindow {
  const std::uint32_t* texels;
  std::int32_t rowLength;
  std::int32_t left, top, right, bottom;
  std::int32_t originX, originY;
};

// One corner of a textured triangle: screen position and view depth, texture coordinate in
// 1/16 texel from the window's origin, diffuse intensity (256 = full) and specular value.
struct TexturedPoint {
  float x, y, z;
  std::int32_t u, v;
  std::int32_t intensity, specular;
};

// One end of a trapezoid edge, in whole pixels; u and v in the filler's texture unit (1/16
// texel for the bilinear filler, whole texels for the nearest-texel one).
struct TexturedEdgePoint {
  std::int32_t x, y, z, u, v, intensity, specular;
};

// Fill the rows the left and right edges share, clipped to the picture, depth-tested against
// `depth` (entry of pixel (x, y) at depth + y * pitch + x; smaller is nearer). No near limit.
void FillTrapezoidBilinear(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                           std::int32_t pitch, const TexelWindow& texture,
                           const TexturedEdgePoint& leftStart, const TexturedEdgePoint& leftEnd,
                           const TexturedEdgePoint& rightStart, const TexturedEdgePoint& rightEnd);
void FillTrapezoidPoint(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                        std::int32_t pitch, const TexelWindow& texture,
                        const TexturedEdgePoint& leftStart, const TexturedEdgePoint& leftEnd,
                        const TexturedEdgePoint& rightStart, const TexturedEdgePoint& rightEnd);

// Spans whose values fit 32 bits and whose texels all lie inside the rectangle take a
// narrower, unclamped loop with the same results. Test seam: off forces the general loop.
void UseNarrowSpans(bool on);

// Where the processor has 128-bit integer vectors, narrow spans whose intensity and specular
// values fit 16 bits filter and shade each pixel on vector lanes, with the same results.
// Test seam: off keeps them on the plain narrow loop.
void UseVectorSpans(bool on);

// True when 128 * dx * dy >= du16 * dv16 over the three corners: every texel covers at least
// half a pixel of the screen box, so the triangle is drawn bilinearly. Texture coordinates
// are those of a texture, well inside +-2^30.
bool TextureEnlarged(const TexturedPoint& a, const TexturedPoint& b, const TexturedPoint& c);

// Sorts the corners top to bottom as the Gouraud triangles do, splits at the middle corner
// and fills both trapezoids with the filler TextureEnlarged picks.
void DrawTexturedTriangle(std::uint32_t* destination, std::int16_t* depth, const ClipRect& clip,
                          std::int32_t pitch, const TexelWindow& texture, const TexturedPoint& a,
                          const TexturedPoint& b, const TexturedPoint& c);

// Additive cross of light with arms of radius (>= 1) fading linearly from the components at
// the centre, which both arms light. Components may exceed 255 to burn the centre white.
// Nothing is drawn unless the centre lies in [left, right - 1) x [top, bottom - 1).
void DrawFlareCross(std::uint32_t* destination, const ClipRect& clip, std::int32_t pitch,
                    std::int32_t x, std::int32_t y, std::int32_t radius, std::int32_t red,
                    std::int32_t green, std::int32_t blue);

// Largest grid DrawTexturedMesh takes (rows x columns); a larger one draws nothing.
inline constexpr int kMaxTexturedVertices = 4096;

// Per-vertex diffuse intensity (diffuse + ambient, 256 = full) and specular value with the
// normals and light terms of the lit mesh modes; nothing is folded into colours.
void LightMeshValues(const MeshVertex* vertices, int rows, int columns, const MeshLight& light,
                     std::int32_t* intensity, std::int32_t* specular);

// The texture rectangle (right and bottom exclusive) of `texture`, rows textureRowLength
// apart, stretched over the rows x columns grid, lit and depth-tested against the shared
// depth buffer; then a flare on the vertex with the strongest highlight.
void DrawTexturedMesh(std::uint32_t* destination, const std::uint32_t* texture,
                      const ClipRect& clip, const ClipRect& textureRect, std::int32_t pitch,
                      std::int32_t textureRowLength, const MeshVertex* vertices, int rows,
                      int columns, const MeshLight& light);

}  // namespace tarvelo
