/*
 * Checks how a block of samples becomes a loudness from 0 to 255, and how a run of loudness values
 * becomes beat flags. The beat tests share one detector, reached through Beats(), and a simulated
 * clock, so each result depends on the calls and clock steps before it. A beat needs the rise over
 * the envelope, times 0.01 and an age factor that grows since the last beat, to exceed the
 * threshold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline/clock.h"
#include "pipeline/sound_analysis.h"

namespace tarvelo {
namespace {

TEST(SoundLevel, Table) {
  struct Case {
    const char* what;
    int a, b;  // samples alternate a, b over the first 128
    int expected;
  };
  const Case cases[] = {
      {"silence", 0, 0, 0},
      {"full negative saturates", -128, -128, 255},
      {"+64 sums to 256 and caps", 64, 64, 255},
      {"alternating +31 and -31", 31, -31, 124},
      {"-1 counts as 1", -1, -1, 4},
      {"small", 3, 2, 10},  // 64*3 + 64*2 = 320 -> 10
  };
  for (const Case& c : cases) {
    std::int8_t w[2 * 576] = {};
    // The expected values equal the sum of the 128 magnitudes divided by 32: 128 * 31 / 32 = 124.
    for (int i = 0; i < 128; ++i) w[i] = std::int8_t(i % 2 ? c.b : c.a);
    EXPECT_EQ(SoundLevel(w), c.expected) << c.what;
  }
}

TEST(SoundLevel, OnlyFirst128SamplesOfChannelZeroCount) {
  std::int8_t w[2 * 576];
  std::memset(w, 0, sizeof(w));
  for (int i = 0; i < 128; ++i) w[i] = 10;
  const int base = SoundLevel(w);
  // -128 has the largest magnitude, so a single sample read too far would raise the sum.
  for (int i = 128; i < 2 * 576; ++i) w[i] = -128;
  EXPECT_EQ(SoundLevel(w), base);
  EXPECT_EQ(base, 40);
}

class BeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Beats() = BeatDetector{};
    // Installed by pointer, hence the reset in TearDown before the fixture's clock is destroyed.
    SetClock(&clock_);
  }
  void TearDown() override { SetClock(nullptr); }
  SimulatedClock clock_{5000, 20000, 0};
};

TEST_F(BeatTest, ThresholdIsStrict) {
  EXPECT_EQ(BeatFlag(0.3f, 30.0f), 0);
  // Both levels must be judged from the same starting state.
  Beats() = BeatDetector{};
  EXPECT_EQ(BeatFlag(0.3f, 31.0f), 1);
  EXPECT_EQ(Beats().lastBeatMs, 5000u);
}

TEST_F(BeatTest, NoBeatInTheSameMillisecondAsTheLastOne) {
  ASSERT_EQ(BeatFlag(0.3f, 40.0f), 1);
  // The clock has not moved, so the age is 0 and cancels even this rise of 215.
  EXPECT_EQ(BeatFlag(0.3f, 255.0f), 0);
}

TEST_F(BeatTest, ConstantLevelGivesNoFurtherBeats) {
  BeatFlag(0.3f, 100.0f);
  for (int i = 0; i < 200; ++i) {
    clock_.Advance();
    ASSERT_EQ(BeatFlag(0.3f, 100.0f), 0) << i;
    ASSERT_EQ(Beats().envelope, 100.0f);
  }
}

TEST_F(BeatTest, EnvelopeDecaysPerFrameAndRiseNeedsTime) {
  BeatFlag(0.3f, 200.0f);
  float expected = 200.0f;
  for (int n = 0; n < 10; ++n) {
    clock_.Advance();  // 20 ms per frame
    BeatFlag(0.3f, 0.0f);
    // Narrowed to float at each step, since the exact comparison needs identical rounding.
    expected = float(double(expected) * 0.95);
    ASSERT_EQ(Beats().envelope, expected) << n;
  }
  // 220 ms after the beat the age factor is 0.18333: a rise must exceed 0.3 / 0.18333 / 0.01.
  clock_.Advance();
  const double age = 240 * 0.00083333335;
  const double needed = 0.3 / age / 0.01;
  const float small = float(expected + needed - 2.0);
  EXPECT_EQ(BeatFlag(0.3f, small), 0);
}

TEST_F(BeatTest, LoudAfterLongSilenceBeats) {
  BeatFlag(0.3f, 200.0f);
  for (int n = 0; n < 100; ++n) {
    clock_.Advance();
    BeatFlag(0.3f, 0.0f);
  }
  clock_.Advance();
  // After 100 decays the envelope is near 200 * 0.95^100 = 1.2, leaving a rise of about 59.
  EXPECT_EQ(BeatFlag(0.3f, 60.0f), 1);
}

TEST_F(BeatTest, ClockWrapAroundStillCountsAge) {
  SimulatedClock wrapping(0xFFFFFF00u, 20000, 0);
  SetClock(&wrapping);
  Beats().lastBeatMs = 0xFFFFFE00u;  // 256 ms before the clock
  Beats().envelope = 0.0f;
  // age = 256 * 0.000833 = 0.2133; rise of 100 -> 0.2133 > 0.3? no.
  EXPECT_EQ(BeatFlag(0.3f, 100.0f), 0);
  // Restores the full rise of 100, so only the age differs: 768 ms gives 0.64, above 0.3.
  Beats().envelope = 0.0f;
  wrapping.AdvanceMs(0x200);  // wraps past zero, now 768 ms after the last beat
  EXPECT_EQ(BeatFlag(0.3f, 100.0f), 1);
}

}  // namespace
}  // namespace tarvelo
