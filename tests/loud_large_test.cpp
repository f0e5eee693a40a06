// The lasers, the eye and the plasma meshes at the largest picture with loud music for
// several hundred frames: the geometry these entries reach there (rays past the 16-bit
// range, mesh corners thrown far out by the near clamp) must stay inside the picture, and
// under the sanitizer build inside every buffer.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int kFps = 50;
constexpr int kFrames = 320;

// The demo track driven four times harder and clipped: a loudness near the top of its range
// with the kick's beats still in it.
const std::vector<SoundFrame>& LoudSound() {
  static const std::vector<SoundFrame> frames = [] {
    AudioClip clip = DemoClip();
    for (std::int16_t& s : clip.samples) s = std::int16_t(std::clamp(s * 4, -32768, 32767));
    return SoundFramesAt(clip, 4400, kFps, kFrames);
  }();
  return frames;
}

class LoudLargeRun : public ::testing::TestWithParam<const char*> {};

TEST_P(LoudLargeRun, StaysInThePictureAndKeepsMoving) {
  const int animation = FindAnimation(GetParam());
  ASSERT_GE(animation, 0);
  ASSERT_TRUE(AnimationBuilt(animation));
  SimulatedClock clock(100000, 1000000 / kFps, 4321);
  SetClock(&clock);
  auto renderer = std::make_unique<OfflineRenderer>(1024, 768, animation, FindEffect("Black"));
  int shown = 0, changed = 0;
  std::vector<std::uint32_t> previous(std::size_t(1024) * 768, 0);
  for (const SoundFrame& s : LoudSound()) {
    renderer->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
    const FrameBuffer& f = renderer->frame();
    int lit = 0, moved = 0;
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x) {
        const std::uint32_t p = f.at(x, y);
        lit += p != 0;
        std::uint32_t& q = previous[std::size_t(y) * 1024 + x];
        moved += p != q;
        q = p;
      }
    shown += lit > 200;
    changed += moved > 0;
    // The guard margin around the picture is never written.
    for (int x = -8; x < 1032; ++x) {
      ASSERT_EQ(f.at(x, -1), 0u);
      ASSERT_EQ(f.at(x, 768), 0u);
    }
    for (int y = 0; y < 768; ++y) {
      ASSERT_EQ(f.at(-1, y), 0u);
      ASSERT_EQ(f.at(1024, y), 0u);
    }
  }
  EXPECT_GT(shown, kFrames * 3 / 4) << "mostly something on screen";
  EXPECT_GT(changed, kFrames * 9 / 10) << "not frozen";
  renderer.reset();
  SetClock(nullptr);
}

INSTANTIATE_TEST_SUITE_P(TexturedMeshesLasersEye, LoudLargeRun,
                         ::testing::Values("Laser0", "Laser1", "Laser2", "Eye", "Plasma_3D",
                                           "Plasma_3D_Flag", "Plasma_3D_Mountain",
                                           "Plasma_3D_Ball_Mountain"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarvelo
