#pragma once
#include <cstdint>

// State of the filter effects that lives outside the render context. The entry functions
// themselves are declared with every other effect in effects/effects.h.
namespace tarvelo::effects {

// Shift's sway keeps running from library load to unload, also while another effect is
// selected, so it lives here rather than in the context's work fields.
struct FilterState {
  std::int32_t shiftFrame = 0;  // frame counter n
  float shiftLevel = 0.0f;      // peak-holding level envelope L
};

extern FilterState gFilterState;

// Table sizes of the two effects that diffuse through random offsets.
inline constexpr int kFoggyTableSize = 32768;
inline constexpr int kSmokeTableSize = 4096;

// Work word of the effect context that holds ColorFadeOut's tint phase (0 to 5).
inline constexpr int kColorFadePhaseWord = 2;

}  // namespace tarvelo::effects
