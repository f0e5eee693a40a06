#include "animations/lasers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "animations/animations.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

class LasersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(777);
    Lasers() = LaserState{};
  }

  void Prepare(int w, int h, int level, int beat) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
  }

  static int Active() {
    int n = 0;
    for (const LaserRay& r : Lasers().rays) n += r.active ? 1 : 0;
    return n;
  }
  // Generator state after `draws` more draws from `from`.
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }
  // A parked ray that stays where it is: fills a pool slot without moving.
  static LaserRay Parked(int cx, int cy) {
    return LaserRay{true, std::int16_t(cx * 32), std::int16_t(cy * 32), 0, 0};
  }

  FrameBuffer frame;
  RenderContext ctx{};
};

TEST_F(LasersTest, FiringCountFollowsModeLevelAndBeat) {
  struct Case {
    EntryFn entry;
    int level, beat, fired;
  };
  const Case cases[] = {
      {&Laser0, 0, 1, 1},   {&Laser0, 200, 1, 201}, {&Laser0, 255, 0, 0},
      {&Laser1, 63, 0, 0},  {&Laser1, 64, 0, 1},    {&Laser1, 255, 1, 15},
      {&Laser2, 127, 0, 3}, {&Laser2, 320, 0, 1},  // the level keeps its low byte: 64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " beat " << c.beat);
    Lasers() = LaserState{};
    Prepare(640, 480, c.level, c.beat);
    const std::uint32_t before = Rng().state;
    c.entry(&ctx);
    // Rays start one step from the centre, so none leaves on its first frame.
    EXPECT_EQ(Active(), c.fired);
    EXPECT_EQ(Rng().state, StateAfter(before, 2 * c.fired)) << "two draws per ray";
  }
}

TEST_F(LasersTest, NewRayTakesSpeedThenDirectionAndMovesOnce) {
  Prepare(640, 480, 0, 1);
  const std::uint32_t saved = Rng().state;
  const int g = RandomDraw(), g2 = RandomDraw();
  Rng().state = saved;
  Laser0(&ctx);
  const int s = (g & 31) + 4, d = g2 & 8191;
  const int vx = (gTables.cosine[d] * s) >> 10, vy = (gTables.sine[d] * s) >> 10;
  const LaserRay& ray = Lasers().rays[0];
  ASSERT_TRUE(ray.active);
  EXPECT_EQ(ray.vx, vx);
  EXPECT_EQ(ray.vy, vy);
  EXPECT_EQ(ray.x, 320 * 32 + vx);
  EXPECT_EQ(ray.y, 240 * 32 + vy);
}

TEST_F(LasersTest, FullPoolFiresNothingAndTakesNoDraws) {
  LaserState& s = Lasers();
  for (LaserRay& r : s.rays) r = Parked(320, 240);
  Prepare(640, 480, 255, 1);
  const std::uint32_t before = Rng().state;
  Laser0(&ctx);
  EXPECT_EQ(Active(), kLaserRays);
  EXPECT_EQ(Rng().state, before);

  // Two free places, one near the start and the last: a volley of 11 fills exactly those.
  s.rays[5].active = false;
  s.rays[kLaserRays - 1].active = false;
  Prepare(640, 480, 10, 1);
  Laser0(&ctx);
  EXPECT_EQ(Active(), kLaserRays);
  EXPECT_EQ(Rng().state, StateAfter(before, 4));
  EXPECT_NE(s.rays[5].vx | s.rays[5].vy, 0);
  EXPECT_NE(s.rays[kLaserRays - 1].vx | s.rays[kLaserRays - 1].vy, 0);
}

