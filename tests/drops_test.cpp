#include "animations/drops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "animations/animations.h"
#include "guarded_raster.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

using testing_support::GuardedRaster;

class DropsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(2024);
    DropState() = DropFamilyState{};
  }
  void Prepare(FrameBuffer& frame, int w, int h, int level, int beat = 0) {
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    ctx.spectrum = spectrum.data();
  }
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }
  static int LiveDrops() {
    int n = 0;
    for (const DropSlot& d : DropState().drops) n += d.y != 0;
    return n;
  }
  // True when nothing outside the w x h picture differs from `fill`.
  static bool OnlyPictureWritten(const FrameBuffer& f, int w, int h, std::uint32_t fill = 0) {
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x)
        if ((x < 0 || y < 0 || x >= w || y >= h) && f.at(x, y) != fill) return false;
    return true;
  }

  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

// --- Scanner -------------------------------------------------------------------------------

TEST_F(DropsTest, ScannerStepsWithTheLevelAndWrapsBeforeTheRightEdge) {
  FrameBuffer frame;
  // Level 0: one pixel a frame; p wraps to 0 once it exceeds w - 2.
  Prepare(frame, 200, 150, 0);
  DropState().scanPosition = 196;
  Scanner(&ctx);
  EXPECT_EQ(DropState().scanPosition, 197);
  Scanner(&ctx);
  EXPECT_EQ(DropState().scanPosition, 198);
  Scanner(&ctx);
  EXPECT_EQ(DropState().scanPosition, 0);
  EXPECT_EQ(DropState().scanFrame, 3);
  // Level 255: steps of 32; wraps when p > w - 33.
  Prepare(frame, 200, 150, 255);
  DropState().scanPosition = 160;
  Scanner(&ctx);
  EXPECT_EQ(DropState().scanPosition, 192 > 200 - 33 ? 0 : 192);
}

TEST_F(DropsTest, ScannerOnASilentSpectrumDrawsBlackSparksOnePairPerRow) {
  GuardedRaster raster;
  Prepare(raster.frame(), 640, 480, 100);
  const std::uint32_t before = Rng().state;
  Scanner(&ctx);
  // Rows 2, 6, ... below h - 2: (476 - 2 + 3) / 4 = 119 rows, one spark of ten draws each.
  EXPECT_EQ(Rng().state, StateAfter(before, 119 * 10));
  EXPECT_TRUE(OnlyPictureWritten(raster.frame(), 0, 0));  // nothing at all changed
}

TEST_F(DropsTest, ScannerMirrorsEverySparkInsideThePicture) {
  // Loud bands everywhere; the scan line near the left edge clamps many sparks to column 0,
  // whose mirror is the last column of the picture, never the column after it.
  for (int i = 0; i < 576; ++i) spectrum[i] = std::uint8_t(40 + i % 50);
  for (const int w : {200, 641}) {
    GuardedRaster raster;
    for (int start : {0, w / 2, w - 40}) {
      raster.frame().Clear();
      Prepare(raster.frame(), w, 150, 255);
      DropState().scanPosition = start;
      Scanner(&ctx);
      int lit = 0;
      for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(raster.frame().at(x, y), raster.frame().at(w - 1 - x, y))
              << w << " " << x << "," << y;
          lit += raster.frame().at(x, y) != 0;
        }
      }
      EXPECT_GT(lit, 100);
      EXPECT_TRUE(OnlyPictureWritten(raster.frame(), w, 150)) << w << " from " << start;
      if (start == 0) {
        // Sparks behind a scan line at the far left clamp to column 0, mirrored to the last.
        bool edge = false;
        for (int y = 0; y < 150; ++y) edge |= raster.frame().at(0, y) != 0;
        EXPECT_TRUE(edge) << w;
      }
    }
  }
}

TEST_F(DropsTest, ScannerColourFollowsTheBandAndItsIndex) {
  // One loud band: at 640 x 480 the top row (y = 2) reads index 121, the next 120.
  spectrum[121] = 1;
  GuardedRaster raster;
  Prepare(raster.frame(), 640, 480, 0);
  Scanner(&ctx);
  // n = 1: fB = trunc((sin 0.03273 + 1) * 10) = 10, fG = trunc(10 - cos(0.042151) * 10) = 0,
  // fR = trunc((cos 0.02993 + 1) * 10) = 19; a = 1 * 121, so red and blue saturate.
  int lit = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = raster.frame().at(x, y);
      if (p == 0) continue;
      ++lit;
      EXPECT_EQ(p, 0xFF00FFu) << x << "," << y;
      EXPECT_LE(y, 2 + 8);  // the band's row spreads by 8 at most
    }
  }
  // Three sparks (2 * 1 + 1), each mirrored; some may coincide.
  EXPECT_GE(lit, 2);
  EXPECT_LE(lit, 6);
}

