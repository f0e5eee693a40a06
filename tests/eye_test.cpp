/*
 * Runs the eye animation frame by frame on a 640 x 480 picture, then checks the state it leaves
 * and the pixels it draws. Tests put EyeFamily() in a known state, step it through Run, and read
 * back spin, roll and look or measure colours with Where. The curve and mouth routines are also
 * called directly with their own clip. Both the family state and the picture carry over from one
 * frame to the next, so a test resets or clears whichever it measures.
 */
#include "animations/eye.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animations/animations.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

class EyeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(99);
    // EyeFamily() hands out state that outlives the fixture object, so without this reset one
    // test's spin and roll would leak into the next.
    EyeFamily() = EyeState{};
    frame.Clear();
    ctx = RenderContext{};
    ctx.destination = frame.origin();
    ctx.source = frame.origin();
    ctx.clip = ClipRect{0, 0, 640, 480};
    ctx.pitch = kPitch;
    ctx.width = 640;
    ctx.height = 480;
  }
  // Does not clear the picture: successive calls draw over each other unless the test clears
  // between them.
  void Run(int level, int beat) {
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    Eye(&ctx);
  }
  // Inclusive bounds of the matching pixels. With no match the minimums stay huge and the maximums
  // -1, so check n before trusting the edges.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
  };
  Box Where(bool (*match)(std::uint32_t)) const {
    Box b;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (match(frame.at(x, y))) {
          b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
          b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
          ++b.n;
        }
    return b;
  }

  FrameBuffer frame;
  RenderContext ctx{};
};

TEST_F(EyeTest, RollStepIsTheFloorOfTheSignedProduct) {
  struct Case {
    std::int32_t direction;
    std::uint32_t spin;
    std::int32_t factor, step;
  };
  // The last row gives 41000000 / 512 = 80078, past 65535: the step itself is not wrapped to 16
  // bits, only the roll it is added to.
  const Case cases[] = {
      {1, 248, 1025, 496},     // 254200 / 512 = 496.48
      {-1, 248, 1025, -497},   // rounds down, not toward zero
      {1, 248, 950, 460},      // 235600 / 512 = 460.16
      {-1, 248, 950, -461},    //
      {-1, 512, 1025, -1025},  // exact
      {-1, 0, 1025, 0},        //
      {1, 40000, 1025, 80078},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EyeRollStep(c.direction, c.spin, c.factor), c.step)
        << c.direction << " * " << c.spin << " * " << c.factor;
}

TEST_F(EyeTest, EyesRollAtBothSpinSigns) {
  // No beat: the kick decays 256 -> 248 first, then both eyes step by their own factor.
  Run(0, 0);
  EXPECT_EQ(EyeFamily().spin, 248u);
  EXPECT_EQ(EyeFamily().roll[0], 496u);
  EXPECT_EQ(EyeFamily().roll[1], 460u);
  EyeFamily() = EyeState{};
  EyeFamily().direction = -1;
  Run(0, 0);
  // The roll starts at 0 and wraps modulo 65536, so a step of -497 is stored as 65039.
  EXPECT_EQ(EyeFamily().roll[0], std::uint32_t(65536 - 497));
  EXPECT_EQ(EyeFamily().roll[1], std::uint32_t(65536 - 461));
}

TEST_F(EyeTest, BeatKicksSpinAndDrawsTheDirection) {
  for (int lowBit = 0; lowBit < 2; ++lowBit) {
    // Find a generator state whose next draw has the wanted lowest bit.
    std::uint32_t seed = 1;
    for (;; ++seed) {
      SeedRandom(seed);
      if ((RandomDraw() & 1) == lowBit) break;
    }
    // The search has consumed the draw it tested, so seeding again lets the animation receive that
    // same draw.
    SeedRandom(seed);
    EyeFamily() = EyeState{};
    Run(100, 1);
    EXPECT_EQ(EyeFamily().spin, 856u);
    EXPECT_EQ(EyeFamily().direction, lowBit ? 1 : -1);
    // 856 * 1025 / 512 is 1713.67, so the roll is 1713 forwards, or -1714 backwards, which the
    // mask turns into 63822.
    EXPECT_EQ(EyeFamily().roll[0],
              std::uint32_t(EyeRollStep(EyeFamily().direction, 856, 1025)) & 0xFFFF);
  }
}

TEST_F(EyeTest, SilenceStopsTheLookAndKeepsTheEyesSmallAndFar) {
  Run(200, 0);
  EXPECT_EQ(EyeFamily().look, 3u);
  EXPECT_DOUBLE_EQ(EyeFamily().held, 200.0);
  for (int i = 0; i < 80; ++i) Run(0, 0);
  EXPECT_EQ(EyeFamily().look, 3u);
  EXPECT_LT(EyeFamily().held, 1.0);
  // Radius 50 at 640 x 480, 256 units back at a distance of 400: about 30 pixels across the
  // half, the two eyes centred 80 pixels either side of the middle.
  frame.Clear();
  Run(0, 0);
  // Requiring both red and blue above 0x80 leaves out the blue irises and the red mouth, so the
  // box spans only the whites.
  const Box white =
      Where([](std::uint32_t p) { return p != 0 && (p & 0xFF) > 0x80 && (p >> 16) > 0x80; });
  ASSERT_GT(white.n, 1000);
  EXPECT_GE(white.x0, 320 - 80 - 36);
  EXPECT_LE(white.x1, 320 + 80 + 36);
  EXPECT_GE(white.y0, 240 - 36);
  EXPECT_LE(white.y1, 240 + 36);
}

