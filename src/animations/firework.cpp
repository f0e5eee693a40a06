// FireWork and FireWork3D: on every beat one burst of sparks from a random point. Sparks fly
// out, are pulled back toward a resting offset as if by air, fall under gravity that grows
// with their age and vanish after a random lifetime. All sparks of a frame share one hue.
#include "animations/firework.h"

#include <cmath>

#include "animations/animations.h"
#include "draw/blit_add.h"
#include "draw/vector3d.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

// Positions, velocities and the pull toward the launch point wrap as 32-bit values, which
// they never reach in practice; the unsigned forms keep a stray value defined.
inline std::int32_t Step(std::int32_t pos, std::int32_t origin, std::int32_t pullFactor,
                         std::int32_t push) {
  return AddWrap(pos, AddWrap(MulWrap(SubWrap(origin, pos), pullFactor), push) >> 15);
}

void UpdateSpark2D(RenderContext*, ParticleRecord* r) {
  FireWorkFamilyState& s = FireWorkState();
  SparkParticle& p = r->spark;
  const std::int32_t age = p.age;
  const std::int32_t pull = s.drag * 16;
  p.age = age + 1;
  p.x = Step(p.x, p.x0, pull, p.vx);
  p.y = Step(p.y, p.y0, pull, SubWrap(p.vy, MulWrap(age, s.gravity * 1024)));
  if (age + 1 > p.lifetime) s.list.Remove(r);
}

void UpdateSpark3D(RenderContext*, ParticleRecord* r) {
  FireWorkFamilyState& s = FireWorkState();
  SparkParticle& p = r->spark;
  const std::int32_t age = p.age;
  const std::int32_t pull = s.drag * 16;
  p.age = age + 1;
  p.x = Step(p.x, p.x0, pull, p.vx);
  p.y = Step(p.y, p.y0, pull, SubWrap(p.vy, MulWrap(age, s.gravity * 1024)));
  p.z = Step(p.z, p.z0, pull, p.vz);
  if (age + 1 > p.lifetime) s.list.Remove(r);
}

struct Frame {
  ClipRect clip;
  std::int32_t w, h, hw;
  float level;
};

Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.clip = ctx.clip;
  f.w = f.clip.right - f.clip.left;
  f.h = f.clip.bottom - f.clip.top;
  f.hw = f.w >> 1;
  f.level = ctx.soundLevel;
  return f;
}

// Two draws summed, so bursts favour the middle of the picture.
std::int32_t BurstX(const Frame& f) {
  const std::int32_t g1 = RandomDraw();
  const std::int32_t g2 = RandomDraw();
  return (((g1 + g2) * f.hw) / 32767 - f.hw) * 128;
}

std::int32_t Lifetime(const FireWorkFamilyState& s) {
  return ((RandomDraw() % 128) + 64) * s.lifetimeFactor / 128;
}

std::uint32_t SparkColour(const RenderContext& ctx) {
  return HueWheelColour(std::int32_t((ColourCounter(ctx) * 64u) & 8191u));
}

void Launch2D(RenderContext* ctx, FireWorkFamilyState& s, const Frame& f) {
  const std::int32_t x0 = BurstX(f);
  const std::int32_t y0 = RandomRange((-3 * f.h) / 4, 0) * 128;
  const float speedBase = float((f.w + f.h) * s.speedFactor) * (f.level + 10.0f);
  const std::int32_t speedScale = std::int32_t(double(speedBase) * 0.00048828125);
  const std::int32_t count = std::int32_t(float(s.countFactor) * f.level * 0.020833334f);
  const std::uint32_t colour = SparkColour(*ctx);
  for (std::int32_t i = 0; i < count; ++i) {
    ParticleRecord* r = s.list.Allocate();
    if (!r) return;
    SparkParticle& p = r->spark;
    const std::int32_t speed = ((RandomDraw() * speedScale) / 32767) / 16;
    const std::int32_t d = RandomDraw() & (kTableSize - 1);
    p.vx = gTables.cosine[d] * speed;
    p.vy = gTables.sine[d] * speed;
    p.x = p.x0 = x0;
    p.y = p.y0 = y0;
    p.lifetime = Lifetime(s);
    r->colour = colour;
    r->update = &UpdateSpark2D;
    s.list.Append(r);
  }
}

