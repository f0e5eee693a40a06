#pragma once
#include <cstdint>

#include "animations/particles.h"

// Bubbles rising from the bottom edge: glass bubbles that refract the picture (Bubble) or
// opaque shaded balls (MetalBubble). One list and one set of parameters for both.
namespace tarvelo::animations {

struct BubbleFamilyState {
  ParticleList list;
  std::int32_t rise = 0;       // 1/256 pixel per frame and pixel of radius
  std::int32_t sizeScale = 0;  // radius scale
  std::int32_t spawnRate = 0;  // bubbles per frame and level, in 1/4096
  std::int32_t drawMode = 2;   // 2 glass, 3 metal
};
BubbleFamilyState& BubbleState();

}  // namespace tarvelo::animations
