// Tumbling light and ball rows. Three turn angles spin faster on every beat and then slow
// down, the whole arrangement drifts on a slow circle, and loud music brings the camera
// closer. Everything is integer fixed point on the sine and cosine tables.
#include "animations/light_balls.h"

#include <algorithm>
#include <cstdlib>

#include "animations/animations.h"
#include "draw/light_rows.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r << 16) | (g << 8) | b;
}

struct Frame {
  ClipRect clip;
  std::int32_t width, height, cx, cy;
  std::int32_t s;  // size unit, 256 at 640 x 480
};
Frame FrameOf(const RenderContext& ctx) {
  Frame f;
  f.clip = ctx.clip;
  f.width = ctx.clip.right - ctx.clip.left;
  f.height = ctx.clip.bottom - ctx.clip.top;
  f.cx = ctx.clip.left + f.width / 2;
  f.cy = ctx.clip.top + f.height / 2;
  f.s = (f.width + f.height) * 256 / 1120;
  return f;
}

// Where this frame puts the arrangement: the drift offset and the camera distance.
struct Placement {
  std::int32_t ox, oy, dist;
};

// One frame of the shared motion. `driftShift` 17 gives a drift circle of about a quarter
// of the half-picture, 18 half that; `farthest` is the camera distance in silence.
Placement StepMotion(SpinMotion& m, std::int32_t beat, double level, const Frame& f, int driftShift,
                     std::int32_t farthest) {
  m.speed = beat == 1 ? m.speed + 1600u : (m.speed * 15u) >> 4;
  if (level < m.heldLevel) {
    m.heldLevel *= 0.96;
  } else {
    m.heldLevel = level;
  }
  m.ax = std::uint16_t(m.ax + ((125u * m.speed) >> 8));
  m.ay = std::uint16_t(m.ay + ((175u * m.speed) >> 8));
  m.az = std::uint16_t(m.az + ((275u * m.speed) >> 8));
  m.drift = AddWrap(m.drift, 64);
  const int j = m.drift & 8191;
  Placement p;
  p.ox = (((gTables.sine[j] * f.cx) >> driftShift) * f.s) >> 8;
  p.oy = (((gTables.cosine[j] * f.cy) >> driftShift) * f.s) >> 8;
  p.dist = farthest - std::int32_t(m.heldLevel);
  return p;
}

// Whether a sprite of radius r at (x, y) lies wholly inside the clip rectangle, so the
// unclipped form may draw it.
bool Inside(const ClipRect& c, std::int32_t x, std::int32_t y, std::int32_t r) {
  return c.left + r < x && x < c.right - r && c.top + r < y && y < c.bottom - r;
}

void SoftLight(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
               std::int32_t cy, std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  r = std::min(r, clip ? 256 : 362);
  if (r < 1) return;
  const std::uint32_t k = (1u << 20) / std::uint32_t(r * r);
  const std::uint32_t kI = k * std::uint32_t(intensity);
  std::uint32_t v[kMaxLightRow];
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t y = cy + dy;
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::int32_t q = r * r - dy * dy;
    const std::int32_t w = gTables.sqrt[q >> 4] / 256;
    std::int32_t lo = -w, hi = w - 1;
    if (clip) {
      lo = std::max(lo, clip->left + 1 - cx);
      hi = std::min(hi, clip->right - 1 - cx);
    }
    const std::int32_t n = hi - lo + 1;
    if (n <= 0) continue;
    // Unsigned products: at the intensities the light row reaches they wrap past 32 bits,
    // and the shift keeps the 13 bits that remain.
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t dx = lo + i;
      v[i] = (std::uint32_t(q - dx * dx) * kI) >> 19;
    }
    AddLightRow(buffer + std::ptrdiff_t(y) * pitch + cx + lo, v, n, colour, 8);
  }
}

