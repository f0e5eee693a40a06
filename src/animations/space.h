#pragma once
#include <cstdint>

#include "animations/particles.h"

// Space: a star field flying toward the viewer, each star one small additive glow sprite.
namespace tarvelo::animations {

inline constexpr int kStarSprite = 32;

struct SpaceFamilyState {
  ParticleList list;
  std::uint32_t sprite[kStarSprite * kStarSprite] = {};  // a faint orange glow, made at start
};
SpaceFamilyState& SpaceState();

}  // namespace tarvelo::animations
