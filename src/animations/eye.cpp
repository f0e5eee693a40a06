// The eye: two lit, depth-tested eyeball meshes and a mouth of two Bezier curves.
#include "animations/eye.h"

#include <cmath>

#include "animations/animations.h"
#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "draw/mesh/mesh_raster.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

// Each frame, Eye turns sound level and beats into gaze, roll and size, fills one gEyes grid per
// eye with transformed vertices, rasterises it, then strokes the mouth. The motion counters live
// in EyeFamily and carry over between frames; DrawMouth advances its own there. The depth buffer
// has to be cleared and the perspective set before the first eyeball. gColours serves both eyes
// because a vertex's colour depends on its row alone.
MeshVertex gEyes[2][kEyeRows * kEyeColumns];
std::uint32_t gColours[kEyeRows * kEyeColumns];

constexpr std::uint32_t kPupil = 0x000F0F0F, kIris = 0x000000FF, kSclera = 0x00FFFFFF;

// The sphere of one eye, pupil (row 0) toward the viewer, turned by the look and roll angles
// about its centre (ex, cy), then drawn lit.
void DrawEyeball(RenderContext* ctx, MeshVertex* vertices, std::int32_t radius, float look,
                 float roll, std::int32_t ex, std::int32_t cy, std::int32_t zOffset) {
  for (int i = 0; i < kEyeRows; ++i) {
    // Row 15 lies at about 1.80 radians (103 degrees), just past the equator, so the back of the
    // ball stays open.
    const float theta = 0.11984225f * float(i);
    const float sx = float(double(radius) * math::Sin(double(theta)));
    const float sy = float(double(radius) * math::Cos(double(theta)));
    const std::uint32_t colour = i < 3 ? kPupil : (i < 6 ? kIris : kSclera);
    for (int j = 0; j < kEyeColumns; ++j) {
      float x = sx, y = sy, z = 0.0f;
      // 31 steps make a full turn, so the last column lands on the first and closes the seam.
      RotatePair(&x, &z, -0.2026834f * float(j));
      TransformPoint3(&x, &y, &z, 1.5707964f, look, roll, ex, cy, zOffset, 400);
      MeshVertex& v = vertices[i * kEyeColumns + j];
      v.x = x, v.y = y, v.z = z, v.spare = 0.0f;
      gColours[i * kEyeColumns + j] = colour;
    }
  }
  const MeshLight light{{0.6f, 0.6f, 0.6f}, 80, 80, 80, 4.0f, 6};
  DrawMeshSurface(ctx->destination, ctx->clip, ctx->pitch, vertices, gColours, false, true,
                  kEyeColumns, kEyeRows, light);
}

// Look angle of an eye: the cosine table swings the index between -1024 and 1024 steps
// (-45 to +45 degrees), taken modulo a turn.
float LookAngle(std::uint32_t look, std::uint32_t rate) {
  // The mask turns negative swings into the top of the turn: -1024 becomes 7168, or 315 degrees.
  // Wrapping of the unsigned product causes no jump, since the table size divides 2^32.
  const int index = (gTables.cosine[(rate * look) & (kTableSize - 1)] >> 5) & (kTableSize - 1);
  return float(index) * 0.0007669904f;
}

}  // namespace

EyeState& EyeFamily() {
  static EyeState state;
  return state;
}

// Points into the grid that the next Eye call overwrites; eye must be 0 or 1.
const MeshVertex* EyeVertices(int eye) {
  return gEyes[eye];
}

std::int32_t EyeRollStep(std::int32_t direction, std::uint32_t spin, std::int32_t factor) {
  // Widening first keeps the product signed: direction -1, spin 256 and factor 1025 give -262400,
  // hence -513, against +512 forward.
  const std::int64_t product = std::int64_t(direction) * std::int64_t(spin) * factor;
  return std::int32_t(product >> 9);  // an arithmetic shift is the floor of / 512
}

