#include "pipeline/catalogue.h"

#include <cstring>

#include "animations/animations.h"
#include "animations/particles.h"
#include "effects/effects.h"
#include "pipeline/clock.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"

namespace tarvelo {
namespace {

RandomEntryState gRandom;

// An effect that is not built yet keeps the picture: the new frame is the previous one.
void KeepPicture(RenderContext* ctx) {
  const ClipRect& c = ctx->clip;
  for (int y = c.top; y < c.bottom; ++y) {
    std::memcpy(ctx->destination + y * ctx->pitch + c.left, ctx->source + y * ctx->pitch + c.left,
                std::size_t(c.right - c.left) * 4);
  }
}

}  // namespace

RandomEntryState& RandomEntries() { return gRandom; }

// An index outside the catalogue selects nothing: no animation, or the picture kept.
void DrawAnimation(int index, RenderContext* ctx) {
  if (index < 0 || index >= kAnimationCount) return;
  if (EntryFn f = kAnimationCatalogue[index].function) f(ctx);
}

void ApplyEffect(int index, RenderContext* ctx) {
  EntryFn f = index >= 0 && index < kEffectCount ? kEffectCatalogue[index].function : nullptr;
  if (f) {
    f(ctx);
  } else {
    KeepPicture(ctx);
  }
}

// A hand-edited settings file can hold any index; outside the catalogue there is no name.
const char* AnimationName(int index) {
  return index >= 0 && index < kAnimationCount ? kAnimationCatalogue[index].name : "";
}
const char* EffectName(int index) {
  return index >= 0 && index < kEffectCount ? kEffectCatalogue[index].name : "";
}
bool AnimationBuilt(int index) {
  return index >= 0 && index < kAnimationCount && kAnimationCatalogue[index].function;
}
bool EffectBuilt(int index) {
  return index >= 0 && index < kEffectCount && kEffectCatalogue[index].function;
}

int FindAnimation(const char* name) {
  for (int i = 0; i < kAnimationCount; ++i)
    if (std::strcmp(kAnimationCatalogue[i].name, name) == 0) return i;
  return -1;
}

int FindEffect(const char* name) {
  for (int i = 0; i < kEffectCount; ++i)
    if (std::strcmp(kEffectCatalogue[i].name, name) == 0) return i;
  return -1;
}

namespace animations {
void RandomAnimation(RenderContext* ctx) {
  const std::uint32_t elapsed = ClockNow() - gRandom.animationSwitchMs;
  if (elapsed > 12000 || gRandom.pickedAnimation < 0) {
    gRandom.animationSwitchMs = ClockNow();
    gRandom.pickedAnimation = RandomDraw() % (kAnimationCount - 1) + 1;
    ctx->firstFrame = 1;
  }
  DrawAnimation(gRandom.pickedAnimation, ctx);
}
}  // namespace animations

namespace effects {
void RandomEffect(RenderContext* ctx) {
  const std::uint32_t elapsed = ClockNow() - gRandom.effectSwitchMs;
  if (elapsed > 17500 || gRandom.pickedEffect < 0) {
    gRandom.effectSwitchMs = ClockNow();
    gRandom.pickedEffect = RandomDraw() % (kEffectCount - 2) + 2;
    ctx->firstFrame = 1;
  }
  ApplyEffect(gRandom.pickedEffect, ctx);
}
}  // namespace effects

// Start and stop hooks of the families that keep particle lists, in their fixed order.
namespace a = animations;
const FamilyHooks kFamilyHooks[kFamilyHookCount] = {
    {"Snow", &a::SnowStart, &a::SnowStop},       {"Rain", &a::RainStart, &a::RainStop},
    {"Bubble", &a::BubbleStart, &a::BubbleStop}, {"FireWork", &a::FireWorkStart, &a::FireWorkStop},
    {"Space", &a::SpaceStart, &a::SpaceStop},    {"WaterJet", &a::WaterJetStart, &a::WaterJetStop},
};

void StartFamilies() {
  for (const FamilyHooks& h : kFamilyHooks)
    if (h.start) h.start();
}

void StopFamilies() {
  for (const FamilyHooks& h : kFamilyHooks)
    if (h.stop) h.stop();
}

}  // namespace tarvelo
