// Suns and RGB lights. A sun is a cloud of spark stamps packed toward its centre, a soft glow
// or a star flare; the RGB variants put three of them in red, green and blue on a circle
// around the centre that turns and reverses on beats.
#include "animations/suns.h"

#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/in_buffer.h"
#include "draw/random_batch.h"
#include "draw/saturated_add.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"

namespace tarvelo::animations {
namespace {

// Size of the clip rectangle and its centre, the centre in buffer coordinates because the clip's
// left and top are added.
struct Frame {
  std::int32_t w, h, cx, cy;
};
Frame ReadFrame(const ClipRect& clip) {
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  return Frame{w, h, clip.left + w / 2, clip.top + h / 2};
}

// The three centres a third of a turn apart on a circle of radius `orbit` at `angle`.
struct Centres {
  std::int32_t x[3], y[3];
};
// The offset is rotated in place, so the turns add up and the third centre lies two thirds round.
// With the middle at (320, 240), angle 0 and orbit 80, the first centre is (400, 240) and the
// others lie near x = 280, about 69 pixels above and below the middle.
Centres Orbit(const Frame& f, float angle, std::int32_t orbit) {
  float px = float(math::Cos(double(angle)) * double(orbit));
  float py = float(math::Sin(double(angle)) * double(orbit));
  Centres c;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) RotatePairInverse(&px, &py, 2.0943947f);
    c.x[i] = std::int32_t(float(f.cx) + px);
    c.y[i] = std::int32_t(float(f.cy) + py);
  }
  return c;
}

// Colour k belongs to centre k of Orbit.
constexpr std::uint32_t kRgb[3] = {kRedLight, kGreenLight, kBlueLight};

std::int32_t Level(const RenderContext* ctx) {
  return std::int32_t(ctx->soundLevel);
}

}  // namespace

SunState& Suns() {
  static SunState state;
  return state;
}

// Reads only the centre pixel, adds the colour to it and writes that one sum over all eight
// pixels, so the neighbours are replaced, not brightened. Unclipped: x - 2 .. x + 1 and y - 2 .. y
// + 2 must lie in the buffer.
void PlusSpark(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
               std::uint32_t colour) {
  std::uint32_t* c = buffer + std::ptrdiff_t(y) * pitch + x;
  const std::uint32_t v = AddSaturated(*c, colour);
  c[-2 * pitch] = v;
  c[-pitch] = v;
  c[-2] = v;
  c[-1] = v;
  c[0] = v;
  c[1] = v;
  c[pitch] = v;
  c[2 * pitch] = v;
}

void PlusSparkInBounds(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& bounds,
                       std::int32_t x, std::int32_t y, std::uint32_t colour) {
  // The test is lopsided because the stamp reaches two pixels left but one right.
  if (x - 2 >= bounds.left && x + 1 < bounds.right && y - 2 >= bounds.top &&
      y + 2 < bounds.bottom) {
    PlusSpark(buffer, pitch, x, y, colour);
    return;
  }
  // The stamp's colour comes from the centre pixel, so with the centre outside there is nothing
  // valid to read and no arm is drawn.
  if (!InBounds(bounds, x, y)) return;
  std::uint32_t* c = buffer + std::ptrdiff_t(y) * pitch + x;
  const std::uint32_t v = AddSaturated(*c, colour);
  // Offsets as (dx, dy), the same eight pixels PlusSpark writes; keep the two in step.
  static constexpr std::int32_t kArm[8][2] = {{0, -2}, {0, -1}, {-2, 0}, {-1, 0},
                                              {0, 0},  {1, 0},  {0, 1},  {0, 2}};
  for (const auto& d : kArm)
    if (InBounds(bounds, x + d[0], y + d[1])) c[std::ptrdiff_t(d[1]) * pitch + d[0]] = v;
}

// Mode 1 draws one glow, mode 2 one star flare, and other modes the spark cloud. Drawing is
// bounded by the buffer, not the clip, which only sets position and size.
void SunDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
             std::int32_t level, std::int32_t /*beat*/, int mode) {
  const Frame f = ReadFrame(clip);
  const std::int32_t q = (f.w + f.h) / 4;
  const std::int32_t L = level;
  if (mode == 1 || mode == 2) {
    // The added 1 keeps the radius at least 1 at level 0. At 640 x 480 and level 100, q is 280 and
    // the radius 55.
    const std::int32_t radius = ((L * q) >> 9) + 1;
    if (mode == 1) {
      DrawGlowInBounds(destination, pitch, kBufferBounds, f.cx, f.cy, radius, kSunOrange, 2 * L);
    } else {
      DrawStarGlowInBounds(destination, pitch, kBufferBounds, f.cx, f.cy, radius, kSunOrange,
                           2 * L);
    }
    return;
  }
  // The spread grows with the level and the count with its square, so the cloud widens at roughly
  // even density. At 640 x 480 and level 100, s is 51 and n is 1367.
  const std::int32_t s = (L * q * (f.h / 2)) >> 17;
  const std::int32_t n = (L * L * q) >> 11;
  LocalRandom rng;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t dx = rng.RangeAvg<5>(-s, s);
    const std::int32_t dy = rng.RangeAvg<5>(-s, s);
    PlusSparkInBounds(destination, pitch, kBufferBounds, f.cx + dx, f.cy + dy, kSunOrange);
  }
}

