#pragma once
#include <cstdint>

#include "animations/particles.h"

// Rain: drops falling from the top edge as short translucent streaks, all along one
// direction that swings slowly like wind.
namespace tarvelo::animations {

struct RainFamilyState {
  ParticleList list;
  std::int32_t fall = 128;  // speed scale, 128 at a height of 480
  std::int32_t wind = 128;  // how fast the direction swings
};
RainFamilyState& RainState();

}  // namespace tarvelo::animations
