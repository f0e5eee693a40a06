// The colour lights, the beat stars and the tumbling light and ball rows: their held
// energies and beat kicks, whole frames against the sprites they are made of, and the
// loud, small and close-up cases that used to break them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "animations/colour_lights.h"
#include "animations/light_balls.h"
#include "draw/primitives.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

int Ch(std::uint32_t p, int shift) {
  return int((p >> shift) & 255u);
}
std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

class LightAnimationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    PoolBeginFrame();
    SeedRandom(777);
    ColourLights() = ColourLightState{};
    LightRow() = LightRowState{};
    BallRow() = BallRowState{};
    SpectrumBalls() = SpectrumBallState{};
    OrbitBalls() = OrbitBallState{};
  }
  void TearDown() override {
    PoolEndFrame();
    PoolFree();
  }

  void Prepare(int w, int h, int level, int beat = 0) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    ctx.spectrum = spectrum.data();
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
  }
  void SetBand(int from, int to, std::uint8_t value) {
    for (int b = from; b < to; ++b) spectrum[std::size_t(b)] = value;
  }
  // Whole raster, guard margin and the unused part of each row included.
  bool SameRaster(const FrameBuffer& other) const {
    return std::equal(frame.raw(), frame.raw() + kRawPixels, other.raw());
  }
  // True when nothing outside the picture was written anywhere in the raster.
  bool OnlyPictureWritten() const {
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x)
        if ((x < 0 || y < 0 || x >= ctx.width || y >= ctx.height) && frame.at(x, y) != 0)
          return false;
    return true;
  }
  int LitPixels() const {
    int n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += frame.at(x, y) != 0;
    return n;
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

// --- colour lights -----------------------------------------------------------------------

TEST_F(LightAnimationsTest, BandEnergyIsTakenAtOnceAndHeldWithDecay) {
  // Band 0 (bins 0..19) weighs bin b by b + 16: 100 * (20 * 16 + 190) = 51000.
  SetBand(0, 20, 100);
  Prepare(640, 480, 100);
  ColorLight(&ctx);
  EXPECT_DOUBLE_EQ(ColourLights().held[0], 51000.0);
  EXPECT_DOUBLE_EQ(ColourLights().held[1], 0.0);
  // A quieter band, even one not silent, lets the held value fall by 0.96 a frame.
  SetBand(0, 20, 50);
  double want = 51000.0;
  for (int i = 0; i < 5; ++i) {
    ColorLight(&ctx);
    want *= 0.96;
    EXPECT_DOUBLE_EQ(ColourLights().held[0], want) << i;
  }
  // A new peak replaces it at once.
  SetBand(0, 20, 120);
  ColorLight(&ctx);
  EXPECT_DOUBLE_EQ(ColourLights().held[0], 61200.0);
}

TEST_F(LightAnimationsTest, ABeatPushesThePathPhaseByADecayingSeries) {
  Prepare(640, 480, 100);
  for (int i = 0; i < 4; ++i) ColorLight2(&ctx);
  EXPECT_EQ(ColourLights().phase, 0);  // no beat yet: the lights stand still
  ctx.beat = 1;
  RingLight(&ctx);
  EXPECT_EQ(ColourLights().phase, 0);  // the beat's speed is used from the next frame on
  EXPECT_FLOAT_EQ(ColourLights().pushSpeed, 64.0f);
  ctx.beat = 0;
  const int steps[] = {64, 60, 56, 52, 49, 46};
  int phase = 0;
  for (const int step : steps) {
    ColorLight3(&ctx);
    phase += step;
    EXPECT_EQ(ColourLights().phase, phase);
  }
}

struct LightMode {
  const char* name;
  EntryFn entry;
  void (*sprite)(std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 std::uint32_t, std::int32_t);
};
const LightMode kLightModes[] = {{"ColorLight", &ColorLight, &DrawGlow},
                                 {"ColorLight2", &ColorLight2, &DrawGlowCross},
                                 {"ColorLight3", &ColorLight3, &DrawStarGlow},
                                 {"RingLight", &RingLight, &DrawRingLight}};

TEST_F(LightAnimationsTest, StillLightsGrowAndShrinkWithTheirBand) {
  // Only band 0 sounds, so only light 0 has a radius above 1 (the radius-1 sprites light
  // nothing but a star's single centre pixel). At phase 0 light 0 sits at (cx + W/6,
  // cy + H/6) with colour (level / 2, 10, 40).
  for (const LightMode& m : kLightModes) {
    ColourLights() = ColourLightState{};
    std::fill(spectrum.begin(), spectrum.end(), 0);
    SetBand(0, 20, 100);
    const int radii[] = {105, 101};  // 256 * 51000 * 8e-6 + 1, then after one decay
    for (const int r : radii) {
      Prepare(640, 480, 200);
      m.entry(&ctx);
      FrameBuffer want;
      m.sprite(want.origin(), kPitch, 320 + 106, 240 + 80, r, Rgb(100, 10, 40), 256);
      // The other five lights have radius 1: nothing for the glows, the centre pixel for a
      // star or a ring.
      const int xs[] = {426, 320, 320, 320, 320}, ys[] = {240, 320, 320, 320, 320};
      const std::uint32_t cols[] = {Rgb(10, 100, 40), Rgb(100, 40, 10), Rgb(40, 100, 10),
                                    Rgb(10, 40, 100), Rgb(40, 10, 100)};
      for (int i = 0; i < 5; ++i) m.sprite(want.origin(), kPitch, xs[i], ys[i], 1, cols[i], 256);
      EXPECT_TRUE(SameRaster(want)) << m.name << " r=" << r;
      std::fill(spectrum.begin(), spectrum.end(), 0);  // then let it decay
    }
  }
}

TEST_F(LightAnimationsTest, LightsInATallPictureStayInsideItsGuardMargin) {
  // 200 x 768: radii reach H / 3 = 256 while the picture is only 200 wide, so a light can
  // reach far past the sides; it must be clipped there, not spill into neighbouring rows.
  SetBand(0, 120, 255);
  for (const LightMode& m : kLightModes) {
    ColourLights() = ColourLightState{};
    Prepare(200, 768, 255, 1);
    m.entry(&ctx);
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = 200 + kGuard; x < kPitch - kGuard; ++x)
        ASSERT_EQ(frame.at(x, y), 0u) << m.name << " at " << x << "," << y;
    EXPECT_GT(LitPixels(), 10000) << m.name;
  }
  // A single glow of the largest radius at the left edge, clipped against the unclipped
  // one drawn into a wider picture.
  ColourLights() = ColourLightState{};
  std::fill(spectrum.begin(), spectrum.end(), 0);
  SetBand(0, 20, 255);
  Prepare(200, 768, 0);
  ColorLight(&ctx);
  FrameBuffer wide;
  const int r = int(221.0 * 130050.0 * 0.000008 + 1.0);  // s = 221 at 200 x 768
  ASSERT_EQ(r, 230);
  DrawGlow(wide.origin() + 400, kPitch, 100 + 33, 384 + 128, r, Rgb(0, 10, 40), 256);
  for (int y = -kGuard; y < 768 + kGuard; ++y)
    for (int x = -kGuard; x < 200 + kGuard; ++x)
      ASSERT_EQ(frame.at(x, y), wide.at(x + 400, y)) << x << "," << y;
}

