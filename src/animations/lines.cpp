// Kaleidoscope lines: Line1 and Line2 mirror the newest piece of the tumbling point's path
// into the four quadrants as white anti-aliased lines; Line3 repeats it twelve times around
// the centre as shaded tubes.
#include "animations/lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"

namespace tarvelo::animations {
namespace {

struct Frame {
  std::int32_t level;
  std::int32_t scale;  // 256 at 640 x 480
  float cx, cy;
};

Frame ReadFrame(const RenderContext& ctx) {
  const ClipRect& c = ctx.clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  Frame f;
  f.level = std::int32_t(ctx.soundLevel) & 255;
  f.scale = std::min(w * 256 / 640, h * 256 / 480);
  f.cx = float((c.left + c.right) / 2);
  f.cy = float((c.top + c.bottom) / 2);
  return f;
}

// Rescales the point to `length` (or sets it on the diagonal when it is at the centre) and
// tumbles it by the three angles.
void Tumble(LinePoint& p, float length, float first, float second, float third) {
  const float current = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  if (current == 0.0f) {
    p.x = p.y = p.z = length;
  } else {
    const float k = length / current;
    p.x *= k;
    p.y *= k;
    p.z *= k;
  }
  RotatePairInverse(&p.y, &p.z, first);
  RotatePair(&p.x, &p.z, second);
  RotatePairInverse(&p.x, &p.y, third);
}

IntPoint Place(const Frame& f, float ox, float oy) {
  return IntPoint{std::int32_t(f.cx + ox), std::int32_t(f.cy + oy)};
}

// The new segment in white, mirrored about both axes through the centre.
void DrawMirrored(RenderContext* ctx, const Frame& f, const LinePoint& p, std::int32_t width) {
  const float sx[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  const float sy[4] = {1.0f, -1.0f, 1.0f, -1.0f};
  for (int i = 0; i < 4; ++i) {
    const IntPoint a = Place(f, sx[i] * p.px, sy[i] * p.py);
    const IntPoint b = Place(f, sx[i] * p.x, sy[i] * p.y);
    DrawLineSmooth(ctx->destination, ctx->clip, ctx->pitch, a.x, a.y, b.x, b.y, 0x00FFFFFF, width);
  }
}

std::uint32_t Ramp(std::int32_t n) {
  return std::uint32_t(std::clamp(51 * n, 0, 255));
}

// Layer j of Line3's tube in the scheme's colours: black at layer 0, white at layer 15.
std::uint32_t LayerColour(std::int32_t scheme, std::int32_t j) {
  std::uint32_t r, g, b;
  if (scheme == 0) {
    r = Ramp(j), g = Ramp(j - 5), b = Ramp(j - 10);
  } else if (scheme == 1) {
    r = Ramp(j - 10), g = Ramp(j - 5), b = Ramp(j);
  } else {
    r = Ramp(j - 5), g = Ramp(j), b = Ramp(j - 10);
  }
  return (r << 16) | (g << 8) | b;
}

}  // namespace

LineFamilyState& LineState() {
  static LineFamilyState state;
  return state;
}

void FillDisc(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t cx,
              std::int32_t cy, std::int32_t r, std::uint32_t colour) {
  const std::int32_t yLo = std::max(clip.top, cy - r), yHi = std::min(clip.bottom - 1, cy + r);
  const std::int32_t xLo = std::max(clip.left, cx - r), xHi = std::min(clip.right - 1, cx + r);
  const std::int64_t r2 = std::int64_t(r) * r;
  // The half-width of the disc's row only shrinks away from the centre row, so it is walked
  // down from r instead of being searched afresh.
  for (std::int32_t y = yLo; y <= yHi; ++y) {
    const std::int64_t dy = y - cy;
    std::int64_t half = r;
    while (half > 0 && half * half + dy * dy > r2) --half;
    const std::int32_t from = std::max<std::int32_t>(xLo, cx - std::int32_t(half));
    const std::int32_t to = std::min<std::int32_t>(xHi, cx + std::int32_t(half));
    std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch;
    for (std::int32_t x = from; x <= to; ++x) row[x] = colour;
  }
}

void FillQuad(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, IntPoint q1,
              IntPoint q2, IntPoint q3, IntPoint q4, std::uint32_t colour) {
  // Each edge runs from its upper to its lower corner, so an edge walked in either direction
  // gives the same pixels. Its x at a row is followed in 18-bit fixed point from the upper
  // corner, rounded to the nearest pixel so that the lower corner is met exactly.
  struct Edge {
    std::int32_t xa, ya, xb, yb;
    std::int64_t slope;  // x per row, 2^18 = one pixel
  };
  const IntPoint q[4] = {q1, q2, q3, q4};
  Edge edges[4];
  std::int32_t top = q1.y, bottom = q1.y;
  for (int i = 0; i < 4; ++i) {
    IntPoint a = q[i], b = q[(i + 1) % 4];
    if (b.y < a.y) std::swap(a, b);
    const std::int32_t height = b.y - a.y;
    const std::int64_t slope = height == 0 ? 0 : (std::int64_t(b.x - a.x) << 18) / height;
    edges[i] = Edge{a.x, a.y, b.x, b.y, slope};
    top = std::min(top, q[i].y);
    bottom = std::max(bottom, q[i].y);
  }
  const std::int32_t yLo = std::max(top, clip.top), yHi = std::min(bottom, clip.bottom - 1);
  for (std::int32_t y = yLo; y <= yHi; ++y) {
    std::int64_t left = INT64_MAX, right = INT64_MIN;
    for (const Edge& e : edges) {
      if (y < e.ya || y > e.yb) continue;
      if (e.ya == e.yb) {  // a flat edge lies wholly on this row
        left = std::min<std::int64_t>({left, e.xa, e.xb});
        right = std::max<std::int64_t>({right, e.xa, e.xb});
        continue;
      }
      const std::int64_t x = e.xa + ((std::int64_t(y - e.ya) * e.slope + (1 << 17)) >> 18);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    const std::int64_t from = std::max<std::int64_t>(left, clip.left);
    const std::int64_t to = std::min<std::int64_t>(right, clip.right - 1);
    std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch;
    for (std::int64_t x = from; x <= to; ++x) row[x] = colour;
  }
}

void FillThickSegment(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, IntPoint p0,
                      IntPoint p1, std::int32_t r, std::uint32_t colour) {
  FillDisc(buffer, clip, pitch, p0.x, p0.y, r, colour);
  FillDisc(buffer, clip, pitch, p1.x, p1.y, r, colour);
  // Coincident ends have no direction and no body: the caps are all there is (and the length
  // below would be zero).
  if (p0.x == p1.x && p0.y == p1.y) return;
  const std::int64_t ex = p0.x - p1.x, ey = p0.y - p1.y;
  const std::int32_t f = std::int32_t(double(r) * 4096.0 / std::sqrt(double(ex * ex + ey * ey)));
  const std::int32_t a = (p1.x - p0.x) * f / 4096, b = (p1.y - p0.y) * f / 4096;
  const std::int32_t c = (p0.x - p1.x) * f / 4096, d = (p0.y - p1.y) * f / 4096;
  FillQuad(buffer, clip, pitch, IntPoint{p0.x + b, p0.y - a}, IntPoint{p0.x - b, p0.y + a},
           IntPoint{p1.x + d, p1.y - c}, IntPoint{p1.x - d, p1.y + c}, colour);
}

void Line1(RenderContext* ctx) {
  LinePoint& p = LineState().line1;
  const Frame f = ReadFrame(*ctx);
  p.frame = AddWrap(p.frame, 1);
  const float length = float(f.level * f.scale / 220 + 1);
  Tumble(p, length, 0.015f, float(0.008 * math::Cos(0.4 * double(p.frame))),
         float(0.001 * f.level));
  DrawMirrored(ctx, f, p, f.level * f.level * 32 / 65025 + 1);
  p.px = p.x;
  p.py = p.y;
}

void Line2(RenderContext* ctx) {
  LinePoint& p = LineState().line2;
  const Frame f = ReadFrame(*ctx);
  p.frame = AddWrap(p.frame, 1);
  const float length = float(std::sqrt(double(f.level)) * f.scale * 0.05859375 + 1.0);
  Tumble(p, length, 0.032f, float(0.08641 * math::Cos(0.02 * double(p.frame))),
         float(0.00123 * f.level));
  DrawMirrored(ctx, f, p, std::max(1, f.level * 20 / 255));
  p.px = p.x;
  p.py = p.y;
}

void Line3(RenderContext* ctx) {
  LineFamilyState& st = LineState();
  LinePoint& p = st.line3;
  const Frame f = ReadFrame(*ctx);
  if (ctx->beat == 1 && ++st.scheme > 2) st.scheme = 0;
  p.frame = AddWrap(p.frame, 1);
  const float length = float(std::sqrt(double(f.level)) * f.scale * 0.06 + 1.0);
  Tumble(p, length, 0.032f, float(0.08641 * math::Cos(0.02 * double(p.frame))),
         float(0.00123 * f.level));

  // The twelve copies, 30 degrees apart, turned from the float offsets one step after the
  // other and truncated only when placed. Every layer draws the same twelve segments.
  IntPoint from[12], to[12];
  float ax = p.px, ay = p.py, bx = p.x, by = p.y;
  for (int k = 0; k < 12; ++k) {
    if (k > 0) {
      RotatePairInverse(&ax, &ay, 0.5235987f);
      RotatePairInverse(&bx, &by, 0.5235987f);
    }
    from[k] = Place(f, ax, ay);
    to[k] = Place(f, bx, by);
  }
  const std::int32_t w0 = f.level * 40 / 255;
  for (std::int32_t j = 0; j < 16; ++j) {
    const std::int32_t r = std::max(w0 - j, 1) / 2;
    const std::uint32_t colour = LayerColour(st.scheme, j);
    for (int k = 0; k < 12; ++k)
      FillThickSegment(ctx->destination, ctx->clip, ctx->pitch, from[k], to[k], r, colour);
  }
  p.px = p.x;
  p.py = p.y;
}

}  // namespace tarvelo::animations
