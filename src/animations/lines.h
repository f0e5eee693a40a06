#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Kaleidoscope lines: the path of a point tumbling in 3D around the centre, repeated
// symmetrically. Each frame adds the newest segment only; the running effect makes trails.
// The state lives as long as the library; firstFrame is not read, so after a switch back the
// figure goes on from its old point.
namespace tarvelo::animations {

struct LinePoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // the tumbling point, relative to the centre
  float px = 0.0f, py = 0.0f;          // x and y after the previous frame
  std::int32_t frame = 0;
};
struct LineFamilyState {
  LinePoint line1, line2, line3;
  std::int32_t scheme = 0;  // Line3's colour scheme, 0..2, advanced on beats
};
LineFamilyState& LineState();

struct IntPoint {
  std::int32_t x, y;
};

// Opaque disc: every pixel within distance r of (cx, cy) (squared distance <= r^2) inside the
// clip rectangle becomes the colour. r = 0 sets the centre pixel alone.
void FillDisc(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t cx,
              std::int32_t cy, std::int32_t r, std::uint32_t colour);
// Opaque convex quadrilateral q1-q2-q3-q4, clipped. Every row from the top corner to the
// bottom corner is filled from the leftmost to the rightmost point where the outline crosses
// it, both ends included. Degenerate quadrilaterals (collinear or coincident corners) fill the
// one-pixel path their outline takes.
void FillQuad(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, IntPoint q1,
              IntPoint q2, IntPoint q3, IntPoint q4, std::uint32_t colour);

// The tube piece Line3 draws per copy and layer: round caps of radius r at both ends and the
// body r pixels to each side of the segment. Coincident ends give the caps alone.
void FillThickSegment(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, IntPoint p0,
                      IntPoint p1, std::int32_t r, std::uint32_t colour);

}  // namespace tarvelo::animations
