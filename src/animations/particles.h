#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// The machinery the particle families share: a doubly linked list of particle records per
// family, each record moved by its own update routine, the sound-level smoother, the random
// helpers and the hue wheel. Every frame a family smooths the level, updates all its
// particles, spawns new ones and draws them all, in that order.
namespace tarvelo::animations {

struct ParticleRecord;
using ParticleUpdateFn = void (*)(RenderContext* ctx, ParticleRecord* record);

// Family fields, one layout per family; positions and velocities are each family's own
// fixed-point units.
struct BubbleParticle {
  std::int32_t x, y;  // 1/256 pixel
  std::int32_t radius;
};
struct SparkParticle {
  std::int32_t x, y, z;     // 1/128 pixel
  std::int32_t vx, vy, vz;  // 1/32768 of a position unit per frame
  std::int32_t x0, y0, z0;  // launch point
  std::int32_t age, lifetime;
};
struct DropParticle {
  std::int32_t x, y, speed, px, py;  // whole pixels
};
struct FlakeParticle {
  std::int32_t kind, x, y, speed;  // kind 0 far, 1 middle, 2 near
};
struct StarParticle {
  std::int32_t x, y;    // 1/64 pixel
  std::int32_t vx, vy;  // 1/1024 pixel per frame
  std::int32_t age;
};
struct DropletParticle {
  std::int32_t x, y;    // 1/128 pixel
  std::int32_t vx, vy;  // 1/128 pixel per frame
  std::int32_t age;
};

struct ParticleRecord {
  ParticleRecord* next;
  ParticleRecord* prev;
  std::uint32_t colour;
  union {
    BubbleParticle bubble;
    SparkParticle spark;
    DropParticle drop;
    FlakeParticle flake;
    StarParticle star;
    DropletParticle droplet;
  };
  ParticleUpdateFn update;
};

// A family's particles in spawn order. Removed records go to a free store that later spawns
// reuse, so a family that spawns and retires thousands of particles a frame stops touching
// the heap once it has reached its working size; the list order, and with it every pixel and
// random draw, is the same as with one heap block per particle.
class ParticleList {
 public:
  ParticleList() = default;
  ParticleList(const ParticleList&) = delete;
  ParticleList& operator=(const ParticleList&) = delete;
  ~ParticleList() { Release(); }

  ParticleRecord* head() const { return head_; }
  ParticleRecord* tail() const { return tail_; }
  std::int32_t size() const { return count_; }

  // A fresh, unlinked, zeroed record, or null when none can be had.
  ParticleRecord* Allocate();
  void Append(ParticleRecord* record);
  // Unlinks the record and retires it.
  void Remove(ParticleRecord* record);
  // Retires every record; the list is empty afterwards.
  void Clear();
  // Clear, and give all storage back to the heap.
  void Release();

  // Calls each record's update with the record, reading its successor first, so an update
  // may remove its own record.
  void UpdateAll(RenderContext* ctx);
  template <typename Draw>
  void DrawAll(Draw&& draw) const {
    for (const ParticleRecord* r = head_; r; r = r->next) draw(*r);
  }

 private:
  struct Block;
  ParticleRecord* head_ = nullptr;
  ParticleRecord* tail_ = nullptr;
  std::int32_t count_ = 0;
  ParticleRecord* free_ = nullptr;  // retired records, linked through next
  Block* blocks_ = nullptr;
};

// Test seam: while set, a record that would need new storage is refused when this returns
// false.
using ParticleAllocHook = bool (*)();
void SetParticleAllocHook(ParticleAllocHook hook);

// Replaces the context's sound level by a level that follows every rise at once and decays
// by `fall` per frame after a peak; the level is kept in smoothLevel, shared by every family.
void SmoothSoundLevel(RenderContext* ctx, double fall, double rise);

// g % (hi - lo) + lo for the next draw g: a value in lo .. hi - 1. hi > lo.
std::int32_t RandomRange(std::int32_t lo, std::int32_t hi);

// A colour of medium saturation on a wheel of 8192 steps: red follows the cosine, green the
// sine and blue the negated cosine, each around 128.
std::uint32_t HueWheelColour(std::int32_t index);

// The colour counter the hue-turning families share (work word 14). It is never reset and
// holds whatever the previous entry left, so it is read as an unsigned value and wraps.
inline constexpr int kColourCounterWord = 14;
inline std::uint32_t ColourCounter(const RenderContext& ctx) {
  return std::uint32_t(ctx.work[kColourCounterWord].i);
}
inline void SetColourCounter(RenderContext* ctx, std::uint32_t value) {
  ctx->work[kColourCounterWord].i = std::int32_t(value);
}
inline void AdvanceFrameCount(RenderContext* ctx) {
  ctx->frameCount = std::int32_t(std::uint32_t(ctx->frameCount) + 1u);
}

// A five-pixel plus of added light, every add saturating per channel. The middle row builds
// from left to right: the centre becomes the new left pixel plus `middle`, the right pixel
// the new centre plus `side`, so the row brightens toward the right. No clipping.
void AddSparkPlus(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                  std::uint32_t side, std::uint32_t middle);

// Start-up and shut-down hooks of the list-based families: start empties the family's list
// and builds its one-off images, stop gives every particle back.
void SnowStart();
void SnowStop();
void RainStart();
void RainStop();
void BubbleStart();
void BubbleStop();
void FireWorkStart();
void FireWorkStop();
void SpaceStart();
void SpaceStop();
void WaterJetStart();
void WaterJetStop();

}  // namespace tarvelo::animations
