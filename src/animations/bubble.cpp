// Bubble and MetalBubble: bubbles released from the bottom edge, more of them the louder the
// music, bigger ones rising faster, each wobbling sideways and tinted by a hue that turns from
// one bubble to the next.
#include "animations/bubble.h"

#include "animations/animations.h"
#include "draw/lens_ball.h"
#include "draw/primitives.h"
#include "pipeline/random.h"

namespace tarvelo::animations {
namespace {

constexpr std::int32_t kTextureSize = 128;
constexpr std::int32_t kGlass = 2;
constexpr std::int32_t kMetal = 3;

struct BubbleArgs {
  std::int32_t a1, a2, a3, drawMode;
};

void UpdateBubble(RenderContext*, ParticleRecord* r) {
  BubbleFamilyState& s = BubbleState();
  BubbleParticle& b = r->bubble;
  b.x += (RandomDraw() & 4095) - 2048;
  b.y -= b.radius * s.rise;
  // The vanishing draw is taken for every bubble, also one that has just left the top, so
  // each live bubble costs exactly two draws per frame.
  const bool vanish = RandomDraw() >= 32001;
  if (b.y < 0 || vanish) s.list.Remove(r);
}

void Spawn(RenderContext* ctx, BubbleFamilyState& s) {
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left;
  const std::int32_t n = std::int32_t(float(s.spawnRate) * ctx->soundLevel);
  std::int32_t count;
  if (n < 4096) {
    count = RandomDraw() % (4096 - n) < n / 2 ? 1 : 0;
  } else {
    count = n / 4096;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    ParticleRecord* r = s.list.Allocate();
    if (!r) return;
    r->bubble.x = (RandomDraw() % w + c.left) * 256;
    r->bubble.y = c.bottom * 256;
    r->bubble.radius = ((RandomDraw() % 16) * s.sizeScale) / 140 + 3;
    const std::uint32_t counter = ColourCounter(*ctx);
    r->colour = HueWheelColour(std::int32_t((counter * 64u) & 8191u));
    SetColourCounter(ctx, counter + 1u);
    r->update = &UpdateBubble;
    s.list.Append(r);
  }
}

void BubbleFrame(RenderContext* ctx, const BubbleArgs& args) {
  BubbleFamilyState& s = BubbleState();
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  if (ctx->firstFrame == 1) {
    s.list.Clear();
    ctx->frameCount = 0;
    s.rise = ((h + 256) * args.a1) / 512;
    s.sizeScale = (h * args.a2) / 256;
    s.spawnRate = (h * args.a3) / 256;
    s.drawMode = args.drawMode;
    std::uint32_t* texture = ctx->borrowBuffer(&ctx->workSlot[0]);
    ctx->workBuffer[0] = texture;
    // Without a texture the bubbles still move; they are just not drawn.
    if (texture) {
      if (s.drawMode == kGlass) {
        MakeBallTexture(texture, ctx->pitch, 0, 0, kTextureSize + 1, true);
      } else {
        MakeBallTexture(texture, ctx->pitch, 0, 0, kTextureSize, false);
      }
    }
  }
  std::uint32_t* texture = ctx->workBuffer[0];
  if (texture) ctx->keepBuffer(ctx->workSlot[0]);
  SmoothSoundLevel(ctx, 0.9, 1.0);
  AdvanceFrameCount(ctx);
  s.list.UpdateAll(ctx);
  Spawn(ctx, s);
  if (!texture) return;
  // The glass ball's two-pass scratch area lies below the texture's rows.
  std::uint32_t* scratch = texture + std::ptrdiff_t(kTextureSize) * ctx->pitch;
  std::uint32_t* origin = ctx->destination + std::ptrdiff_t(c.top) * ctx->pitch + c.left;
  s.list.DrawAll([&](const ParticleRecord& r) {
    const BubbleParticle& b = r.bubble;
    if (b.radius == 0) return;
    const std::int32_t cx = b.x / 256, cy = b.y / 256, r6 = (6 * b.radius) / 16;
    if (s.drawMode == kGlass) {
      DrawLensBallSpans(origin, scratch, ctx->pitch, cx, cy, 7 * r6, texture, kTextureSize,
                        r.colour, w, h);
    } else {
      DrawTexturedBallSpans(origin, ctx->pitch, cx, cy, 4 * r6, texture, kTextureSize, r.colour, w,
                            h);
    }
  });
}

}  // namespace

BubbleFamilyState& BubbleState() {
  static BubbleFamilyState state;
  return state;
}

void BubbleStart() {
  BubbleState().list.Clear();
}
void BubbleStop() {
  BubbleState().list.Release();
}

void Bubble(RenderContext* ctx) {
  BubbleFrame(ctx, {64, 128, 32, kGlass});
}
void MetalBubble(RenderContext* ctx) {
  BubbleFrame(ctx, {128, 128, 128, kMetal});
}

}  // namespace tarvelo::animations