// Mode 0 scatters sparks on an orbit of a third of the half height; other modes scatter small
// glows on a quarter of it. Each call advances the shared angle, so call it once per frame.
void RgbSunDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                std::int32_t level, std::int32_t beat, int mode) {
  SunState& st = Suns();
  const Frame f = ReadFrame(clip);
  if (beat) st.spin ^= 1;
  // spin is 0 or 1 and maps to -1 or +1: a tenth of a radian per call, about 63 calls per turn.
  st.sunAngle = float(double(st.sunAngle) + (2 * st.spin - 1) * 0.1);
  const std::int32_t orbit = (f.h / 2) / (mode == 0 ? 3 : 4);
  const Centres c = Orbit(f, st.sunAngle, orbit);
  const std::int32_t L = level;
  const std::int32_t q = (f.w + f.h) / 5;
  const std::int32_t s = (L * q * (f.h / 2)) >> 17;
  LocalRandom rng;
  if (mode == 0) {
    const std::int32_t n = (L * L * q) >> 12;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t dx = rng.RangeAvg<5>(-s, s);
      const std::int32_t dy = rng.RangeAvg<5>(-s, s);
      // One random offset serves all three centres, so the red, green and blue clouds have the
      // same shape.
      for (int k = 0; k < 3; ++k)
        PlusSparkInBounds(destination, pitch, kBufferBounds, c.x[k] + dx, c.y[k] + dy, kRgb[k]);
    }
  } else {
    // The count is linear in the level here, giving far fewer stamps than the sparks: 87 per
    // colour at 640 x 480 and level 100, against 546.
    const std::int32_t n = (L * q) >> 8;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t dx = rng.RangeAvg<3>(-s, s);
      const std::int32_t dy = rng.RangeAvg<3>(-s, s);
      for (int k = 0; k < 3; ++k)
        DrawGlowInBounds(destination, pitch, kBufferBounds, c.x[k] + dx, c.y[k] + dy, 8, kRgb[k],
                         200);
    }
  }
}

// Keeps its own angle and direction, apart from those of RgbSunDraw. The strength stays at 256, so
// the level changes only the size of the lights.
void RgbLightsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                   std::int32_t level, std::int32_t beat, int mode) {
  SunState& st = Suns();
  const Frame f = ReadFrame(clip);
  if (beat) st.lightDirection = -st.lightDirection;
  st.lightAngle = float(double(st.lightAngle) + st.lightDirection * 0.1);
  const Centres c = Orbit(f, st.lightAngle, (f.h / 2) / 3);
  // The inner quotient is 256 at 640 x 480, so level 100 gives radius 51; at 1024 x 768 it is 409
  // and the radius 80.
  const std::int32_t radius = ((level * (((f.w + f.h) * 256) / 1120)) >> 9) + 1;
  for (int k = 0; k < 3; ++k) {
    if (mode == 0) {
      DrawGlowInBounds(destination, pitch, kBufferBounds, c.x[k], c.y[k], radius, kRgb[k], 256);
    } else {
      DrawStarGlowInBounds(destination, pitch, kBufferBounds, c.x[k], c.y[k], radius, kRgb[k], 256);
    }
  }
}

// The entry points below differ only in the routine they call and the mode number they pass.
void Sun1(RenderContext* ctx) {
  SunDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 0);
}
void Sun2(RenderContext* ctx) {
  SunDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 1);
}
void Sun3(RenderContext* ctx) {
  SunDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 2);
}
void rgbSun1(RenderContext* ctx) {
  RgbSunDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 0);
}
void rgbSun2(RenderContext* ctx) {
  RgbSunDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 1);
}
void rgbLights1(RenderContext* ctx) {
  RgbLightsDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 0);
}
void rgbLights2(RenderContext* ctx) {
  RgbLightsDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, 1);
}

}  // namespace tarvelo::animations