void LitBall(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
             std::int32_t cy, std::int32_t r, std::uint32_t colour) {
  // A ball too small or too far away to have a radius is not drawn (its shading would
  // divide by zero).
  if (r < 1) return;
  r = std::min(r, 256);
  const std::int32_t rr = 3 * r / 2, h = r / 2;
  const std::int32_t rr2 = rr * rr;
  const std::int32_t k = (1 << 20) / rr2;
  const std::uint32_t cr = (colour >> 16) & 0xFFu, cg = (colour >> 8) & 0xFFu, cb = colour & 0xFFu;
  for (std::int32_t dy = -r; dy <= r; ++dy) {
    const std::int32_t y = cy + dy;
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::int32_t w = std::int32_t(IntSqrt(std::uint32_t(r * r - dy * dy)));
    std::int32_t lo = -w, hi = w;
    if (clip) {
      lo = std::max(lo, clip->left + 1 - cx);
      hi = std::min(hi, clip->right - 1 - cx);
    }
    const std::int32_t rowTerm = rr2 - (dy + h) * (dy + h);
    std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch + cx;
    for (std::int32_t dx = lo; dx <= hi; ++dx) {
      const std::int32_t t = rowTerm - (dx + h) * (dx + h);
      const std::uint32_t v = std::uint32_t(std::max(0, (t * k) >> 11));
      row[dx] = Rgb(std::min((cr * v) >> 8, 255u), std::min((cg * v) >> 8, 255u),
                    std::min((cb * v) >> 8, 255u));
    }
  }
}

// An item after the move and projection; `visible` is false behind the camera plane.
struct Item {
  bool visible;
  std::int32_t x, y, z;  // model space after the move; x, y projected once visible
  std::int32_t size;
};

// Projects a moved item: its size is base * dist / (z + dist), its position the projected
// point around the picture's centre (y up).
Item Project(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t base, std::int32_t dist,
             const Frame& f) {
  Item it{false, x, y, z, 0};
  if (z + dist <= 0) return it;
  it.visible = true;
  it.size = base * dist / (z + dist);
  ProjectPoint3Fixed(&x, &y, &z, dist);
  it.x = f.cx + x;
  it.y = f.cy - y;
  return it;
}

void DrawLightRow(RenderContext* ctx, int mode) {
  LightRowState& st = LightRow();
  const Frame f = FrameOf(*ctx);
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  SpinMotion& m = st.motion;
  const Placement p = StepMotion(m, ctx->beat, double(level), f, 17, 396);
  const std::int32_t u = (f.s * 40) >> 8;
  const std::uint8_t* spectrum = ctx->spectrum;
  for (std::int32_t k = 0; k < 8; ++k) {
    std::int32_t e = 0;
    for (std::int32_t j = 0; j < 16; ++j) e += spectrum[16 * k + j];
    // The test is on the plain sum, the stored value doubled: a steady band pulses between
    // one and two times its sum.
    if (double(e) < st.held[k]) {
      st.held[k] *= 0.96;
    } else {
      st.held[k] = 2.0 * double(e);
    }
    std::int32_t x = ((u >> 1) - 4 * u) + k * u, y = 0, z = 0;
    TranslatePoint3Fixed(&x, &y, &z, p.ox, p.oy, 0);
    RotatePoint3Fixed(&x, &y, &z, m.ax, m.ay, m.az);
    const Item it = Project(x, y, z, u, p.dist, f);
    if (!it.visible) continue;
    const std::int32_t r = std::min(it.size, 256);
    if (r < 1) continue;
    std::int32_t intensity = std::int32_t(st.held[k]) * 5 / 64;
    if (k >= 5) intensity *= 2;
    const std::uint32_t colour = HueColour((k - 1) * 8192);
    const bool inside = Inside(f.clip, it.x, it.y, r);
    if (mode == 0) {
      // The glow's products only fit 32 bits up to intensity 1023; the doubled lights pass
      // that with loud treble and would wrap to dark holes.
      intensity = std::min(intensity, 1023);
      DrawGlowRows(ctx->destination, ctx->pitch, inside ? nullptr : &f.clip, it.x, it.y, r, colour,
                   intensity);
    } else {
      SoftLight(ctx->destination, ctx->pitch, inside ? nullptr : &f.clip, it.x, it.y, r, colour,
                intensity);
    }
  }
}