// --- Drops -----------------------------------------------------------------------------------

TEST_F(DropsTest, SpawnsOneDropFewerThanTheQuotaIntoFreeSlots) {
  struct Case {
    int w, h, level, spawned;
  };
  // quota = (L * ((w + h) * 256 / 1120)) >> 9; quota - 1 drops appear (none for 0 or 1).
  const Case cases[] = {{640, 480, 0, 0},
                        {640, 480, 2, 0},        // quota 1
                        {640, 480, 255, 126},    // quota (255 * 256) >> 9 = 127
                        {1024, 768, 255, 202}};  // quota (255 * 409) >> 9 = 203
  for (const Case& c : cases) {
    DropState() = DropFamilyState{};
    FrameBuffer frame;
    Prepare(frame, c.w, c.h, c.level);
    const int quota = (c.level * (((c.w + c.h) * 256) / 1120)) >> 9;
    ASSERT_EQ(std::max(quota - 1, 0), c.spawned);
    // Frame 44 puts the emitter near the middle of the picture's width (cos(0.036 * 44) is
    // about 0), so every new drop lands inside and is drawn and moved at once.
    DropState().dropFrame = 43;
    const std::uint32_t before = Rng().state;
    Gold_Particle_Drop(&ctx);
    // Each new drop takes 8 draws to place and 2 to move.
    EXPECT_EQ(LiveDrops(), c.spawned) << c.level;
    EXPECT_EQ(Rng().state, StateAfter(before, 10L * c.spawned)) << c.level;
    // Spawned into the first slots, in order.
    for (int i = 0; i < c.spawned; ++i) EXPECT_NE(DropState().drops[i].x, 0) << i;
    for (int i = c.spawned; i < kDropSlots; ++i) ASSERT_EQ(DropState().drops[i].y, 0) << i;
  }
}

TEST_F(DropsTest, AFullTableSpawnsNothingAndKeepsDrawing) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 255);
  // Every slot taken: one drop inside the picture, the rest below it (they are freed when
  // they come to be moved, after spawning has found no free slot).
  DropState().drops[0] = DropSlot{20, 20};
  for (int i = 1; i < kDropSlots; ++i) DropState().drops[i] = DropSlot{300, 600};
  const std::uint32_t before = Rng().state;
  Fire_Particle_Drop(&ctx);
  // No spawn draws: only the two move draws of the one drop drawn.
  EXPECT_EQ(Rng().state, StateAfter(before, 2));
  EXPECT_EQ(LiveDrops(), 1);
  // A lone stamp: the centre's new value written over the plus with arms of 3.
  const std::uint32_t fire = 0x5A1808;
  EXPECT_EQ(frame.at(20, 20), fire);
  EXPECT_EQ(frame.at(20, 23), fire);
  EXPECT_EQ(frame.at(17, 20), fire);
  EXPECT_EQ(frame.at(21, 21), 0u);  // between the arms
  EXPECT_EQ(frame.at(20, 24), 0u);  // past the arm
  // The next frame finds the freed slots and spawns again.
  Fire_Particle_Drop(&ctx);
  EXPECT_GT(LiveDrops(), 1);
}

TEST_F(DropsTest, DropsStampTheSumOfCentreAndColourAndLeaveNearTheEdges) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 0);
  frame.at(100, 100) = 0x00F0F0F0;
  frame.at(100, 97) = 0x00123456;
  DropState().drops[0] = DropSlot{100, 100};
  DropState().drops[1] = DropSlot{4, 200};    // at the left edge's limit: freed
  DropState().drops[2] = DropSlot{300, 476};  // at the bottom's limit: freed
  DropState().drops[3] = DropSlot{635, 5};    // inside by 5 on both: drawn
  Gold_Particle_Drop(&ctx);
  // (0xF0 + 60, 0xF0 + 36, 0xF0 + 8) saturating, written over the whole plus.
  const std::uint32_t v = 0xFFFFF8;
  for (int k = -3; k <= 3; ++k) {
    EXPECT_EQ(frame.at(100 + k, 100), v) << k;
    EXPECT_EQ(frame.at(100, 100 + k), v) << k;
  }
  EXPECT_EQ(DropState().drops[1].y, 0);
  EXPECT_EQ(DropState().drops[2].y, 0);
  EXPECT_NE(DropState().drops[3].y, 0);
  EXPECT_EQ(frame.at(635, 5), 0x3C2408u);
  // Moved: sideways by -4..4, down by 0..3.
  EXPECT_LE(std::abs(DropState().drops[0].x - 100), 4);
  EXPECT_GE(DropState().drops[0].y, 100);
  EXPECT_LE(DropState().drops[0].y, 103);
}

