// Every catalogue entry, over and under a few partners, at the smallest, an odd and the
// largest picture size, long enough to pass first-frame set-up and several beats of the
// demo track. Under the sanitizer build this is the net for any out-of-bounds access.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/audio_source.h"
#include "common/sound_data.h"
#include "common/text_freetype.h"
#include "draw/text_renderer.h"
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

// The entries that draw type go through the system's fonts, as they do in the app.
class TextRendererEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { SetTextRenderer(&renderer_); }
  void TearDown() override { SetTextRenderer(nullptr); }

 private:
  FreeTypeTextRenderer renderer_;
};
const ::testing::Environment* const kText =
    ::testing::AddGlobalTestEnvironment(new TextRendererEnvironment);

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
constexpr int kSizeCount = 3;

// Partners: a plain black background, a filter that keeps history and a warp.
const char* const kPartnerEffects[] = {"Black", "Blur", "SmartEffect"};
const char* const kPartnerAnimations[] = {"Dot", "Basic_Spectrum", "Spectrum3DFlatSurface"};
constexpr int kPartnerCount = 3;

// Each entry meets every partner once over the three sizes, and the partner at each size
// rotates from entry to entry, so every size sees every partner across the catalogue
// without running all nine combinations for every entry.
int PartnerAt(int entry, int size) {
  return (entry + size) % kPartnerCount;
}

class AnimationSweep : public ::testing::TestWithParam<int> {};
class EffectSweep : public ::testing::TestWithParam<int> {};

TEST_P(AnimationSweep, OverPartnerEffects) {
  const int a = GetParam();
  for (int s = 0; s < kSizeCount; ++s) {
    const int effect = FindEffect(kPartnerEffects[PartnerAt(a, s)]);
    ASSERT_GE(effect, 0);
    RunPair(a, effect, kSizes[s].width, kSizes[s].height);
  }
}

TEST_P(EffectSweep, UnderPartnerAnimations) {
  const int e = GetParam();
  for (int s = 0; s < kSizeCount; ++s) {
    const int animation = FindAnimation(kPartnerAnimations[PartnerAt(e, s)]);
    ASSERT_GE(animation, 0);
    RunPair(animation, e, kSizes[s].width, kSizes[s].height);
  }
}

TEST(SweepPlan, EveryEntryMeetsEveryPartnerAndEverySizeSeesEveryPartner) {
  for (int entry = 0; entry < kAnimationCount; ++entry) {
    bool met[kPartnerCount] = {};
    for (int s = 0; s < kSizeCount; ++s) met[PartnerAt(entry, s)] = true;
    for (bool m : met) EXPECT_TRUE(m) << "entry " << entry;
  }
  for (int s = 0; s < kSizeCount; ++s) {
    bool seen[kPartnerCount] = {};
    for (int entry = 0; entry < kPartnerCount; ++entry) seen[PartnerAt(entry, s)] = true;
    for (bool m : seen) EXPECT_TRUE(m) << "size " << s;
  }
}

std::string EntryName(const char* name, int index) {
  std::string n = std::to_string(index) + "_";
  for (const char* c = name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, AnimationSweep, ::testing::Range(0, kAnimationCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return EntryName(AnimationName(info.param), info.param);
                         });
INSTANTIATE_TEST_SUITE_P(Catalogue, EffectSweep, ::testing::Range(0, kEffectCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return EntryName(EffectName(info.param), info.param);
                         });

}  // namespace
}  // namespace tarvelo