// --- beat stars --------------------------------------------------------------------------

TEST_F(LightAnimationsTest, BeatStarDrawsOnlyOnALoudEnoughBeat) {
  for (const auto& [level, beat] : {std::pair{200, 0}, std::pair{0, 1}}) {
    Prepare(640, 480, level, beat);
    const std::uint32_t before = Rng().state;
    BeatStar(&ctx);
    EXPECT_EQ(LitPixels(), 0);
    EXPECT_EQ(Rng().state, before);
  }
}

// The stars a beat at `level` scatters, drawn straight from the generator's values.
void ReferenceStars(FrameBuffer& out, int w, int h, int level) {
  const int s = (w + h) * 256 / 1120, n = level / 10 + 1;
  for (int i = 0; i < level; ++i) {
    const int theta = (2 * RandomDraw()) % 65536;
    const int red = std::min(CosA(theta) / 256 + 128, 255);
    const int green = std::min(SinA(theta) / 256 + 128, 255);
    const int blue = std::min(CosA(theta + 32768) / 256 + 128, 255);
    const int radius = (RandomDraw() % n) * s / 256 + 1;
    const int x1 = RandomDraw(), x2 = RandomDraw();
    const int x = 35 + (x1 + x2) * (w - 70) / 65536;
    const int y1 = RandomDraw(), y2 = RandomDraw();
    const int y = 35 + (y1 + y2) * (h - 70) / 65536;
    EXPECT_TRUE(x >= 35 && x <= w - 35 && y >= 35 && y <= h - 35);
    DrawStarGlow(out.origin(), kPitch, x, y, radius, Rgb(red, green, blue), 200);
  }
}

