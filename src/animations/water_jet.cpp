// WaterJet: each fountain shoots droplets upward in a fan that is densest straight up; the
// more energy in its band (higher bands weighted more), the more and the faster the
// droplets. They fall back under gravity, coloured by a hue wheel that turns with the frames.
#include "animations/water_jet.h"

#include <algorithm>
#include <cstddef>

#include "animations/animations.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr std::int32_t kBinsPerFountain = 128 / kFountains;

void UpdateDroplet(RenderContext* ctx, ParticleRecord* r) {
  WaterJetFamilyState& s = WaterJetState();
  DropletParticle& d = r->droplet;
  const ClipRect& c = ctx->clip;
  const std::int32_t age = d.age;
  d.x += d.vx;
  d.y += age * s.gravity - d.vy;
  d.age = age + 1;
  if (d.y / 128 >= c.bottom - 2 || d.x / 128 >= c.right - 2 || d.x / 128 <= c.left + 2)
    s.list.Remove(r);
}

void Spawn(RenderContext* ctx, WaterJetFamilyState& s) {
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  const std::uint8_t* spectrum = ctx->spectrum;
  // The hue turns by 330 Angle16 units a frame; the counter never resets, so it wraps.
  const std::uint32_t phase = (std::uint32_t(ctx->frameCount) * 330u) & 0xFFFFu;
  const std::uint32_t colour = HueWheelColour(std::int32_t(phase >> 3));
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < kFountains; ++i) {
    const std::int32_t x = (w * (2 * i + 1)) / (2 * kFountains) + c.left;
    const std::int32_t y = c.bottom - 2;
    std::int32_t energy = 0;
    for (std::int32_t j = 0; j < kBinsPerFountain; ++j, ++k) energy += (spectrum[k] * k) / 4;
    const std::int32_t strength = std::min(((h + w) * energy / 128) / kBinsPerFountain, 2048);
    const std::int32_t count = std::min(strength / 16, 80);
    for (std::int32_t n = 0; n < count; ++n) {
      ParticleRecord* r = s.list.Allocate();
      if (!r) return;
      DropletParticle& d = r->droplet;
      const std::int32_t speed = (RandomDraw() * strength) >> 14;
      std::int32_t sum = 0;
      for (int t = 0; t < 8; ++t) sum += RandomDraw();
      // A bell-shaped spread of at most a sixteenth of a turn around straight up.
      const std::int32_t dir = (((sum >> 5) + 12288) & 0xFFFF) >> 3;
      d.vx = (gTables.cosine[dir] * speed) >> 15;
      d.vy = (gTables.sine[dir] * speed) >> 15;
      d.x = x * 128;
      d.y = y * 128;
      r->colour = colour;
      r->update = &UpdateDroplet;
      s.list.Append(r);
    }
  }
}

}  // namespace

WaterJetFamilyState& WaterJetState() {
  static WaterJetFamilyState state;
  return state;
}

void WaterJetStart() {
  WaterJetState().list.Clear();
}
void WaterJetStop() {
  WaterJetState().list.Release();
}

void WaterJet(RenderContext* ctx) {
  WaterJetFamilyState& s = WaterJetState();
  const ClipRect& c = ctx->clip;
  if (ctx->firstFrame == 1) {
    s.list.Clear();
    s.gravity = 128;
  }
  // The frame counter runs on from whatever the previous animation left.
  AdvanceFrameCount(ctx);
  SmoothSoundLevel(ctx, 0.9, 1.0);
  s.list.UpdateAll(ctx);
  if (ctx->spectrum) Spawn(ctx, s);
  s.list.DrawAll([&](const ParticleRecord& r) {
    const std::int32_t sx = r.droplet.x >> 7, sy = r.droplet.y >> 7;
    if (c.left + 4 < sx && sx < c.right - 4 && c.top + 4 < sy && sy < c.bottom - 4)
      AddSparkPlus(ctx->destination, ctx->pitch, sx, sy, r.colour, r.colour);
  });
}

}  // namespace tarvelo::animations