void Launch3D(RenderContext* ctx, FireWorkFamilyState& s, const Frame& f) {
  const std::int32_t speed = std::int32_t(f.level * 32768.0f);
  const std::int32_t x0 = BurstX(f);
  const std::int32_t y0 = RandomRange(50, f.h - 10) * 128;
  const std::int32_t z0 = RandomRange(-100, 100) * 128;
  const std::int32_t count = std::int32_t(float(s.countFactor) * f.level * 0.0625f);
  const std::uint32_t colour = SparkColour(*ctx);
  for (std::int32_t i = 0; i < count; ++i) {
    ParticleRecord* r = s.list.Allocate();
    if (!r) return;
    SparkParticle& p = r->spark;
    const std::int32_t a = (RandomDraw() >> 6) - 256;
    const std::int32_t b = (RandomDraw() >> 6) - 256;
    const std::int32_t c = (RandomDraw() >> 6) - 256;
    // The direction comes from a cube, so its length needs the true root: a² + b² + c²
    // reaches 3 * 256², past the end of the square-root table.
    const std::int32_t q = (a * a + b * b + c * c) >> 4;
    const double root = std::sqrt(double(q));
    const std::int32_t k = root == 0.0 ? 100000 : std::int32_t(double(speed) / root);
    p.vx = a * k;
    p.vy = b * k;
    p.vz = c * k;
    p.x = p.x0 = x0;
    p.y = p.y0 = y0;
    p.z = p.z0 = z0;
    p.lifetime = Lifetime(s);
    r->colour = colour;
    r->update = &UpdateSpark3D;
    s.list.Append(r);
  }
}

// Per channel channel * left / lifetime.
std::uint32_t Fade(std::uint32_t colour, std::int32_t left, std::int32_t lifetime) {
  const auto ch = [&](int shift) {
    return std::uint32_t(std::int32_t((colour >> shift) & 255u) * left / lifetime) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

bool Inside(const ClipRect& c, std::int32_t sx, std::int32_t sy) {
  return c.left + 4 < sx && sx < c.right - 4 && c.top + 4 < sy && sy < c.bottom - 4;
}

void Begin(RenderContext* ctx, FireWorkFamilyState& s) {
  if (ctx->firstFrame == 1) {
    s.list.Clear();
    ctx->frameCount = 0;
    s.gravity = s.drag = s.speedFactor = s.countFactor = s.lifetimeFactor = 128;
  }
  SmoothSoundLevel(ctx, 0.9, 1.0);
  SetColourCounter(ctx, ColourCounter(*ctx) + 1u);
  AdvanceFrameCount(ctx);
  s.list.UpdateAll(ctx);
}

}  // namespace

FireWorkFamilyState& FireWorkState() {
  static FireWorkFamilyState state;
  return state;
}

void FireWorkStart() {
  FireWorkState().list.Clear();
}
void FireWorkStop() {
  FireWorkState().list.Release();
}

void FireWork(RenderContext* ctx) {
  FireWorkFamilyState& s = FireWorkState();
  Begin(ctx, s);
  const Frame f = ReadFrame(*ctx);
  if (ctx->beat == 1) Launch2D(ctx, s, f);
  s.list.DrawAll([&](const ParticleRecord& r) {
    const SparkParticle& p = r.spark;
    // Every drawn spark has age <= lifetime (64 or more): an update that passes it removes it.
    const std::int32_t sx = p.x / 128 + f.clip.left + f.hw;
    const std::int32_t sy = f.clip.top - p.y / 128;
    if (!Inside(f.clip, sx, sy)) return;
    const std::uint32_t colour = Fade(r.colour, p.lifetime - p.age, p.lifetime);
    AddSparkPlus(ctx->destination, ctx->pitch, sx, sy, colour, colour);
  });
}

void FireWork3D(RenderContext* ctx) {
  FireWorkFamilyState& s = FireWorkState();
  Begin(ctx, s);
  const Frame f = ReadFrame(*ctx);
  if (ctx->beat == 1) Launch3D(ctx, s, f);
  const std::int32_t angle = std::int32_t((ColourCounter(*ctx) * 256u) & 0xFFFFu);
  const std::int32_t hh = f.h >> 1;
  s.list.DrawAll([&](const ParticleRecord& r) {
    const SparkParticle& p = r.spark;
    std::int32_t x = p.x / 128, y = hh - p.y / 128, z = p.z / 128;
    RotatePairFixed(&x, &z, angle);
    ProjectPoint3Fixed(&x, &y, &z, 512);
    const std::int32_t sx = x + f.hw, sy = y + hh;
    if (!Inside(f.clip, sx, sy)) return;
    const std::uint32_t half = (r.colour >> 1) & 0x7F7F7Fu;
    AddSparkPlus(ctx->destination, ctx->pitch, sx, sy, half, r.colour);
  });
}

}  // namespace tarvelo::animations
