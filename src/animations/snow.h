#pragma once
#include <cstdint>

#include "animations/particles.h"

// Snow and Snow_Small: flakes of three depths drifting down in slow wind-like waves while the
// music is above a quiet threshold.
namespace tarvelo::animations {

// Soft disc masks for every flake size a picture up to 1024 x 768 can need.
inline constexpr int kMaxFlakeSize = 20;
inline constexpr int kFlakeMaskBytes =
    kMaxFlakeSize * (kMaxFlakeSize + 1) * (2 * kMaxFlakeSize + 1) / 6;

struct SnowFamilyState {
  ParticleList list;
  std::int32_t fall = 0;  // speed scale
  std::int32_t wind = 0;  // sway strength
  std::int32_t size = 0;  // disc size scale
  // The s x s mask starts after the masks of sizes 1 .. s - 1.
  std::uint8_t masks[kFlakeMaskBytes] = {};
};
SnowFamilyState& SnowState();

// Fills the masks: for size s, centre c = s / 2 between pixel centres and peak
// 255 - 4 (s - 1), alpha = trunc(max(0, peak - d² peak / c²)) at distance d from the centre.
void BuildFlakeMasks(std::uint8_t* masks);
// First byte of the s x s mask.
inline int FlakeMaskOffset(int s) {
  return (s - 1) * s * (2 * s - 1) / 6;
}

// Blends an s x s soft white disc with its top-left pixel at (x - (s - 1) / 2,
// y - (s - 1) / 2): each pixel moves toward white by the mask's alpha. Unclipped;
// 1 <= s <= kMaxFlakeSize.
void DrawSnowFlake(std::uint32_t* buffer, std::int32_t x, std::int32_t y, std::int32_t pitch,
                   std::int32_t s);
// The same blend one pixel at a time, the reference the vector path is held to.
void DrawSnowFlakePlain(std::uint32_t* buffer, std::int32_t x, std::int32_t y, std::int32_t pitch,
                        std::int32_t s);

}  // namespace tarvelo::animations
