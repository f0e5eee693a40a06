#pragma once
#include <cstdint>

// State of the plain spectrum bars. It lives as long as the library; firstFrame leaves it
// alone, so the colouring only moves on beats.
namespace tarvelo::animations {

struct BasicSpectrumState {
  std::int32_t colourStep = 0;  // 0 .. 5, one step per beat
};
BasicSpectrumState& BasicSpectrumShared();

}  // namespace tarvelo::animations
