#include "animations/waves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

TEST(WaveColour, DriftsBetween55And255WithTheChannelsOutOfStep) {
  struct Case {
    int t, r, g, b;
  };
  const Case cases[] = {{0, 155, 55, 255}, {100, 250, 215, 114}, {1000, 171, 253, 202}};
  for (const Case& c : cases) {
    const WaveRgb v = WaveColour(c.t);
    EXPECT_EQ(v.red, c.r) << c.t;
    EXPECT_EQ(v.green, c.g) << c.t;
    EXPECT_EQ(v.blue, c.b) << c.t;
  }
  for (int t = 0; t < 20000; t += 7) {
    const WaveRgb v = WaveColour(t);
    for (int ch : {v.red, v.green, v.blue}) {
      ASSERT_GE(ch, 55) << t;
      ASSERT_LE(ch, 255) << t;
    }
  }
}

// --- DrawProfileLine -----------------------------------------------------------------------

class ProfileLine : public ::testing::Test {
 protected:
  FrameBuffer frame;
  const ClipRect clip{0, 0, 100, 80};
};

TEST_F(ProfileLine, AWidthOfOneIsAWhiteCoreBetweenBlackSides) {
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) frame.at(x, y) = 0x777777;
  DrawProfileLine(frame.origin(), clip, kPitch, 50, 10, 50, 30, Rgb(100, 200, 50), 1);
  for (int y = 10; y <= 30; ++y) {
    EXPECT_EQ(frame.at(50, y), 0xFFFFFFu) << y;
    EXPECT_EQ(frame.at(49, y), 0u) << y;
    EXPECT_EQ(frame.at(51, y), 0u) << y;
    EXPECT_EQ(frame.at(48, y), 0x777777u) << y;
  }
  EXPECT_EQ(frame.at(50, 9), 0x777777u);
  EXPECT_EQ(frame.at(50, 31), 0x777777u);
}

TEST_F(ProfileLine, FadesFromWhiteThroughTheColourToBlackAcrossTheMinorAxis) {
  // w = 3, n = 4: step 512, half 2. P1 = 255 - (255 - c) / 2, P2 = c / 2, P3 = 0.
  const std::uint32_t p[4] = {0xFFFFFF, Rgb(178, 228, 153), Rgb(50, 100, 25), 0};
  DrawProfileLine(frame.origin(), clip, kPitch, 20, 40, 60, 44, Rgb(100, 200, 50), 3);  // flat
  DrawProfileLine(frame.origin(), clip, kPitch, 80, 5, 83, 70, Rgb(100, 200, 50), 3);   // steep
  for (int k = 0; k <= 3; ++k) {
    EXPECT_EQ(frame.at(20, 40 - k), p[k]) << k;
    EXPECT_EQ(frame.at(20, 40 + k), p[k]) << k;
    EXPECT_EQ(frame.at(60, 44 - k), p[k]) << k;
    EXPECT_EQ(frame.at(80 - k, 5), p[k]) << k;
    EXPECT_EQ(frame.at(83 + k, 70), p[k]) << k;
  }
  // Every column of the flat line and every row of the steep one has its white core, moving
  // by at most one pixel from the last.
  int last = 40;
  for (int x = 20; x <= 60; ++x) {
    int found = -1;
    for (int y = 36; y <= 48; ++y)
      if (frame.at(x, y) == 0xFFFFFFu) found = y;
    ASSERT_GE(found, 0) << x;
    EXPECT_LE(std::abs(found - last), 1) << x;
    last = found;
  }
  EXPECT_EQ(last, 44);
}

TEST_F(ProfileLine, StartsOutsideTheClipDrawNothingAndSidesStayInside) {
  DrawProfileLine(frame.origin(), clip, kPitch, 10, -1, 12, 30, 0xFFFFFF, 2);   // steep, y0 out
  DrawProfileLine(frame.origin(), clip, kPitch, 100, 20, 60, 22, 0xFFFFFF, 2);  // flat, x0 out
  for (int y = -kGuard; y < 100; ++y)
    for (int x = -kGuard; x < 120; ++x) ASSERT_EQ(frame.at(x, y), 0u) << x << "," << y;
  // A steep line one pixel from the left edge: a pair of side pixels is drawn only when both
  // fit (k = 1), so the pairs that would cross the edge (k = 2, 3) are left out on both sides.
  DrawProfileLine(frame.origin(), clip, kPitch, 1, 10, 1, 20, 0x808080, 3);
  for (int y = 10; y <= 20; ++y) {
    EXPECT_EQ(frame.at(1, y), 0xFFFFFFu);
    EXPECT_EQ(frame.at(0, y), 0xC0C0C0u);
    EXPECT_EQ(frame.at(2, y), 0xC0C0C0u);
    EXPECT_EQ(frame.at(3, y), 0u);
    EXPECT_EQ(frame.at(-1, y), 0u);
  }
}

