#include "animations/suns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "animations/animations.h"
#include "draw/in_buffer.h"
#include "draw/primitives.h"
#include "guarded_raster.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

using testing_support::GuardedRaster;

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

// A plain canvas with a wide margin, for comparing a clipped shape with the unclipped one.
struct Canvas {
  static constexpr int kSize = 900, kPitchC = 900;
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(std::size_t(kSize) * kSize, 0);
  std::uint32_t* origin() { return px.data() + std::size_t(kSize / 2) * kPitchC + kSize / 2; }
  std::uint32_t& at(int x, int y) { return origin()[std::ptrdiff_t(y) * kPitchC + x]; }
};

class SunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(777);
    Suns() = SunState{};
  }
  void Prepare(FrameBuffer& frame, int w, int h, int level, int beat = 0) {
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
  }
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }
  static int Changed(const FrameBuffer& f) {
    int n = 0;
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x) n += f.at(x, y) != 0;
    return n;
  }

  RenderContext ctx{};
};

// --- PlusSpark -------------------------------------------------------------------------

TEST_F(SunsTest, PlusSparkWritesTheSaturatedSumToItsEightPixels) {
  struct Case {
    std::uint32_t centre, expected;
  };
  const Case cases[] = {{Rgb(250, 250, 250), Rgb(255, 255, 255)},
                        {Rgb(10, 20, 30), Rgb(10 + 0x46, 20 + 0x0F, 30 + 0x06)},
                        {Rgb(0xF0, 0, 0xFD), Rgb(255, 0x0F, 255)}};
  for (const Case& c : cases) {
    Canvas canvas;
    // Distinct values around the stamp, so overwriting and leaving alone can be told apart.
    for (int y = -4; y <= 4; ++y)
      for (int x = -4; x <= 4; ++x) canvas.at(x, y) = Rgb(1, 2, 3 + (y + 4) * 9 + (x + 4));
    canvas.at(0, 0) = c.centre;
    const std::vector<std::uint32_t> before = canvas.px;
    PlusSpark(canvas.origin(), Canvas::kPitchC, 0, 0, kSunOrange);
    const int arm[8][2] = {{0, -2}, {0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 2}};
    for (int y = -4; y <= 4; ++y) {
      for (int x = -4; x <= 4; ++x) {
        bool onArm = false;
        for (const auto& a : arm) onArm |= a[0] == x && a[1] == y;
        const std::uint32_t old = before[std::size_t(Canvas::kSize / 2 + y) * Canvas::kPitchC +
                                         std::size_t(Canvas::kSize / 2 + x)];
        EXPECT_EQ(canvas.at(x, y), onArm ? c.expected : old) << x << "," << y;
      }
    }
  }
}

TEST_F(SunsTest, PlusSparkInBoundsLeavesOutOnlyWhatLiesOutside) {
  const ClipRect bounds{-5, -5, 5, 5};
  // Centres on, next to and outside each edge of the bounds.
  const int centres[][2] = {{0, 0},  {-5, 0}, {-4, 0}, {-3, 0}, {4, 0},   {3, 0},
                            {0, -5}, {0, -4}, {0, 4},  {0, 3},  {-5, -5}, {4, 4},
                            {-6, 0}, {5, 0},  {0, -6}, {0, 5},  {6, 6}};
  for (const auto& c : centres) {
    Canvas clipped, full;
    for (int y = -8; y <= 8; ++y)
      for (int x = -8; x <= 8; ++x) clipped.at(x, y) = full.at(x, y) = Rgb(x + 8, y + 8, 100);
    const std::vector<std::uint32_t> before = clipped.px;
    PlusSparkInBounds(clipped.origin(), Canvas::kPitchC, bounds, c[0], c[1], kRedLight);
    PlusSpark(full.origin(), Canvas::kPitchC, c[0], c[1], kRedLight);
    const bool centreInside = InBounds(bounds, c[0], c[1]);
    for (int y = -8; y <= 8; ++y) {
      for (int x = -8; x <= 8; ++x) {
        const std::uint32_t old = before[std::size_t(Canvas::kSize / 2 + y) * Canvas::kPitchC +
                                         std::size_t(Canvas::kSize / 2 + x)];
        const std::uint32_t want = centreInside && InBounds(bounds, x, y) ? full.at(x, y) : old;
        ASSERT_EQ(clipped.at(x, y), want)
            << "centre " << c[0] << "," << c[1] << " at " << x << "," << y;
      }
    }
  }
}

// --- Lights limited to bounds ----------------------------------------------------------

