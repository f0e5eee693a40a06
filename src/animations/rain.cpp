// Rain: the louder the music, the more drops start each frame. Each drop is drawn as a
// translucent white streak from where it was a frame ago to where it is; drops in the lower
// half may vanish at random, so the rain thins out toward the bottom.
#include "animations/rain.h"

#include "animations/animations.h"
#include "draw/translucent_line.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

// Drops are removed once they are this far left of the picture and can never come back.
constexpr std::int32_t kGoneLeft = -8;

void UpdateDrop(RenderContext* ctx, ParticleRecord* r) {
  RainFamilyState& s = RainState();
  DropParticle& d = r->drop;
  const std::int32_t h = ctx->clip.bottom - ctx->clip.top;
  d.px = d.x;
  d.py = d.y;
  // The direction swings within a sixteenth of a turn of straight down.
  const std::int32_t swing =
      std::int32_t(std::uint32_t(ctx->frameCount) * std::uint32_t(s.wind)) / 8;
  const std::int32_t a = (gTables.cosine[swing & (kTableSize - 1)] >> 6) & (kTableSize - 1);
  d.x += (gTables.sine[a] * d.speed) >> 15;
  d.y += (gTables.cosine[a] * d.speed) >> 15;
  if (d.y >= h / 2 && RandomDraw() < 4000) {
    s.list.Remove(r);
  } else if (d.y >= h) {
    s.list.Remove(r);
  } else if (d.speed == 1 && d.x < kGoneLeft) {
    // A drop of speed 1 never moves right (its sideways step rounds to 0 or -1) and falls a
    // pixel only when the wind points straight down. Once it has drifted off the left edge
    // it can never be seen again, yet it would take thousands of frames to reach the bottom.
    s.list.Remove(r);
  }
}

}  // namespace

RainFamilyState& RainState() {
  static RainFamilyState state;
  return state;
}

void RainStart() {
  RainState().list.Clear();
}
void RainStop() {
  RainState().list.Release();
}

void Rain(RenderContext* ctx) {
  RainFamilyState& s = RainState();
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  if (ctx->firstFrame == 1) {
    s.list.Clear();
    ctx->frameCount = 0;
    s.fall = (h * 128) / 480;
    s.wind = 128;
  }
  SmoothSoundLevel(ctx, 0.9, 1.0);
  AdvanceFrameCount(ctx);
  s.list.UpdateAll(ctx);
  const std::int32_t count = std::int32_t(ctx->soundLevel * 0.5f);
  for (std::int32_t i = 0; i < count; ++i) {
    ParticleRecord* r = s.list.Allocate();
    if (!r) break;
    DropParticle& d = r->drop;
    d.x = RandomDraw() % (w + (w >> 1)) - (w >> 1) / 2;
    d.speed = ((RandomDraw() % 20 + 3) * s.fall) / 128 + 1;
    d.px = d.x;
    r->colour = 0xFFFFFFu;
    r->update = &UpdateDrop;
    s.list.Append(r);
  }
  std::uint32_t* origin = ctx->destination + std::ptrdiff_t(c.top) * ctx->pitch + c.left;
  const ClipRect picture{0, 0, w, h};
  s.list.DrawAll([&](const ParticleRecord& r) {
    const DropParticle& d = r.drop;
    DrawLineTranslucent(origin, picture, ctx->pitch, d.px, d.py, d.x, d.y, 0xFFFFFFu, 3);
  });
}

}  // namespace tarvelo::animations
