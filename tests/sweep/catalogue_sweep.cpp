// Every catalogue entry, over and under a few partners, at the smallest, an odd and the
// largest picture size, long enough to pass first-frame set-up and several beats of the
// demo track. Under the sanitizer build this is the net for any out-of-bounds access.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/audio_source.h"
#include "common/sound_data.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"

namespace tarvelo {
namespace {

constexpr int kFrames = 36;
constexpr int kFps = 50;
// Start where the kick drum has come in, so the run sees beats.
constexpr double kStartSeconds = 4.4;

const std::vector<SoundFrame>& Sound() {
  static const std::vector<SoundFrame> frames =
      SoundFramesAt(DemoClip(), std::uint64_t(kStartSeconds * 1000), kFps, kFrames);
  return frames;
}

void RunPair(int animation, int effect, int width, int height) {
  SCOPED_TRACE(std::string("animation ") + AnimationName(animation) + ", effect " +
               EffectName(effect) + ", " + std::to_string(width) + "x" + std::to_string(height));
  SimulatedClock clock(100000, 1000000 / kFps, 1234);
  SetClock(&clock);
  auto renderer = std::make_unique<OfflineRenderer>(width, height, animation, effect);
  for (const SoundFrame& s : Sound()) {
    renderer->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
  }
  // Nothing may be written into the guard margin's outer ring, which no entry may touch.
  const FrameBuffer& f = renderer->frame();
  for (int x = -8; x < kPitch - 8; ++x) {
    ASSERT_EQ(f.at(x, -8), 0u) << "top guard row written at x=" << x;
    ASSERT_EQ(f.at(x, kRawRows - 9), 0u) << "bottom guard row written at x=" << x;
  }
  renderer.reset();
  SetClock(nullptr);
}

struct Size {
  int width, height;
};
const Size kSizes[] = {{200, 150}, {641, 479}, {1024, 768}};

// Partners: a plain black background, a filter that keeps history and a warp.
const char* const kPartnerEffects[] = {"Black", "Blur", "SmartEffect"};
const char* const kPartnerAnimations[] = {"Dot", "Basic_Spectrum", "Spectrum3DFlatSurface"};

class AnimationSweep : public ::testing::TestWithParam<std::tuple<int, int>> {};
class EffectSweep : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(AnimationSweep, EveryAnimationOverEffect) {
  const Size size = kSizes[std::get<0>(GetParam())];
  const int effect = FindEffect(kPartnerEffects[std::get<1>(GetParam())]);
  ASSERT_GE(effect, 0);
  for (int a = 0; a < kAnimationCount; ++a) RunPair(a, effect, size.width, size.height);
}

TEST_P(EffectSweep, EveryEffectUnderAnimation) {
  const Size size = kSizes[std::get<0>(GetParam())];
  const int animation = FindAnimation(kPartnerAnimations[std::get<1>(GetParam())]);
  ASSERT_GE(animation, 0);
  for (int e = 0; e < kEffectCount; ++e) RunPair(animation, e, size.width, size.height);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  const Size s = kSizes[std::get<0>(info.param)];
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "_" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnimationSweep,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 3)), Name);
INSTANTIATE_TEST_SUITE_P(Sizes, EffectSweep,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 3)), Name);

}  // namespace
}  // namespace tarvelo