TEST_F(LightAnimationsTest, BeatStarScattersLevelStarsInItsDrawOrder) {
  struct Case {
    int w, h, level;
  };
  for (const Case c : {Case{640, 480, 9}, Case{1024, 768, 255}, Case{200, 150, 120}}) {
    Prepare(c.w, c.h, c.level, 1);
    SeedRandom(4242);
    BeatStar(&ctx);
    const std::uint32_t after = Rng().state;
    FrameBuffer want;
    SeedRandom(4242);
    ReferenceStars(want, c.w, c.h, c.level);
    EXPECT_EQ(after, Rng().state) << "six draws per star";
    EXPECT_TRUE(SameRaster(want)) << c.w << "x" << c.h << " level " << c.level;
    EXPECT_TRUE(OnlyPictureWritten());
  }
  // Level 9: n = 1, so every star has radius 1 and lights exactly its centre pixel.
  Prepare(640, 480, 9, 1);
  BeatStar(&ctx);
  EXPECT_GE(LitPixels(), 1);
  EXPECT_LE(LitPixels(), 9);
}

// --- the 3D rows: shared motion ----------------------------------------------------------

TEST_F(LightAnimationsTest, SpinFallsByFifteenSixteenthsAndABeatKicksIt) {
  struct Routine {
    const char* name;
    EntryFn entry;
    SpinMotion* motion;
  };
  const Routine routines[] = {{"Lights_3D", &Lights_3D, &LightRow().motion},
                              {"Balls_3D", &Balls_3D, &BallRow().motion},
                              {"Spectrum3DBalls", &Spectrum3DBalls, &SpectrumBalls().motion}};
  for (const Routine& r : routines) {
    Prepare(640, 480, 0);
    ctx.firstFrame = 1;
    std::uint32_t speed = 256;
    std::uint16_t ax = 0, ay = 0, az = 0;
    for (int i = 0; i < 120; ++i) {
      ctx.beat = i == 100 ? 1 : 0;
      r.entry(&ctx);
      ctx.firstFrame = 0;
      speed = ctx.beat ? speed + 1600 : speed * 15 / 16;
      ax = std::uint16_t(ax + 125 * speed / 256);
      ay = std::uint16_t(ay + 175 * speed / 256);
      az = std::uint16_t(az + 275 * speed / 256);
      ASSERT_EQ(r.motion->speed, speed) << r.name << " frame " << i;
      ASSERT_EQ(r.motion->ax, ax) << r.name << " frame " << i;
      ASSERT_EQ(r.motion->ay, ay) << r.name << " frame " << i;
      ASSERT_EQ(r.motion->az, az) << r.name << " frame " << i;
      ASSERT_EQ(r.motion->drift, 64 * (i + 1));
      if (i == 99) {
        EXPECT_EQ(speed, 0u) << "the spin dies out without beats";
      }
    }
    PoolEndFrame();
    PoolBeginFrame();
  }
}

TEST_F(LightAnimationsTest, OrbitPhaseRunsAt256AFrameUntilABeat) {
  Prepare(640, 480, 0);
  for (int i = 1; i <= 10; ++i) {
    Balls_3D_XYZ(&ctx);
    EXPECT_EQ(OrbitBalls().phase, 256 * i);
    EXPECT_EQ(OrbitBalls().spin, 0.0f);
  }
  ctx.beat = 1;
  Balls_3D_XYZ(&ctx);
  EXPECT_EQ(OrbitBalls().phase, 2560 + 32 * 25 + 256);
  ctx.beat = 0;
  Balls_3D_XYZ(&ctx);
  EXPECT_EQ(OrbitBalls().phase, 2560 + 1056 + int(32.0f * 0.92f * 25.0f + 256.0f));
  EXPECT_GT(LitPixels(), 0);
  EXPECT_TRUE(OnlyPictureWritten());
}

