// Laser rays: streaks of light shot from the picture's centre, one shared pool of rays.
#include "animations/lasers.h"

#include "animations/animations.h"
#include "draw/primitives.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr std::uint8_t kSchemeColours[kLaserSchemes][3] = {
    {160, 70, 30}, {160, 30, 70}, {30, 160, 70}, {30, 70, 160}, {70, 160, 30}, {70, 30, 160},
};

// Keeps the low 16 bits of a sum, as a 16-bit register would.
std::int16_t Add16(std::int16_t a, std::int16_t b) {
  return std::int16_t(std::uint16_t(std::uint16_t(a) + std::uint16_t(b)));
}

// Turns up to n free rays into new ones at the centre, scanning from the first ray. Two
// draws per ray made; a full pool makes none and draws nothing.
void Fire(LaserState& s, std::int32_t n, std::int32_t cx, std::int32_t cy) {
  for (int i = 0; i < kLaserRays && n > 0; ++i) {
    LaserRay& ray = s.rays[i];
    if (ray.active) continue;
    const std::int32_t speed = (RandomDraw() & 31) + 4;  // 4 .. 35 pixels per frame
    const int direction = RandomDraw() & (kTableSize - 1);
    ray.active = true;
    ray.x = std::int16_t(cx * 32);
    ray.y = std::int16_t(cy * 32);
    ray.vx = std::int16_t((gTables.cosine[direction] * speed) >> 10);
    ray.vy = std::int16_t((gTables.sine[direction] * speed) >> 10);
    --n;
  }
}

}  // namespace

LaserState& Lasers() {
  static LaserState state;
  return state;
}

std::uint32_t LaserColour(std::int32_t scheme) {
  const std::uint8_t* c = kSchemeColours[scheme];
  return std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2];
}

void LaserFrame(RenderContext* ctx, int mode) {
  LaserState& s = Lasers();
  const ClipRect& clip = ctx->clip;
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  const std::int32_t cx = clip.left + (clip.right - clip.left) / 2;
  const std::int32_t cy = clip.top + (clip.bottom - clip.top) / 2;

  if (mode == 0) {
    if (ctx->beat == 1) Fire(s, level + 1, cx, cy);
  } else {
    Fire(s, level * level / 4096, cx, cy);
  }
  if (ctx->beat == 1) s.scheme = s.scheme == kLaserSchemes - 1 ? 0 : s.scheme + 1;

  const std::uint32_t colour = LaserColour(s.scheme);
  const std::int32_t left = clip.left * 32, right = clip.right * 32;
  const std::int32_t top = clip.top * 32, bottom = clip.bottom * 32;
  for (LaserRay& ray : s.rays) {
    if (!ray.active) continue;
    ray.x = Add16(ray.x, ray.vx);
    ray.y = Add16(ray.y, ray.vy);
    if (ray.x < left || ray.x > right || ray.y < top || ray.y > bottom) {
      ray.active = false;
      continue;
    }
    // The streak runs from the head halfway back to the centre, so it grows as it flies.
    const std::int32_t hx = ray.x >> 5, hy = ray.y >> 5;
    DrawLineAdd(ctx->destination, clip, ctx->pitch, hx, hy, (hx + cx) >> 1, (hy + cy) >> 1, colour,
                3);
  }
}

void Laser0(RenderContext* ctx) {
  LaserFrame(ctx, 0);
}
void Laser1(RenderContext* ctx) {
  LaserFrame(ctx, 1);
}
void Laser2(RenderContext* ctx) {
  LaserFrame(ctx, 1);
}

}  // namespace tarvelo::animations