TEST_F(EyeTest, FaceHasPupilsIrisesScleraAndARedMouth) {
  // State carries through all ten frames, but clearing before each leaves only the last one to be
  // measured.
  for (int i = 0; i < 10; ++i) {
    frame.Clear();
    Run(255, 0);
  }
  const Box blue = Where([](std::uint32_t p) {
    return (p & 0xFF) > 0x60 && (p >> 8 & 0xFF) < 0x30 && (p >> 16) < 0x30;
  });
  // The low 16 bits are compared as one number, which keeps green at 0x20 or less.
  const Box red = Where([](std::uint32_t p) { return (p >> 16) > 0xC0 && (p & 0xFFFF) < 0x2020; });
  ASSERT_GT(blue.n, 100) << "irises";
  EXPECT_LT(blue.x0, 320);
  EXPECT_GT(blue.x1, 320) << "one iris either side";
  ASSERT_GT(red.n, 200) << "mouth";
  // Held level 255 at S = 256: the corners 254 pixels apart on row 360, the lips bulging
  // about 63 pixels up and down at their control points (which wander by up to 128).
  const auto redNear = [&](int cx, int cy) {
    // A 9 x 9 window, so the mouth corner may land up to four pixels off the computed point.
    for (int y = cy - 4; y <= cy + 4; ++y)
      for (int x = cx - 4; x <= cx + 4; ++x)
        if ((frame.at(x, y) >> 16) > 0xC0) return true;
    return false;
  };
  EXPECT_TRUE(redNear(320 - 127, 360));
  EXPECT_TRUE(redNear(320 + 127, 360));
  EXPECT_LT(red.y0, 360 - 20);
  EXPECT_GT(red.y1, 360 + 20);
  // A Bezier curve stays within the hull of its control points, so the lips cannot pass their 63
  // pixel bulge; 6 more allow for line width and rounding.
  EXPECT_GE(red.y0, 360 - 63 - 6);
  EXPECT_LE(red.y1, 360 + 63 + 6);
}

TEST_F(EyeTest, BezierWithControlsOnTheChordIsAStraightLine) {
  const ClipRect clip{0, 0, 640, 480};
  // Evenly spaced controls on row 200 make x run linearly from 100 to 400, so any bend or gap
  // comes from the drawing itself.
  DrawBezierLine(frame.origin(), kPitch, clip, 100, 200, 200, 200, 300, 200, 400, 200, 3,
                 0x00FFFFFF);
  const Box all = Where([](std::uint32_t p) { return p != 0; });
  EXPECT_NEAR(all.x0, 100, 1);
  EXPECT_NEAR(all.x1, 400, 1);
  EXPECT_GE(all.y0, 198);
  EXPECT_LE(all.y1, 202);
  // Every column between the ends is covered: 29 joined segments, no gaps.
  for (int x = 102; x < 398; ++x) {
    bool any = false;
    for (int y = 196; y < 205; ++y) any = any || frame.at(x, y) != 0;
    ASSERT_TRUE(any) << "gap at " << x;
  }
}

TEST_F(EyeTest, SilentMouthIsASmallWobblingMark) {
  const ClipRect clip{0, 0, 640, 480};
  std::uint32_t m = EyeFamily().mouth;
  DrawMouth(frame.origin(), kPitch, clip, 320, 300, 0, 8, 0x00FF0000);
  // Each call advances the counter by one, even at level 0.
  EXPECT_EQ(EyeFamily().mouth, m + 1);
  const Box a = Where([](std::uint32_t p) { return p != 0; });
  ASSERT_GT(a.n, 0);
  // Control points wander at most 128 pixels; the curve stays well inside that.
  EXPECT_GE(a.x0, 320 - 110);
  EXPECT_LE(a.x1, 320 + 110);
  EXPECT_GE(a.y0, 300 - 10);
  EXPECT_LE(a.y1, 300 + 10);
  frame.Clear();
  // Nothing is cleared between these 40 calls, so the box counts the union of their marks; a mouth
  // that never moved would cover no more pixels than the single one.
  for (int i = 0; i < 40; ++i) DrawMouth(frame.origin(), kPitch, clip, 320, 300, 0, 8, 0x00FF0000);
  const Box b = Where([](std::uint32_t p) { return p != 0; });
  EXPECT_GT(b.n, a.n) << "it wobbles";
}

}  // namespace
}  // namespace tarvelo::animations