// --- The six entries -----------------------------------------------------------------------

class WavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(31337);
    WaveState() = WaveFamilyState{};
  }
  void Prepare(int w, int h, int level, int beat = 0) {
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    ctx.waveform = wave.data();
  }
  void SetWave(int value) { std::fill(wave.begin(), wave.begin() + 576, std::int8_t(value)); }
  int Lit(int w, int h) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += frame.at(x, y) != 0;
    return n;
  }
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::int8_t> wave = std::vector<std::int8_t>(2 * 576, 0);
};

TEST_F(WavesTest, AFlatWaveIsADottedLineForWaveDotAndNothingForWaveSurface) {
  Prepare(640, 480, 100);
  WaveDot(&ctx);
  const WaveRgb c = WaveColour(1);
  for (int x = 0; x < 640; ++x) ASSERT_EQ(frame.at(x, 240), Rgb(c.red, c.green, c.blue)) << x;
  EXPECT_EQ(Lit(640, 480), 640);
  frame.Clear();
  WaveSurface(&ctx);
  EXPECT_EQ(Lit(640, 480), 0);
  EXPECT_EQ(WaveState().surfaceCounter, 1);
}

TEST_F(WavesTest, WaveSurfaceRaisesBarsFromTheCentreLineWhiteAtTheirFoot) {
  // Sample 127 at 640 x 480: tip 240 - trunc(127 * 480 / 1024) = 181, so rows 181..239.
  SetWave(127);
  Prepare(640, 480, 100);
  WaveState().surfaceCounter = 99;
  WaveSurface(&ctx);
  const WaveRgb c = WaveColour(100);  // (250, 215, 114); drawn with red and blue exchanged
  for (int x : {0, 1, 320, 639}) {
    EXPECT_EQ(frame.at(x, 180), 0u) << x;
    EXPECT_EQ(frame.at(x, 181), Rgb(c.blue, c.green, c.red)) << x;
    EXPECT_EQ(frame.at(x, 240), 0u) << x;
    // Foot: c - (c - 255) * 58 / 59 per channel, just short of white.
    const auto foot = [](int v) { return v + (v - 255) * (239 - 181) / (181 - 240); };
    EXPECT_EQ(frame.at(x, 239), Rgb(foot(c.blue), foot(c.green), foot(c.red))) << x;
  }
  EXPECT_EQ(Lit(640, 480), 640 * 59);
  // Negative samples hang below the line: tip 240 + trunc(128 * 480 / 1024) = 300.
  SetWave(-128);
  frame.Clear();
  WaveSurface(&ctx);
  EXPECT_EQ(Lit(640, 480), 640 * 60);
  EXPECT_NE(frame.at(10, 240), 0u);
  EXPECT_NE(frame.at(10, 299), 0u);
  EXPECT_EQ(frame.at(10, 300), 0u);
}

TEST_F(WavesTest, BeatFramesDrawOnlyTheWhiteLineAndStillAdvanceTheColour) {
  struct Case {
    const char* name;
    EntryFn entry;
    std::int32_t WaveFamilyState::*counter;
  };
  const Case cases[] = {{"WaveDot", &WaveDot, &WaveFamilyState::dotCounter},
                        {"WaveDot2", &WaveDot2, &WaveFamilyState::dot2Counter},
                        {"WaveSurface", &WaveSurface, &WaveFamilyState::surfaceCounter}};
  for (const Case& c : cases) {
    frame.Clear();
    Prepare(640, 480, 255, 1);
    const std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(WaveState().*c.counter, 1) << c.name;
    EXPECT_EQ(Rng().state, before) << c.name;
    // A flat wave: a white line five pixels thick through the centre line, nothing else.
    int white = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t p = frame.at(x, y);
        if (p == 0) continue;
        ASSERT_LE(std::abs(y - 240), 3) << c.name << " " << x << "," << y;
        white += p == 0xFFFFFFu;
      }
    }
    EXPECT_GT(white, 600 * 4) << c.name;
  }
}

TEST_F(WavesTest, WaveDot2ScattersPlusesOnlyFromLevel32) {
  SetWave(40);
  Prepare(640, 480, 31);
  std::uint32_t before = Rng().state;
  WaveDot2(&ctx);
  EXPECT_EQ(Rng().state, before);
  EXPECT_EQ(Lit(640, 480), 0);
  // Level 255: seven clusters a column, two averages of four draws each.
  Prepare(640, 480, 255);
  before = Rng().state;
  WaveDot2(&ctx);
  EXPECT_EQ(Rng().state, StateAfter(before, 640L * 7 * 8));
  // All near the curve: y = 240 - ((40 * 256 * 96 * 2) >> 15) = 180, spread 8 and the arm.
  int lit = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (frame.at(x, y) != 0) {
        ++lit;
        ASSERT_LE(std::abs(y - 180), 9) << x << "," << y;
      }
  EXPECT_GT(lit, 640 * 4);
}