// Where the shared motion puts the arrangement when it does not turn: the drift offset of
// the first frame (phase 64) and the camera at `dist`.
struct StillFrame {
  int ox, oy;
};
StillFrame DriftAt64(int cx, int cy, int s, int shift) {
  return {((gTables.sine[64] * cx >> shift) * s) >> 8,
          ((gTables.cosine[64] * cy >> shift) * s) >> 8};
}
void HoldStill(SpinMotion& m) {
  m.speed = 0;
  m.ax = m.ay = m.az = 0;
}

TEST_F(LightAnimationsTest, LoudTrebleGlowIsCappedInsteadOfTurningIntoAHole) {
  // Only band 6 sounds at full level: held = 2 * 16 * 255 = 8160, intensity 8160 * 5 / 64 =
  // 637, doubled for lights 5..7 to 1274, past what the glow's 32-bit products allow.
  SetBand(96, 112, 255);
  struct Case {
    EntryFn entry;
    int intensity;
    void (*sprite)(std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::uint32_t, std::int32_t);
  };
  for (const Case c :
       {Case{&Lights_3D, 1023, &DrawGlow}, Case{&Lights_3D2, 1274, &DrawSoftLight}}) {
    LightRow() = LightRowState{};
    HoldStill(LightRow().motion);
    Prepare(640, 480, 0);
    c.entry(&ctx);
    const StillFrame d = DriftAt64(320, 240, 256, 17);
    const int u = 40, x = 320 + ((u >> 1) - 4 * u) + 6 * u + d.ox, y = 240 - d.oy;
    const int hue = 5 * 8192;
    const std::uint32_t colour =
        Rgb(100 + ((100 * CosA(hue)) >> 15), 100 + ((100 * SinA(hue)) >> 15),
            100 + ((100 * CosA(hue + 32768)) >> 15));
    FrameBuffer want;
    c.sprite(want.origin(), kPitch, x, y, u, colour, c.intensity);
    EXPECT_TRUE(SameRaster(want)) << c.intensity;
    // No hole: from the centre outward along its row the light only dims.
    for (int dx = 0; dx < u - 1; ++dx) {
      const auto sum = [&](int px) {
        const std::uint32_t p = frame.at(px, y);
        return Ch(p, 16) + Ch(p, 8) + Ch(p, 0);
      };
      ASSERT_GE(sum(x + dx), sum(x + dx + 1)) << c.intensity << " dx=" << dx;
    }
    EXPECT_EQ(Ch(frame.at(x, y), 0), 255);
  }
}

TEST_F(LightAnimationsTest, LightRowHoldsTwiceTheBandSumAndPulses) {
  SetBand(0, 16, 10);  // band 0 sums to 160
  Prepare(640, 480, 0);
  const double want[] = {320, 320 * 0.96, 320 * 0.96 * 0.96};
  for (const double w : want) {
    Lights_3D2(&ctx);
    EXPECT_DOUBLE_EQ(LightRow().held[0], w);
  }
  // Once it falls below the plain sum it jumps back to twice the sum.
  while (LightRow().held[0] >= 160.0) Lights_3D(&ctx);
  Lights_3D(&ctx);
  EXPECT_DOUBLE_EQ(LightRow().held[0], 320.0);
}

// --- ball rows ---------------------------------------------------------------------------

TEST_F(LightAnimationsTest, SilentSpectrumBallsFormAStraightRowThroughTheDriftPoint) {
  HoldStill(SpectrumBalls().motion);
  Prepare(640, 480, 0);
  Spectrum3DBalls(&ctx);
  const StillFrame d = DriftAt64(320, 240, 256, 17);
  const int cx = 320 + d.ox, cy = 240 - d.oy, r = 10;
  int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (frame.at(x, y) != 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_EQ(top, cy - r);
  EXPECT_LE(bottom, cy + r);
  EXPECT_EQ(left, cx - 127 - r);
  EXPECT_LE(right, cx + 127 + r);
  // Balls are painted right to left here (equal end depths), and a ball's dark lower right
  // covers the centre of the fifth ball to its right, so only the last five show theirs.
  for (int k = 0; k < 5; ++k) EXPECT_NE(frame.at(cx - 127 + 2 * k, cy), 0u) << k;
}

TEST_F(LightAnimationsTest, RingIsPaintedFromItsFarPointTowardItsNearPoint) {
  // A tilted ring: depth follows the cosine of each ball's angle around it, farthest at
  // ball 40, nearest at ball 104; balls 40 and 41 tie (the first wins).
  std::int32_t z[128], order[128];
  for (int k = 0; k < 128; ++k) z[k] = (gTables.cosine[(64 * (k - 40)) & 8191] * 300) >> 15;
  z[41] = z[40];
  RingDrawOrder(z, order);
  EXPECT_EQ(order[0], 40);
  EXPECT_EQ(order[1], 39);
  EXPECT_EQ(order[2], 41);
  EXPECT_EQ(order[127], 104);
  std::vector<int> seen(128, 0);
  for (int i = 0; i < 128; ++i) ++seen[std::size_t(order[i])];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 128);
  // Each ball drawn is never farther than one drawn before it on the same side.
  for (int i = 2; i < 128; ++i) EXPECT_LE(z[order[i]], z[order[i - 2]]) << i;
}