void DrawSpectrumBalls(RenderContext* ctx, int mode) {
  SpectrumBallState& st = SpectrumBalls();
  const Frame f = FrameOf(*ctx);
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  SpinMotion& m = st.motion;
  const Placement p = StepMotion(m, ctx->beat, double(level), f, 17, 396);
  const std::uint8_t* spectrum = ctx->spectrum;
  std::int32_t px[128], py[128], pz[128];
  for (std::int32_t k = 0; k < 128; ++k) {
    const std::int32_t b = spectrum[k];
    if (double(b) < st.held[k]) {
      st.held[k] *= 0.96;
    } else {
      st.held[k] = double(b * (k + 8) / 16);
    }
    std::int32_t x, y, z = 0;
    if (mode == 0) {
      x = (-127 * f.s + 2 * f.s * k) >> 8;
      y = std::int32_t(-st.held[k] / 4.0);
    } else {
      const std::int32_t rho = ((f.s * 64) >> 8) + std::int32_t(st.held[k] / 4.0);
      x = (gTables.cosine[64 * k] * rho) >> 15;
      y = (gTables.sine[64 * k] * rho) >> 15;
    }
    RotatePoint3Fixed(&x, &y, &z, m.ax, m.ay, m.az);
    TranslatePoint3Fixed(&x, &y, &z, p.ox, p.oy, 0);
    px[k] = x;
    py[k] = y;
    pz[k] = z;
  }
  // Far balls first, so the near ones cover them.
  std::int32_t order[128];
  if (mode == 0) {
    const bool forward = pz[0] > pz[127];
    for (std::int32_t k = 0; k < 128; ++k) order[k] = forward ? k : 127 - k;
  } else {
    RingDrawOrder(pz, order);
  }
  const std::int32_t base = (f.s * 10) >> 8;
  for (const std::int32_t k : order) {
    const Item it = Project(px[k], py[k], pz[k], base, p.dist, f);
    if (!it.visible) continue;
    const std::uint32_t colour = HueColour(512 * k);
    if (Inside(f.clip, it.x, it.y, it.size)) {
      LitBall(ctx->destination, ctx->pitch, nullptr, it.x, it.y, it.size, colour);
    } else {
      LitBall(ctx->destination, ctx->pitch, &f.clip, it.x, it.y, it.size, colour);
    }
  }
}

}  // namespace

LightRowState& LightRow() {
  static LightRowState state;
  return state;
}
BallRowState& BallRow() {
  static BallRowState state;
  return state;
}
SpectrumBallState& SpectrumBalls() {
  static SpectrumBallState state;
  return state;
}
OrbitBallState& OrbitBalls() {
  static OrbitBallState state;
  return state;
}

void RingDrawOrder(const std::int32_t z[128], std::int32_t order[128]) {
  std::int32_t far = 0;
  for (std::int32_t k = 1; k < 128; ++k)
    if (z[k] > z[far]) far = k;
  for (std::int32_t j = 0; j < 64; ++j) {
    order[2 * j] = (far + j) & 127;
    order[2 * j + 1] = (far + 127 - j) & 127;
  }
}

std::uint32_t HueColour(std::int32_t hue) {
  return Rgb(std::uint32_t(100 + ((100 * CosA(hue)) >> 15)),
             std::uint32_t(100 + ((100 * SinA(hue)) >> 15)),
             std::uint32_t(100 + ((100 * CosA(hue + 32768)) >> 15)));
}

void DrawSoftLight(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  SoftLight(buffer, pitch, nullptr, cx, cy, r, colour, intensity);
}
void DrawSoftLightClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity) {
  SoftLight(buffer, pitch, &clip, cx, cy, r, colour, intensity);
}
void DrawLitBall(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                 std::int32_t r, std::uint32_t colour) {
  LitBall(buffer, pitch, nullptr, cx, cy, r, colour);
}
void DrawLitBallClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                        std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour) {
  LitBall(buffer, pitch, &clip, cx, cy, r, colour);
}

