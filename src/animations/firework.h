#pragma once
#include <cstdint>

#include "animations/particles.h"

// Bursts of sparks fired on beats: flat and fading (FireWork) or a spherical shell in a
// slowly turning 3D scene (FireWork3D). Both share one list and one set of motion constants.
namespace tarvelo::animations {

struct FireWorkFamilyState {
  ParticleList list;
  // Motion constants, each 128: gravity, drag, speed, count and lifetime factors.
  std::int32_t gravity = 128, drag = 128, speedFactor = 128, countFactor = 128,
               lifetimeFactor = 128;
};
FireWorkFamilyState& FireWorkState();

}  // namespace tarvelo::animations