TEST_F(SunsTest, LightsInBoundsMatchTheUnclippedLightsInsideAndTouchNothingOutside) {
  struct Case {
    bool star;
    int cx, cy, radius, intensity;
    std::uint32_t colour;
  };
  const ClipRect bounds{-100, -60, 120, 70};
  const Case cases[] = {
      {false, 0, 0, 40, 256, kSunOrange},      // wholly inside
      {false, 0, -40, 146, 510, kSunOrange},   // over the top and bottom (a flat picture's sun)
      {false, 110, 60, 30, 200, kBlueLight},   // over the right and bottom corner
      {false, -95, 0, 8, 200, kGreenLight},    // over the left edge
      {false, 0, 0, 1, 0, kSunOrange},         // silence: radius 1, intensity 0
      {true, 0, 0, 40, 256, kRedLight},        // wholly inside
      {true, 5, 10, 146, 510, kSunOrange},     // over the top and bottom
      {true, -90, -50, 25, 256, kGreenLight},  // over the left and top corner
      {true, 0, 0, 1, 256, kBlueLight},
  };
  for (const Case& c : cases) {
    Canvas clipped, full;
    for (int y = -200; y < 200; ++y)
      for (int x = -200; x < 200; ++x)
        clipped.at(x, y) = full.at(x, y) = Rgb(std::abs(x) % 50, std::abs(y) % 60, 20);
    const std::vector<std::uint32_t> before = clipped.px;
    if (c.star) {
      DrawStarGlowInBounds(clipped.origin(), Canvas::kPitchC, bounds, c.cx, c.cy, c.radius,
                           c.colour, c.intensity);
      DrawStarGlow(full.origin(), Canvas::kPitchC, c.cx, c.cy, c.radius, c.colour, c.intensity);
    } else {
      DrawGlowInBounds(clipped.origin(), Canvas::kPitchC, bounds, c.cx, c.cy, c.radius, c.colour,
                       c.intensity);
      DrawGlow(full.origin(), Canvas::kPitchC, c.cx, c.cy, c.radius, c.colour, c.intensity);
    }
    int lit = 0;
    for (int y = -200; y < 200; ++y) {
      for (int x = -200; x < 200; ++x) {
        const std::uint32_t old = before[std::size_t(Canvas::kSize / 2 + y) * Canvas::kPitchC +
                                         std::size_t(Canvas::kSize / 2 + x)];
        const bool in = InBounds(bounds, x, y);
        ASSERT_EQ(clipped.at(x, y), in ? full.at(x, y) : old)
            << (c.star ? "star" : "glow") << " r=" << c.radius << " at " << x << "," << y;
        lit += in && clipped.at(x, y) != old;
      }
    }
    if (c.intensity > 0 && c.radius > 8) {
      EXPECT_GT(lit, 0) << "r=" << c.radius;
    }
  }
}

// --- The seven entries -----------------------------------------------------------------

TEST_F(SunsTest, AtSilenceOnlyTheRgbLightsShowAndNoRandomDrawIsTaken) {
  struct Case {
    const char* name;
    EntryFn entry;
    bool draws;
  };
  const Case cases[] = {{"Sun1", &Sun1, false},           {"Sun2", &Sun2, false},
                        {"Sun3", &Sun3, false},           {"rgbSun1", &rgbSun1, false},
                        {"rgbSun2", &rgbSun2, false},     {"rgbLights1", &rgbLights1, false},
                        {"rgbLights2", &rgbLights2, true}};
  for (const Case& c : cases) {
    FrameBuffer frame;
    Prepare(frame, 640, 480, 0);
    const std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(Rng().state, before) << c.name;
    // A radius-1 glow covers no pixel; a radius-1 star flare lights its centre pixel.
    EXPECT_EQ(Changed(frame), c.draws ? 3 : 0) << c.name;
  }
}

TEST_F(SunsTest, RgbLightsCircleTheCentreAThirdOfATurnApart) {
  // After one frame the light angle is 0.1: the red light sits at the centre plus
  // (cos 0.1, sin 0.1) * 80 at 640 x 480; green and blue follow a third and two thirds of a
  // turn back (the inverse rotation).
  FrameBuffer frame;
  Prepare(frame, 640, 480, 0);
  rgbLights2(&ctx);
  const std::uint32_t light[3] = {kRedLight, kGreenLight, kBlueLight};
  for (int k = 0; k < 3; ++k) {
    const double a = 0.1 - k * 2.0943947;
    const int x = int(320 + 80 * std::cos(a)), y = int(240 + 80 * std::sin(a));
    // Half of the light at the flare's centre pixel: each channel >> 1.
    const std::uint32_t want = (light[k] >> 1) & 0x7F7F7F;
    EXPECT_EQ(frame.at(x, y), want) << k;
  }
}

TEST_F(SunsTest, BeatsReverseTheTurnAndTwoBeatsRestoreIt) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 60);
  // Spin bit 0 turns the suns backwards.
  rgbSun2(&ctx);
  EXPECT_FLOAT_EQ(Suns().sunAngle, -0.1f);
  ctx.beat = 1;
  rgbSun2(&ctx);
  EXPECT_EQ(Suns().spin, 1);
  EXPECT_NEAR(Suns().sunAngle, 0.0f, 1e-6);
  rgbSun2(&ctx);
  EXPECT_EQ(Suns().spin, 0);
  ctx.beat = 0;
  const float a = Suns().sunAngle;
  rgbSun1(&ctx);
  EXPECT_NEAR(Suns().sunAngle, a - 0.1f, 1e-6);

  ctx.beat = 1;
  rgbLights1(&ctx);
  EXPECT_EQ(Suns().lightDirection, -1);
  EXPECT_NEAR(Suns().lightAngle, -0.1f, 1e-6);
  rgbLights2(&ctx);
  EXPECT_EQ(Suns().lightDirection, 1);
  EXPECT_NEAR(Suns().lightAngle, 0.0f, 1e-6);
}