TEST_F(WavesTest, TurningCountersStepTwiceForWaveLineAndOnceForTheRainbowsAndWrap) {
  Prepare(640, 480, 100);
  WaveLine(&ctx);
  EXPECT_EQ(WaveState().lineColumn, 2);
  EXPECT_EQ(WaveState().lineAngle, 400);
  WaveRainbow(&ctx);
  WaveRainbowAdd(&ctx);
  EXPECT_EQ(WaveState().rainbowColumn, 2);
  EXPECT_EQ(WaveState().rainbowAngle, 800);
  WaveState().lineColumn = 639;
  WaveLine(&ctx);  // 640 wraps to 0, then one more step after the chain
  EXPECT_EQ(WaveState().lineColumn, 1);
  WaveState().rainbowAngle = 65400;
  WaveRainbow(&ctx);
  EXPECT_EQ(WaveState().rainbowAngle, 264);
}

TEST_F(WavesTest, AFlatWaveTurnsAsAStraightLineThroughTheCentre) {
  for (const EntryFn entry : {&WaveRainbow, &WaveRainbowAdd, &WaveLine}) {
    WaveState() = WaveFamilyState{};
    for (int turns = 1; turns <= 40; turns += 13) {
      frame.Clear();
      Prepare(640, 480, 100);
      WaveState().lineAngle = WaveState().rainbowAngle = std::uint16_t((turns - 1) * 400);
      entry(&ctx);
      // Base point (dx, 0) turns to (dx cos a, -dx sin a).
      const double a = turns * 400 * 2 * M_PI / 65536;
      int lit = 0;
      for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
          if (frame.at(x, y) == 0) continue;
          ++lit;
          const double dx = x - 320, dy = y - 240;
          ASSERT_LE(std::abs(dx * std::sin(a) + dy * std::cos(a)), 4.0)
              << turns << " " << x << "," << y;
        }
      }
      EXPECT_GT(lit, 400) << turns;
    }
  }
}

TEST_F(WavesTest, TheRainbowIsAddedByOneAndDrawnOverByTheOther) {
  SetWave(0);
  for (const bool add : {false, true}) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) frame.at(x, y) = 0x606060;
    WaveState() = WaveFamilyState{};
    Prepare(640, 480, 100);
    (add ? WaveRainbowAdd : WaveRainbow)(&ctx);
    int darker = 0, changed = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t p = frame.at(x, y);
        if (p == 0x606060) continue;
        ++changed;
        darker += ((p >> 16) & 255) < 0x60 || ((p >> 8) & 255) < 0x60 || (p & 255) < 0x60;
      }
    }
    EXPECT_GT(changed, 400);
    if (add) {
      EXPECT_EQ(darker, 0);
    } else {
      EXPECT_GT(darker, 50);
    }
  }
}

// The turning family reads about 100 * D / W samples; at the tallest picture allowed (200 x
// 768) that is the furthest any reading goes. Nothing past channel 0 may be read: the second
// channel's bytes change nothing, and under the sanitizer a channel-0-only array is enough.
TEST_F(WavesTest, SamplesStayInChannelZeroAtTheTallestPicture) {
  const EntryFn entries[] = {&WaveDot,  &WaveDot2,    &WaveSurface,
                             &WaveLine, &WaveRainbow, &WaveRainbowAdd};
  for (int i = 0; i < 576; ++i) wave[i] = std::int8_t((i * 37) % 200 - 100);
  for (const EntryFn entry : entries) {
    std::vector<std::uint32_t> pictures[2];
    for (int run = 0; run < 2; ++run) {
      std::fill(wave.begin() + 576, wave.end(), std::int8_t(run == 0 ? 0 : 127));
      WaveState() = WaveFamilyState{};
      SeedRandom(5);
      frame.Clear();
      Prepare(200, 768, 200);
      entry(&ctx);
      for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 200; ++x) pictures[run].push_back(frame.at(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // Channel 0 alone, in an array of exactly its size.
    std::vector<std::int8_t> only(wave.begin(), wave.begin() + 576);
    Prepare(200, 768, 200);
    ctx.waveform = only.data();
    entry(&ctx);
    entry(&ctx);
  }
}

}  // namespace
}  // namespace tarvelo::animations