TEST_F(DropsTest, TheThreeDropAnimationsShareTheirDrops) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 200);
  DropState().dropFrame = 43;  // the emitter near the middle
  Gold_Particle_Drop(&ctx);
  std::vector<int> live;
  for (int i = 0; i < kDropSlots; ++i) {
    const DropSlot d = DropState().drops[i];
    if (d.y != 0 && d.x > 20 && d.x < 620) live.push_back(i);
  }
  ASSERT_GT(live.size(), 10u);
  // At silence nothing new appears; the drops in flight go on falling under the next drop
  // animation, drawn in its colour.
  Prepare(frame, 640, 480, 0);
  frame.Clear();
  Color_Particle_Drop(&ctx);
  EXPECT_EQ(DropState().dropFrame, 45);
  for (int i : live) EXPECT_NE(DropState().drops[i].y, 0) << i;
  int drawn = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) drawn += frame.at(x, y) != 0;
  EXPECT_GT(drawn, 13 * 5);
}

TEST_F(DropsTest, DropStampsStayInsideFlatPictures) {
  GuardedRaster raster;
  for (int frame = 0; frame < 60; ++frame) {
    Prepare(raster.frame(), 1024, 150, 255, frame % 7 == 0);
    Color_Particle_Drop(&ctx);
  }
  EXPECT_GT(LiveDrops(), 100);
  EXPECT_TRUE(OnlyPictureWritten(raster.frame(), 1024, 150));
  EXPECT_TRUE(raster.OutsideUntouched());
}

// --- Taeguk ----------------------------------------------------------------------------------

TEST_F(DropsTest, TaegukSplitsItsDiscIntoBlueAndRedAlongAnSCurve) {
  // Level 255 at 640 x 480: R = (85 * 256 >> 8) + 1 = 86, D = 172; angle 0 (cos 1, sin 0):
  // the blue half is y' >= 0 less the small disc around (-86, 0), plus the one around (86, 0).
  FrameBuffer frame;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = 0x404040;
  Prepare(frame, 640, 480, 255);
  Taeguk(&ctx);
  const std::uint32_t blue = 0x20209F, red = 0x9F2020, grey = 0x404040;
  struct Probe {
    int dx, dy;
    std::uint32_t want;
  };
  const Probe probes[] = {
      {0, 100, blue},  {0, -100, red}, {-86, 10, red},   // lower half, but in the red bulge
      {86, -10, blue}, {150, 5, blue}, {-150, -5, red},  // the blue bulge above the line
      {0, 171, blue},  {0, 172, grey}, {-171, 0, red},  {172, 0, grey}, {0, 0, blue},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(frame.at(320 + p.dx, 240 + p.dy), p.want) << p.dx << "," << p.dy;
}

TEST_F(DropsTest, TaegukShrinksWithSilenceAndSpinsWithBeats) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 255, 1);
  Taeguk(&ctx);
  Taeguk(&ctx);
  EXPECT_EQ(DropState().taegukSpin, 20000);
  EXPECT_EQ(DropState().taegukAngle, std::uint16_t(-30000));
  Prepare(frame, 640, 480, 0, 0);
  int frames = 0;
  while (DropState().taegukSpin != 0 && frames < 200) {
    Taeguk(&ctx);
    ++frames;
  }
  // Integer 7/8 steps from 20000 reach 0 within a few dozen frames.
  EXPECT_GT(frames, 20);
  EXPECT_LT(frames, 100);
  for (int i = 0; i < 200; ++i) Taeguk(&ctx);
  // After a long silence: R = 1, D = 2, so only pixels within distance < 2 of the centre.
  frame.Clear();
  Taeguk(&ctx);
  for (int y = -4; y <= 4; ++y)
    for (int x = -4; x <= 4; ++x)
      EXPECT_EQ(frame.at(320 + x, 240 + y) != 0, x * x + y * y < 4) << x << "," << y;
}

TEST_F(DropsTest, TaegukNeverLeavesTheRasterOfAFlatPicture) {
  // 1024 x 150: R = (85 * 268 >> 8) + 1 = 89 and D = 178 around row 75.
  GuardedRaster raster;
  Prepare(raster.frame(), 1024, 150, 255);
  Taeguk(&ctx);
  EXPECT_TRUE(raster.OutsideUntouched());
  EXPECT_TRUE(raster.OuterRingBlack());
  // The disc is drawn up to the clip: the last row before the ring is tinted.
  EXPECT_NE(raster.frame().at(512, -7), 0u);
  EXPECT_NE(raster.frame().at(512, 75 + 177), 0u);
}

}  // namespace
}  // namespace tarvelo::animations