TEST_F(LasersTest, BeatsCycleTheSixColours) {
  EXPECT_EQ(LaserColour(0), 0xA0461Eu);
  EXPECT_EQ(LaserColour(3), 0x1E46A0u);
  EXPECT_EQ(LaserColour(5), 0x461EA0u);
  Prepare(640, 480, 0, 1);
  for (int i = 0; i < 3; ++i) Laser1(&ctx);
  EXPECT_EQ(Lasers().scheme, 3);
  for (int i = 0; i < 3; ++i) Laser2(&ctx);
  EXPECT_EQ(Lasers().scheme, 0) << "from 5 back to 0";
  ctx.beat = 0;
  Laser0(&ctx);
  EXPECT_EQ(Lasers().scheme, 0);
}

TEST_F(LasersTest, StreakRunsFromHeadHalfwayToCentreInSchemeColour) {
  Lasers().scheme = 2;  // (30, 160, 70)
  Lasers().rays[7] = LaserRay{true, std::int16_t(320 * 32), std::int16_t(240 * 32), 40 * 32, 0};
  Prepare(640, 480, 0, 0);
  for (int i = 0; i < 4; ++i) {
    frame.Clear();
    Laser1(&ctx);
  }
  // Head at x = 320 + 4 * 40 = 480, so the streak spans x 400 .. 480 on row 240.
  const LaserRay& ray = Lasers().rays[7];
  EXPECT_EQ(ray.x >> 5, 480);
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  std::uint32_t brightest = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (frame.at(x, y) != 0) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        brightest = std::max(brightest, frame.at(x, y) >> 8 & 0xFF);
        // Every lit pixel is a share of the scheme colour: green strongest, red weakest.
        const std::uint32_t p = frame.at(x, y);
        EXPECT_LE(p >> 16, (p >> 8) & 0xFF);
        EXPECT_LE(p & 0xFF, (p >> 8) & 0xFF);
      }
  EXPECT_EQ(minX, 400);
  EXPECT_EQ(maxX, 480);
  EXPECT_GE(minY, 238);
  EXPECT_LE(maxY, 242);
  EXPECT_EQ(brightest, 160u);
}

TEST_F(LasersTest, RayLeavingThePictureIsFreedAndNotDrawn) {
  // 640 x 480: the right edge itself (x = 640 * 32) still counts as inside.
  Lasers().rays[0] = LaserRay{true, std::int16_t(630 * 32), std::int16_t(100 * 32), 10 * 32, 0};
  Lasers().rays[1] = LaserRay{true, std::int16_t(635 * 32), std::int16_t(100 * 32), 10 * 32, 0};
  Lasers().rays[2] = LaserRay{true, std::int16_t(10 * 32), std::int16_t(5 * 32), 0, -6 * 32};
  Prepare(640, 480, 0, 0);
  Laser1(&ctx);
  EXPECT_TRUE(Lasers().rays[0].active);
  EXPECT_FALSE(Lasers().rays[1].active);
  EXPECT_FALSE(Lasers().rays[2].active);
}

TEST_F(LasersTest, WidestPictureWrapsSixteenBitsAndFreesTheRay) {
  // At 1024 wide the right edge lies past 32767: a ray crossing it wraps negative and the
  // left-edge test frees it; nothing is drawn at a wrapped position.
  Lasers().rays[0] = LaserRay{true, 32700, std::int16_t(384 * 32), 1000, 0};
  Lasers().rays[1] = LaserRay{true, 31000, std::int16_t(384 * 32), 1000, 0};
  Prepare(1024, 768, 0, 0);
  Laser1(&ctx);
  EXPECT_FALSE(Lasers().rays[0].active);
  EXPECT_EQ(Lasers().rays[0].x, std::int16_t(32700 + 1000 - 65536));
  ASSERT_TRUE(Lasers().rays[1].active);
  EXPECT_EQ(Lasers().rays[1].x >> 5, 1000);
  int lit = 0, leftHalf = 0;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x)
      if (frame.at(x, y) != 0) ++lit, leftHalf += x < 512 ? 1 : 0;
  EXPECT_GT(lit, 0);
  EXPECT_EQ(leftHalf, 0);
}

}  // namespace
}  // namespace tarvelo::animations
