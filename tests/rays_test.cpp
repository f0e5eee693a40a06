#include "animations/rays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "entry_frame.h"

namespace tarvelo::animations {
namespace {

class RaysTest : public tarvelo::testing::EntryFrame {
 protected:
  void SetUp() override {
    EntryFrame::SetUp();
    RayState() = RayFamilyState{};
  }
};

std::uint32_t MaxPerChannel(std::uint32_t a, std::uint32_t b) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) out |= std::max((a >> shift) & 255u, (b >> shift) & 255u) << shift;
  return out;
}

// On black the lightening line is DrawLineSmooth's line ((colour * weight) >> 8 at the
// edges, the colour inside); on a picture each channel keeps the larger of old and line.
TEST_F(RaysTest, LightenLineHasTheSmoothLinesGeometryAndKeepsTheBrighterChannel) {
  struct Case {
    int x0, y0, x1, y1, width;
  };
  const Case cases[] = {
      {10, 10, 20, 10, 1},    // horizontal, slope 0
      {40, 30, 5, 45, 1},     // x-major, reversed ends
      {50, 5, 58, 40, 3},     // y-major, steep
      {20, 20, 44, 44, 2},    // diagonal counts as y-major
      {-30, 15, 90, 25, 3},   // runs out of the clip on both sides
      {30, -20, 35, 100, 4},  // vertical-ish, clipped top and bottom
      {12, 12, 12, 12, 3},    // a point: nothing
  };
  const ClipRect clip{0, 0, 64, 48};
  const std::uint32_t colour = 0xC8641E;
  for (const Case& c : cases) {
    Prepare(64, 48);
    DrawLineSmooth(frame.origin(), clip, kPitch, c.x0, c.y0, c.x1, c.y1, colour, c.width);
    const auto onBlack = Snapshot();
    // A background with every channel at 100 in the picture, guard margin left black.
    Prepare(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) frame.at(x, y) = 0x646464;
    const auto background = Snapshot();
    DrawLineLighten(frame.origin(), clip, kPitch, c.x0, c.y0, c.x1, c.y1, colour, c.width);
    const auto lit = Snapshot();
    long touched = 0;
    for (std::size_t i = 0; i < lit.size(); ++i) {
      ASSERT_EQ(lit[i], MaxPerChannel(background[i], onBlack[i]))
          << "line " << c.x0 << "," << c.y0 << " pixel " << i;
      touched += onBlack[i] != 0;
    }
    if (c.x0 == c.x1 && c.y0 == c.y1)
      EXPECT_EQ(touched, 0);
    else
      EXPECT_GT(touched, 8) << c.x0 << "," << c.y0;
  }
}

TEST_F(RaysTest, LightenLineLeavesTheClipRectanglesOuterRingAlone) {
  Prepare(32, 32);
  const ClipRect clip{4, 4, 28, 28};
  DrawLineLighten(frame.origin(), clip, kPitch, -10, 4, 40, 4, 0xFFFFFF, 1);    // on the top row
  DrawLineLighten(frame.origin(), clip, kPitch, 27, -5, 27, 40, 0xFFFFFF, 3);   // on the right
  DrawLineLighten(frame.origin(), clip, kPitch, -10, 12, 40, 12, 0xFFFFFF, 1);  // across
  EXPECT_EQ(frame.at(5, 12), 0xFFFFFFu);  // first column inside the ring
  EXPECT_EQ(frame.at(25, 12), 0xFFFFFFu);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (x <= 4 || y <= 4 || x >= 27 || y >= 27) {
        EXPECT_EQ(frame.at(x, y), 0u) << x << "," << y;
      }
}

TEST_F(RaysTest, RayLengthsAtTheirExtremes) {
  // Silent bins give zero-length rays.
  std::vector<std::uint8_t> silent(576, 0), loud(576, 255);
  for (int i : {0, 127}) EXPECT_EQ(CdiRayLength(i, 0, 1120), 0);
  for (int i : {0, 255}) EXPECT_EQ(MoxelRayLength(i, 0, 1792), 0);
  for (int i : {0, 253, 254}) EXPECT_EQ(PlimoRayLength(i, silent.data(), 409), 0);
  std::int16_t bands[6];
  VanduBandLengths(silent.data(), 409, bands);
  for (std::int16_t b : bands) EXPECT_EQ(b, 0);

  // Full bins at 640 x 480 (W + H = 1120, S = 256) and 1024 x 768 (1792, 409).
  EXPECT_EQ(CdiRayLength(0, 255, 1120), 534);    // sqrt(285600)
  EXPECT_EQ(CdiRayLength(127, 255, 1120), 923);  // sqrt(2.984375 * 285600)
  EXPECT_EQ(CdiRayLength(127, 255, 1792), 1167);
  EXPECT_EQ(MoxelRayLength(0, 255, 1120), 139);
  EXPECT_EQ(MoxelRayLength(255, 255, 1120), 1250);
  EXPECT_EQ(MoxelRayLength(255, 255, 1792), 2001);
  EXPECT_EQ(PlimoRayLength(0, loud.data(), 256), 63);     // 2 * 255 at weight 32
  EXPECT_EQ(PlimoRayLength(253, loud.data(), 256), 567);  // half-way step: 255 + 255
  EXPECT_EQ(PlimoRayLength(254, loud.data(), 256), 569);
  EXPECT_EQ(PlimoRayLength(254, loud.data(), 409), 909);
  VanduBandLengths(loud.data(), 256, bands);
  EXPECT_EQ(bands[0], 413);   // 255 * (32 + ... + 51) * 256 >> 17
  EXPECT_EQ(bands[5], 1409);  // 255 * (132 + ... + 151) * 256 >> 17
  VanduBandLengths(loud.data(), 409, bands);
  EXPECT_EQ(bands[5], 2251);
  for (int k = 1; k < 6; ++k) EXPECT_GT(bands[k], bands[k - 1]);
}

