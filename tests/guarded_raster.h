#pragma once
// A frame buffer laid inside a larger allocation whose extra rows before and after hold a
// sentinel, so a write that leaves the raster shows up in any build, not only under the
// sanitizer. Shared by the tests of the animations that clip to the raster.
#include <cstdint>
#include <vector>

#include "pipeline/frame_buffer.h"

namespace tarvelo::testing_support {

class GuardedRaster {
 public:
  static constexpr std::uint32_t kSentinel = 0xA5A5A5A5u;
  static constexpr std::size_t kPad = std::size_t(kPitch) * 64;

  GuardedRaster() : memory_(kRawPixels + 2 * kPad, kSentinel), frame_(memory_.data() + kPad) {
    frame_.Clear();
  }
  FrameBuffer& frame() { return frame_; }
  // True when the sentinel rows before and after the raster are untouched.
  bool OutsideUntouched() const {
    for (std::size_t i = 0; i < kPad; ++i)
      if (memory_[i] != kSentinel || memory_[kPad + kRawPixels + i] != kSentinel) return false;
    return true;
  }
  // True when the raster's outermost ring (which effects rely on staying black) is zero.
  bool OuterRingBlack() const {
    const std::uint32_t* raw = memory_.data() + kPad;
    for (int x = 0; x < kPitch; ++x)
      if (raw[x] != 0 || raw[std::size_t(kRawRows - 1) * kPitch + x] != 0) return false;
    for (int y = 0; y < kRawRows; ++y)
      if (raw[std::size_t(y) * kPitch] != 0 || raw[std::size_t(y) * kPitch + kPitch - 1] != 0)
        return false;
    return true;
  }

 private:
  std::vector<std::uint32_t> memory_;
  FrameBuffer frame_;
};

}  // namespace tarvelo::testing_support
