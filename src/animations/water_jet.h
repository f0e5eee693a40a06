#pragma once
#include <cstdint>

#include "animations/particles.h"

// WaterJet: 16 fountains along the bottom edge, one per band of the spectrum.
namespace tarvelo::animations {

inline constexpr int kFountains = 16;

struct WaterJetFamilyState {
  ParticleList list;
  std::int32_t gravity = 128;  // 1/128 pixel per frame, times the droplet's age
};
WaterJetFamilyState& WaterJetState();

}  // namespace tarvelo::animations
