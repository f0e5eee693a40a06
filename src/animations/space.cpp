// Space: faint orange glows appear near the centre and race outward, accelerating, until they
// leave the picture. The louder the music the more stars start, twice as many on a beat.
#include "animations/space.h"

#include <cstddef>

#include "animations/animations.h"
#include "draw/blit_add.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/random.h"

namespace tarvelo::animations {
namespace {

constexpr std::int32_t kAcceleration = 128;  // velocities grow by 1/16 per frame
constexpr std::int32_t kMaxAge = 129;

// Scales v by 2176 / 2048, rounding toward zero: 1024 becomes 1088, but values from -15 to 15 come
// back unchanged, so the slowest stars keep their speed.
inline std::int32_t Accelerate(std::int32_t v) {
  return MulWrap(kAcceleration + 2048, v) / 2048;
}

// Positions are in 1/64 pixel from the clip's top-left corner; velocities are sixteen times finer,
// hence the shift by 4. A star goes when its age runs out or its centre passes an edge.
void UpdateStar(RenderContext* ctx, ParticleRecord* r) {
  SpaceFamilyState& s = SpaceState();
  StarParticle& p = r->star;
  const std::int32_t age = p.age;
  p.age = age + 1;
  if (age >= kMaxAge) {
    s.list.Remove(r);
    return;
  }
  p.vx = Accelerate(p.vx);
  p.vy = Accelerate(p.vy);
  p.x = AddWrap(p.x, p.vx >> 4);
  p.y = AddWrap(p.y, p.vy >> 4);
  const std::int32_t w = ctx->clip.right - ctx->clip.left, h = ctx->clip.bottom - ctx->clip.top;
  if (p.x < 0 || p.x > 64 * w || p.y < 0 || p.y > 64 * h) s.list.Remove(r);
}

// Two draws summed and centred: -2048 .. 2047, small values the most likely.
inline std::int32_t StartVelocity() {
  const std::int32_t g1 = RandomDraw();
  const std::int32_t g2 = RandomDraw();
  return (g1 + g2 - 32768) >> 4;
}

}  // namespace

SpaceFamilyState& SpaceState() {
  static SpaceFamilyState state;
  return state;
}

void SpaceStart() {
  SpaceFamilyState& s = SpaceState();
  s.list.Clear();
  for (std::uint32_t& p : s.sprite) p = 0;
  DrawGlowClipped(s.sprite, kStarSprite, ClipRect{0, 0, kStarSprite, kStarSprite}, 16, 16, 16,
                  0x2F0F08u, 64);
}
void SpaceStop() {
  SpaceState().list.Release();
}

void Space(RenderContext* ctx) {
  SpaceFamilyState& s = SpaceState();
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  if (ctx->firstFrame == 1) s.list.Clear();
  SmoothSoundLevel(ctx, 0.9, 1.0);
  // Moving the old stars before adding new ones lets each new star show once at its starting
  // point.
  s.list.UpdateAll(ctx);
  // At level 80 this gives 10 stars, or 20 when beat is 1.
  const std::int32_t count = std::int32_t(float(ctx->beat + 1) * ctx->soundLevel * 0.125f);
  for (std::int32_t i = 0; i < count; ++i) {
    ParticleRecord* r = s.list.Allocate();
    if (!r) break;
    StarParticle& p = r->star;
    p.vx = StartVelocity();
    p.vy = StartVelocity();
    // 32 * w is the middle in 1/64 pixel. Reusing the velocity as the offset starts a star up to
    // 32 pixels out, on the side it flies toward.
    p.x = 32 * w + p.vx;
    p.y = 32 * h + p.vy;
    r->update = &UpdateStar;
    s.list.Append(r);
    SetColourCounter(ctx, ColourCounter(*ctx) + 1u);
  }
  const ClipRect whole{0, 0, kStarSprite, kStarSprite};
  s.list.DrawAll([&](const ParticleRecord& r) {
    const std::int32_t sx = r.star.x / 64 + c.left, sy = r.star.y / 64 + c.top;
    // The blit is not passed the clip, so a star is drawn only while its whole sprite fits; nearer
    // the edge it lives on unseen.
    if (c.left + 16 <= sx && sx < c.right - 16 && c.top + 16 <= sy && sy < c.bottom - 16)
      BlitAdd(ctx->destination, s.sprite, sx - 16, sy - 16, whole, ctx->pitch, kStarSprite);
  });
}

}  // namespace tarvelo::animations