void Lights_3D(RenderContext* ctx) {
  DrawLightRow(ctx, 0);
}
void Lights_3D2(RenderContext* ctx) {
  DrawLightRow(ctx, 1);
}
void Spectrum3DBalls(RenderContext* ctx) {
  DrawSpectrumBalls(ctx, 0);
}
void Spectrum3DBalls2(RenderContext* ctx) {
  DrawSpectrumBalls(ctx, 1);
}

void Balls_3D(RenderContext* ctx) {
  if (ctx->firstFrame == 1) {
    ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
    if (ctx->workBuffer[0]) MakeBallTexture(ctx->workBuffer[0], ctx->pitch, 0, 0, 128, false);
  }
  const std::uint32_t* sprite = ctx->workBuffer[0];
  // Without a sprite there is nothing to draw this frame; the motion still runs on.
  if (sprite) ctx->keepBuffer(ctx->workSlot[0]);

  BallRowState& st = BallRow();
  const Frame f = FrameOf(*ctx);
  SpinMotion& m = st.motion;
  const Placement p = StepMotion(m, ctx->beat, double(ctx->soundLevel), f, 18, 512);
  const std::int32_t u = (f.s * 40) >> 8;
  const std::uint8_t* spectrum = ctx->spectrum;
  std::int32_t px[8], py[8], pz[8];
  for (std::int32_t k = 0; k < 8; ++k) {
    std::int32_t e = 0;
    for (std::int32_t b = 16 * k; b < 16 * k + 16; ++b) e += spectrum[b] * (b + 4) / 16;
    if (double(e) < st.held[k]) {
      st.held[k] *= 0.96;
    } else {
      st.held[k] = double(e);
    }
    std::int32_t x = ((u >> 1) - 4 * u) + k * u, y = std::int32_t(-st.held[k] / 16.0), z = 0;
    RotatePoint3Fixed(&x, &y, &z, m.ax, m.ay, m.az);
    TranslatePoint3Fixed(&x, &y, &z, p.ox, p.oy, 0);
    px[k] = x;
    py[k] = y;
    pz[k] = z;
  }
  if (!sprite) return;
  const bool forward = pz[0] > pz[7];
  for (std::int32_t i = 0; i < 8; ++i) {
    const std::int32_t k = forward ? i : 7 - i;
    const Item it = Project(px[k], py[k], pz[k], u, p.dist, f);
    if (!it.visible) continue;
    // A ball at the eye grows far past the picture; the ball drawer clips its loops to the
    // picture and tests the circle in 64 bits, so such a frame stays one picture's work.
    DrawTexturedBall(ctx->destination, ctx->pitch, it.x, it.y, 2 * it.size, sprite, 128,
                     HueColour((k - 1) * 8192), f.width, f.height);
  }
}

void Balls_3D_XYZ(RenderContext* ctx) {
  OrbitBallState& st = OrbitBalls();
  const Frame f = FrameOf(*ctx);
  st.spin = ctx->beat == 1 ? st.spin + 32.0f : st.spin * 0.92f;
  st.phase = AddWrap(st.phase, std::int32_t(st.spin * 25.0f + 256.0f));
  const std::int32_t r0 = (f.s * 100) >> 8, rb = (f.s * 20) >> 8;
  const std::int32_t d = (f.width + f.height) / 9;
  struct Ball {
    std::int32_t x, y, z, ax, ay, az;
    std::uint32_t colour;
  };
  const Ball balls[3] = {{0, 0, r0, st.phase, 0, 0, 0x00FF8040u},
                         {0, 0, r0, 0, MulWrap(st.phase, 2), 0, 0x008040FFu},
                         {0, r0, 0, 0, 0, MulWrap(st.phase, 3), 0x0040FF80u}};
  for (const Ball& b : balls) {
    std::int32_t x = b.x, y = b.y, z = b.z;
    TransformPoint3Fixed(&x, &y, &z, b.ax, b.ay, b.az, 0, 0, 0, d);
    const std::int32_t radius = rb * d / std::max(z + d, 1);
    LitBall(ctx->destination, ctx->pitch, &f.clip, f.cx + x, f.cy - y, radius, b.colour);
  }
}

}  // namespace tarvelo::animations