TEST_F(SunsTest, SparkSunsTakeTenDrawsPerSparkAndStayWithinTheirSpread) {
  struct Case {
    const char* name;
    EntryFn entry;
    int w, h, level;
    long sparks;
    int reach;  // spread plus the arm of 2
  };
  // Sun1: q = (w + h) / 4, n = L^2 q >> 11, s = L q (h/2) >> 17.
  // rgbSun1: q = (w + h) / 5, n = L^2 q >> 12 (one offset for all three suns).
  const Case cases[] = {
      {"Sun1", &Sun1, 640, 480, 100, (100L * 100 * 280) >> 11, ((100 * 280 * 240) >> 17) + 2},
      {"Sun1", &Sun1, 320, 240, 255, (255L * 255 * 140) >> 11, ((255 * 140 * 120) >> 17) + 2},
      {"rgbSun1", &rgbSun1, 640, 480, 100, (100L * 100 * 224) >> 12,
       ((100 * 224 * 240) >> 17) + 2 + 80 + 1}};
  for (const Case& c : cases) {
    Suns() = SunState{};
    FrameBuffer frame;
    Prepare(frame, c.w, c.h, c.level);
    const std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(Rng().state, StateAfter(before, c.sparks * 10)) << c.name;
    int lit = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        if (frame.at(x, y) == 0) continue;
        ++lit;
        ASSERT_LE(std::abs(x - c.w / 2), c.reach) << c.name << " " << x << "," << y;
        ASSERT_LE(std::abs(y - c.h / 2), c.reach) << c.name << " " << x << "," << y;
      }
    }
    EXPECT_GT(lit, 50) << c.name;
  }
}

// Flat wide pictures give lights and spreads that reach past the raster; the largest picture
// lets rgbSun1's sparks land 397 rows from the centre. Nothing may leave the raster or touch
// its outermost ring, and what lies inside is what the unclipped light would have drawn.
TEST_F(SunsTest, LightsNeverLeaveTheRasterInFlatOrLargePictures) {
  struct Size {
    int w, h;
  };
  const EntryFn entries[] = {&Sun1, &Sun2, &Sun3, &rgbSun1, &rgbSun2, &rgbLights1, &rgbLights2};
  for (const Size s : {Size{1024, 150}, Size{1024, 768}, Size{1024, 200}}) {
    for (EntryFn entry : entries) {
      GuardedRaster raster;
      Suns() = SunState{};
      for (int frame = 0; frame < 4; ++frame) {
        Prepare(raster.frame(), s.w, s.h, 255, frame == 2);
        entry(&ctx);
      }
      EXPECT_TRUE(raster.OutsideUntouched()) << s.w << "x" << s.h;
      EXPECT_TRUE(raster.OuterRingBlack()) << s.w << "x" << s.h;
    }
  }
}

TEST_F(SunsTest, AFlatPicturesSunIsTheUnclippedGlowWithinTheRaster) {
  // 1024 x 150: radius (255 * 293 >> 9) + 1 = 146 around row 75 crosses both raster edges.
  for (const bool star : {false, true}) {
    GuardedRaster raster;
    Prepare(raster.frame(), 1024, 150, 255);
    (star ? Sun3 : Sun2)(&ctx);
    std::vector<std::uint32_t> tall(std::size_t(kPitch) * 1200, 0);
    std::uint32_t* origin = tall.data() + std::size_t(kPitch) * 300 + kGuard;
    if (star) {
      DrawStarGlow(origin, kPitch, 512, 75, 146, kSunOrange, 510);
    } else {
      DrawGlow(origin, kPitch, 512, 75, 146, kSunOrange, 510);
    }
    int differing = 0, lit = 0;
    for (int y = kBufferBounds.top; y < kBufferBounds.bottom; ++y) {
      for (int x = kBufferBounds.left; x < kBufferBounds.right; ++x) {
        const std::uint32_t want = origin[std::ptrdiff_t(y) * kPitch + x];
        differing += raster.frame().at(x, y) != want;
        lit += want != 0;
      }
    }
    EXPECT_EQ(differing, 0) << (star ? "Sun3" : "Sun2");
    EXPECT_GT(lit, 1000);
    // The unclipped light does reach past the raster: the clip is doing work here.
    EXPECT_NE(origin[std::ptrdiff_t(-20) * kPitch + 512], 0u);
    EXPECT_TRUE(raster.OuterRingBlack());
  }
}

}  // namespace
}  // namespace tarvelo::animations