TEST_F(LightAnimationsTest, LoudSmallPictureSkipsBallsWithoutARadius) {
  // 200 x 150, level 255: base radius 3 and camera at 141. Turned a quarter about the x
  // axis, the loudest balls stand up to 537 deep, where 3 * 141 / (141 + 537) is 0: such a
  // ball is skipped rather than shaded with a division by zero.
  ASSERT_EQ(3 * 141 / (141 + 537), 0);
  SetBand(0, 128, 255);
  for (const EntryFn entry : {&Spectrum3DBalls, &Spectrum3DBalls2}) {
    SpectrumBalls() = SpectrumBallState{};
    HoldStill(SpectrumBalls().motion);
    SpectrumBalls().motion.ax = 16384;
    Prepare(200, 150, 255);
    entry(&ctx);
    EXPECT_EQ(SpectrumBalls().held[127], 2151.0);  // trunc(255 * 135 / 16)
    EXPECT_GT(LitPixels(), 0);
    EXPECT_TRUE(OnlyPictureWritten());
  }
}

TEST_F(LightAnimationsTest, BallAtTheEyeCoversThePictureAndNothingElse) {
  // Ball 0 held so that it stands 511 in front after the turn: z + dist = 1, so its size is
  // 40 * 512 and its centre thousands of pixels off the picture. The drawer clips its loops
  // to the picture and tests the circle in 64 bits.
  BallRowState& st = BallRow();
  HoldStill(st.motion);
  st.motion.ax = 49152;  // a quarter turn back: y becomes z
  st.held[0] = 8525.0;   // * 0.96 / 16 = 511.5
  Prepare(640, 480, 0);
  ctx.firstFrame = 1;
  Balls_3D(&ctx);
  ASSERT_NE(ctx.workBuffer[0], nullptr);
  EXPECT_TRUE(OnlyPictureWritten());
  // Ball 0 is nearest, drawn last, and covers every pixel; hue -8192 gives (170, 30, 30).
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = frame.at(x, y);
      ASSERT_NE(p, 0u) << x << "," << y;
      ASSERT_GE(Ch(p, 16), Ch(p, 8)) << x << "," << y;
    }
}

std::uint32_t* NoBuffer(std::int32_t*) {
  return nullptr;
}
int gKeeps = 0;
std::int32_t CountKeep(std::int32_t slot) {
  ++gKeeps;
  return slot;
}

TEST_F(LightAnimationsTest, BallRowBorrowsItsSpriteOnceAndKeepsItEveryFrame) {
  SetBand(0, 128, 120);
  Prepare(640, 480, 100);
  ctx.keepBuffer = &CountKeep;
  ctx.firstFrame = 1;
  gKeeps = 0;
  for (int i = 0; i < 3; ++i) {
    Balls_3D(&ctx);
    ctx.firstFrame = 0;
  }
  EXPECT_EQ(gKeeps, 3);
  EXPECT_GT(LitPixels(), 0);
  // Without a buffer there is no sprite: nothing is drawn or kept, but the motion runs on.
  Prepare(640, 480, 100);
  ctx.borrowBuffer = &NoBuffer;
  ctx.keepBuffer = &CountKeep;
  ctx.firstFrame = 1;
  gKeeps = 0;
  const std::int32_t drift = BallRow().motion.drift;
  Balls_3D(&ctx);
  EXPECT_EQ(gKeeps, 0);
  EXPECT_EQ(LitPixels(), 0);
  EXPECT_EQ(BallRow().motion.drift, drift + 64);
}

}  // namespace
}  // namespace tarvelo::animations