void DrawBezierLine(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3,
                    std::int32_t width, std::uint32_t colour) {
  std::int32_t px = x0, py = y0;
  for (int i = 1; i <= 29; ++i) {
    const double t = double(float(i) * 0.03448276f), s = 1.0 - t;
    const double a = s * s * s, b = 3.0 * s * s * t, c = 3.0 * s * t * t, d = t * t * t;
    const std::int32_t nx = std::int32_t(x0 * a + x1 * b + x2 * c + x3 * d);
    const std::int32_t ny = std::int32_t(y0 * a + y1 * b + y2 * c + y3 * d);
    // Each segment starts at the previous truncated end point, so the curve has no gaps.
    DrawLineSmooth(buffer, clip, pitch, px, py, nx, ny, colour, width);
    px = nx, py = ny;
  }
}

void DrawMouth(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip, std::int32_t cx,
               std::int32_t y, std::int32_t w, std::int32_t width, std::uint32_t colour) {
  EyeState& s = EyeFamily();
  s.mouth += 1;
  const auto wobble = [&](std::uint32_t rate) {
    return gTables.cosine[(rate * s.mouth) & (kTableSize - 1)] >> 9;  // -64 .. 64
  };
  const std::int32_t a = wobble(51), b = wobble(31), c = wobble(21), e = wobble(41), f = wobble(61);
  const std::int32_t h = w >> 1, q = w >> 2;
  // Only the x of the control points wobbles, by up to 128 pixels whatever the mouth's size. Their
  // height q sets the opening: w = 200 gives q = 50 and a lip about 37 pixels high, while w = 0
  // leaves a flat line.
  DrawBezierLine(buffer, pitch, clip, cx - h, y, cx + b + e - q, y - q, cx + e + f + q, y - q,
                 cx + h, y, width, colour);
  DrawBezierLine(buffer, pitch, clip, cx - h, y, cx + a + b - q, y + q, cx + a + c + q, y + q,
                 cx + h, y, width, colour);
}

void Eye(RenderContext* ctx) {
  EyeState& s = EyeFamily();
  const ClipRect& clip = ctx->clip;
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  const std::int32_t cx = clip.left + w / 2, cy = clip.top + h / 2;
  const std::int32_t scale = (w + h) * 256 / 1120;

  // One clear serves both eyes, so they are depth-tested against each other too.
  ClearDepthBuffer(clip, ctx->pitch);
  SetPerspective(120.0f, float(scale));  // only the near limit, -scale, is used here
  // Adds 0 to 3, so the gaze rests while the level is below 64.
  s.look += std::uint32_t(level / 64);
  if (level < s.held)
    s.held *= 0.92;
  else
    s.held = level;
  if (ctx->beat == 1) {
    s.spin += 600;
    s.direction = 2 * (RandomDraw() & 1) - 1;
  } else {
    // Rounding down takes off at least 1 while spin is nonzero, so without beats the roll comes to
    // a full stop.
    s.spin = (s.spin * 31) >> 5;
  }
  const std::int32_t held = std::int32_t(s.held);
  // At 640 x 480 scale is 256, and the radius runs from 50 in silence to 65 at level 255.
  const std::int32_t radius = ((held / 16 + 50) * scale) >> 8;
  const std::int32_t zOffset = 256 - held;

  // The right eye looks and rolls at slightly different rates, so the two drift out of step.
  constexpr std::uint32_t kLookRate[2] = {20, 25};
  constexpr std::int32_t kRollFactor[2] = {1025, 950};
  for (int eye = 0; eye < 2; ++eye) {
    const std::int32_t ex = eye == 0 ? cx - w / 8 : cx + w / 8;
    // The mask wraps backward steps as well: phase 0 moved by -513 becomes 65023.
    s.roll[eye] =
        (s.roll[eye] + std::uint32_t(EyeRollStep(s.direction, s.spin, kRollFactor[eye]))) & 0xFFFFu;
    DrawEyeball(ctx, gEyes[eye], radius, LookAngle(s.look, kLookRate[eye]),
                float(s.roll[eye]) * 0.0000958738f, ex, cy, zOffset);
  }
  DrawMouth(ctx->destination, ctx->pitch, clip, cx, clip.top + 3 * h / 4,
            std::int32_t(double(scale) * s.held / 256.0), 8, 0x00FF0000);
}

}  // namespace tarvelo::animations
