#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Lightning bolts struck on beats: a table of 16 branching paths of 128 points each, drawn as
// white lines whose width follows a peak of the sound level.
namespace tarvelo::animations {

inline constexpr int kBoltSlots = 16;
inline constexpr int kBoltPoints = 128;

struct Bolt {
  std::int32_t active;
  std::int16_t startX;
  std::int16_t pointCount;
  std::int32_t x[kBoltPoints], y[kBoltPoints];  // y counts upward, the top edge at height
  std::int16_t brightness[kBoltPoints];         // 1024 at the root
  std::int16_t parent[kBoltPoints];             // point 0 is its own parent
  std::int16_t children[kBoltPoints];           // 1, or 2 at a fork
  std::uint16_t age;
  std::uint16_t lifetime;
};

// Lives as long as the library: the peak, the active count and the flicker flag carry over
// from one selection to the next; only the slots are emptied on a first frame.
struct LightningFamilyState {
  Bolt bolts[kBoltSlots] = {};
  std::int32_t activeCount = 0;
  double peak = 0.0;
  std::int32_t flicker = 0;
};
LightningFamilyState& LightningState();

// Builds a whole new path for the bolt from its start point down, `height` being the top
// edge's y. Exactly as many draws as the branching needs.
void GrowBolt(Bolt* bolt, std::int32_t height);
// Moves every point of the path anew from its parent, keeping the branching and brightness.
void RejitterBolt(Bolt* bolt);

}  // namespace tarvelo::animations