TEST_F(RaysTest, CdiLineWidthByLevelAndBeat) {
  struct Case {
    int level;
    bool beat;
    int width;
  };
  // Quiet music would ask for width 0; it is drawn at the narrowest width, 1.
  const Case cases[] = {{0, false, 1},   {89, false, 1},  {90, false, 1}, {179, false, 1},
                        {180, false, 2}, {255, false, 2}, {0, true, 4},   {255, true, 4},
                        {300, false, 1}};  // only the low byte of the level counts
  for (const Case& c : cases)
    EXPECT_EQ(CdiLineWidth(c.level, c.beat), c.width) << c.level << " " << c.beat;
}

TEST_F(RaysTest, QuietCdiDrawsTheSameOnePixelRaysAsModerateCdi) {
  std::fill(spectrum.begin(), spectrum.end(), 120);
  ctx.soundLevel = 40.0f;  // width (40 / 90) = 0
  Run(&CDI);
  const auto quiet = Snapshot();
  ASSERT_GT(Lit(), 1000);
  RayState() = RayFamilyState{};
  Prepare(640, 480);
  std::fill(spectrum.begin(), spectrum.end(), 120);
  ctx.soundLevel = 120.0f;  // width 1
  Run(&CDI);
  EXPECT_EQ(Snapshot(), quiet);
}

TEST_F(RaysTest, MoxelColourRunsThroughTheHueCircleOneRayPerFrame) {
  // Ray 0 of frame 0: red cos(180) -> 0, green sin(0) -> 128, blue cos(0) -> 256, which
  // wraps to 0.
  EXPECT_EQ(MoxelColour(0, 0), 0x008000u);
  for (std::uint32_t t : {0u, 17u, 254u, 1000u})
    for (int i : {1, 64, 128, 255}) {
      EXPECT_EQ(MoxelColour(t + 1, i - 1), MoxelColour(t, i)) << t << " " << i;
      EXPECT_EQ(MoxelColour(t + 256, i), MoxelColour(t, i));
      EXPECT_LE(MoxelColour(t, i), 0xFFFFFFu);
    }
  // Opposite rays have opposite hues: red and blue swap sides of 128.
  const std::uint32_t a = MoxelColour(0, 32), b = MoxelColour(0, 160);
  EXPECT_LT((a >> 16) & 255, 128u);
  EXPECT_GT((b >> 16) & 255, 128u);
}

// In silence every ray has length zero, and a zero-length ray draws nothing.
TEST_F(RaysTest, SilenceDrawsNothing) {
  for (EntryFn entry : {&CDI, &Moxel, &HappyPlimo, &HappyVandu}) {
    Prepare(640, 480);
    ctx.soundLevel = 200.0f;
    ctx.beat = 1;
    Run(entry);
    EXPECT_EQ(Lit(), 0);
  }
}

TEST_F(RaysTest, LoudBurstsStayInsideThePicture) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{200, 150}, Size{641, 479}, Size{1024, 768}})
    for (EntryFn entry : {&CDI, &Moxel, &HappyPlimo, &HappyVandu})
      for (int beat : {0, 1}) {
        Prepare(size.w, size.h);
        std::fill(spectrum.begin(), spectrum.end(), 255);
        ctx.soundLevel = 255.0f;
        ctx.beat = beat;
        for (int k = 0; k < 3; ++k) Run(entry);
        EXPECT_GT(Lit(), size.w * size.h / 20) << size.w;
        EXPECT_TRUE(OnlyPictureWritten()) << size.w;
      }
}

TEST_F(RaysTest, BeatsKickTheFlowersTimeWhichThenSlows) {
  // T advances by the truncated kick: 64 after the beat, then 60, 56, 52, 49, ...
  ctx.soundLevel = 100.0f;
  ctx.beat = 1;
  Run(&HappyPlimo);
  EXPECT_EQ(RayState().plimoTime, 0);
  EXPECT_EQ(RayState().plimoKick, 64.0f);
  ctx.beat = 0;
  std::vector<std::int32_t> steps;
  for (int k = 0; k < 5; ++k) {
    const std::int32_t before = RayState().plimoTime;
    Run(&HappyPlimo);
    steps.push_back(RayState().plimoTime - before);
  }
  EXPECT_EQ(steps, (std::vector<std::int32_t>{64, 60, 56, 52, 49}));
  // HappyVandu keeps its own time.
  EXPECT_EQ(RayState().vanduTime, 0);
}

// Time and frame counters wrap as unsigned values; the sanitizer build checks that nothing
// overflows on the way.
TEST_F(RaysTest, CountersWrapAtTheirLimits) {
  std::fill(spectrum.begin(), spectrum.end(), 90);
  ctx.soundLevel = 200.0f;
  RayState().cdiFrame = 0xFFFFFFFEu;
  RayState().moxelFrame = 0xFFFFFFFEu;
  RayState().plimoTime = 0x7FFFFFF0;
  RayState().plimoKick = 64.0f;
  RayState().vanduTime = 0x7FFFFFF0;
  RayState().vanduKick = 64.0f;
  for (int k = 0; k < 3; ++k)
    for (EntryFn entry : {&CDI, &Moxel, &HappyPlimo, &HappyVandu}) Run(entry);
  EXPECT_EQ(RayState().cdiFrame, 1u);
  EXPECT_EQ(RayState().moxelFrame, 1u);
  EXPECT_LT(RayState().plimoTime, 0);  // wrapped past the largest value
  EXPECT_GT(Lit(), 1000);
  EXPECT_TRUE(OnlyPictureWritten());
}

}  // namespace
}  // namespace tarvelo::animations
