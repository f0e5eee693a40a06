/*
 * Draws the dot animations into a guarded frame buffer and checks the pixels, the family's state
 * and the number of random draws. The fixture resets the tables, pool, seed and both shared
 * states, then opens a pool frame. Each test calls Prepare for a cleared picture and a fresh
 * context, runs an entry or a drawing helper, and inspects the result. Phases, counters and held
 * peaks live outside the context, so they carry over from one Prepare to the next within a test.
 */
#include "animations/dots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

struct Point {
  int x, y;
};

// Keeps a pool frame open for the whole test body. TearDown closes it before freeing the pool, and
// tests that simulate several frames end and begin it themselves.
class DotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    PoolBeginFrame();
    SeedRandom(4321);
    DotState() = DotFamilyState{};
    SpectrumDotRing() = SpectrumDotState{};
  }
  void TearDown() override {
    PoolEndFrame();
    PoolFree();
  }

  // Replaces the whole context, so firstFrame and the work buffers must be set after this call.
  // The spectrum is only pointed to: its values survive, and tests may change them before or
  // after.
  void Prepare(int w, int h, int level) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.spectrum = spectrum.data();
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
  }

  // Collects the non-black pixels inside the picture, row by row. Pixels written outside it are
  // left to OnlyPictureWritten.
  std::vector<Point> Lit() const {
    std::vector<Point> out;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x)
        if (frame.at(x, y) != 0) out.push_back({x, y});
    return out;
  }
  // True when nothing outside the picture was written, guard margin included.
  bool OnlyPictureWritten() const {
    // Coordinates count from the picture's origin, so the raw buffer starts at -kGuard in both
    // directions.
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x)
        if ((x < 0 || y < 0 || x >= ctx.width || y >= ctx.height) && frame.at(x, y) != 0)
          return false;
    return true;
  }
  // Generator state after `draws` more draws from `from`.
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

// --- Dot and Dot2 ------------------------------------------------------------------------

struct Spray {
  const char* name;
  EntryFn entry;
  // A pointer to member lets one test loop read and set the phase of either entry.
  std::int32_t DotFamilyState::*phase;
  // The divisors turn level * scale into a spread and a number of points. The arm is the extra
  // reach in pixels of each drawn point; here a zero arm also marks the entry that mirrors its
  // points.
  int spreadDivisor, countDivisor, drawsPerPoint, arm;
};
const Spray kSprays[] = {{"Dot", &Dot, &DotFamilyState::dotPhase, 700, 4, 10, 0},
                         {"Dot2", &Dot2, &DotFamilyState::dot2Phase, 512, 64, 10, 2}};

// An unchanged generator state proves that silence makes no random draws at all, which looking at
// the pixels could not show.
TEST_F(DotsTest, SpraysDrawNothingAtSilenceAndHoldTheirPhase) {
  for (const Spray& s : kSprays) {
    Prepare(640, 480, 0);
    DotState().*s.phase = 1234;
    const std::uint32_t before = Rng().state;
    s.entry(&ctx);
    EXPECT_EQ(DotState().*s.phase, 1234) << s.name;
    EXPECT_TRUE(Lit().empty()) << s.name;
    EXPECT_EQ(Rng().state, before) << s.name;
  }
}

TEST_F(DotsTest, QuietSpraysDrawWithoutAdvancingThePhase) {
  // Level 15: 15 / 16 = 0 so the phase stays, yet level * scale / divisor points are drawn
  // around the cloud centre, which at phase 0 is (W/2 + W/4, H/2).
  struct Size {
    int w, h, scale;
  };
  for (const Size size : {Size{640, 480, 256}, Size{320, 240, 128}}) {
    for (const Spray& s : kSprays) {
      Prepare(size.w, size.h, 15);
      const std::uint32_t before = Rng().state;
      s.entry(&ctx);
      EXPECT_EQ(DotState().*s.phase, 0) << s.name;
      const int count = 15 * size.scale / s.countDivisor;
      // Comparing generator states counts the points even where they overlap. At 640x480, Dot
      // makes 15 * 256 / 4 = 960 points and 9600 draws, while Dot2 makes 60 points and 600 draws.
      EXPECT_EQ(Rng().state, StateAfter(before, long(count) * s.drawsPerPoint))
          << s.name << " " << size.w;
      // At scale 256 this gives 3840 / 700 = 5 for Dot and 3840 / 512 + 2 = 9 for Dot2.
      const int spread = 15 * size.scale / s.spreadDivisor + s.arm;
      // For 640x480 the centre is (480, 240).
      const int cx = size.w / 2 + size.w / 4, cy = size.h / 2;
      const auto lit = Lit();
      EXPECT_FALSE(lit.empty()) << s.name;
      for (const Point& p : lit) {
        const bool near = std::abs(p.x - cx) <= spread && std::abs(p.y - cy) <= spread;
        // Dot also paints each point mirrored through the middle, so its second cloud lies around
        // (160, 240). Dot2 has no such copy and must stay near the one centre.
        const bool nearMirror = s.arm == 0 && std::abs(size.w - p.x - cx) <= spread &&
                                std::abs(size.h - p.y - cy) <= spread;
        ASSERT_TRUE(near || nearMirror) << s.name << " at " << p.x << "," << p.y;
      }
    }
  }
}

TEST_F(DotsTest, DotCloudsArePointMirrorsThroughTheClipMiddle) {
  struct Case {
    int w, h, phase;
  };
  for (const Case c :
       {Case{640, 480, 0}, Case{641, 479, 5000}, Case{1024, 768, 20000}, Case{200, 150, 777}}) {
    Prepare(c.w, c.h, 255);
    DotState().dotPhase = c.phase;
    Dot(&ctx);
    // The phase advances by level / 16, and 255 / 16 = 15 in whole numbers.
    EXPECT_EQ(DotState().dotPhase, c.phase + 15);
    const auto lit = Lit();
    ASSERT_FALSE(lit.empty());
    // The mirror of column 0 is column w, outside the picture. As nothing may be written there,
    // this also requires column 0 and row 0 to stay black.
    for (const Point& p : lit)
      ASSERT_EQ(frame.at(p.x, p.y), frame.at(c.w - p.x, c.h - p.y))
          << c.w << "x" << c.h << " at " << p.x << "," << p.y;
    EXPECT_TRUE(OnlyPictureWritten()) << c.w << "x" << c.h;
  }
}

// The unclipped function draws the reference picture. The clipped one must match it inside the
// clip and leave everything else black.
TEST_F(DotsTest, ClippedPlusSignDrawsExactlyThePartInsideTheClip) {
  const ClipRect clip{0, 0, 100, 80};
  // Covers a whole sign, signs cut at the corners and edges, and centres outside the clip, of
  // which at most the tip of an arm can remain.
  const Point places[] = {{50, 40}, {0, 0},   {1, 40},  {99, 79},
                          {98, 78}, {-2, 40}, {50, 81}, {50, -3}};
  for (const Point& p : places) {
    FrameBuffer plain, clipped;
    plain.Clear();
    clipped.Clear();
    AddPlusSaturated(plain.origin(), kPitch, p.x, p.y, 0x405060);
    AddPlusSaturated(plain.origin(), kPitch, p.x, p.y, 0x405060);
    AddPlusSaturatedClipped(clipped.origin(), kPitch, clip, p.x, p.y, 0x405060);
    AddPlusSaturatedClipped(clipped.origin(), kPitch, clip, p.x, p.y, 0x405060);
    int inside = 0;
    // Scans six pixels beyond the clip on each side, to catch arms that leak out.
    for (int y = -6; y < 86; ++y)
      for (int x = -6; x < 106; ++x) {
        const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        ASSERT_EQ(clipped.at(x, y), in ? plain.at(x, y) : 0u)
            << p.x << "," << p.y << ": " << x << "," << y;
        inside += in && plain.at(x, y) != 0;
      }
    if (p.x == 50 && p.y == 40) {
      EXPECT_EQ(inside, 9);
      // Two additions of 0x405060 double each channel without overflow, so the centre receives the
      // colour exactly once per call.
      EXPECT_EQ(clipped.at(50, 40), 0x80A0C0u);
    }
  }
}

// --- Dot3 ----------------------------------------------------------------------------------

TEST_F(DotsTest, RosetteAtSilenceIsSevenTinyDiscsAtTheCentre) {
  Prepare(640, 480, 0);
  const std::uint32_t before = Rng().state;
  Dot3(&ctx);
  // The counter advances even in silence, so the rosette's motion does not depend on sound.
  EXPECT_EQ(DotState().dot3Counter, 1);
  EXPECT_EQ(Rng().state, before);
  const auto lit = Lit();
  ASSERT_FALSE(lit.empty());
  for (const Point& p : lit) {
    EXPECT_LE(std::abs(p.x - 320), 2) << p.x << "," << p.y;
    EXPECT_LE(std::abs(p.y - 240), 2) << p.x << "," << p.y;
  }
}

TEST_F(DotsTest, RosetteDiscsSitAtSevenEqualAnglesAroundTheCentre) {
  // Only a disc's centre pixel is pure white (no colour channel reaches 255), so the white
  // pixels mark the disc centres whenever no disc covers another's centre.
  constexpr double kStep = 2 * 3.14159265358979 / 7;
  int checked = 0;
  for (int f = 0; f < 60; ++f) {
    // Clears the picture but not the counter in DotState(), so each pass shows the next step of
    // the movement.
    Prepare(640, 480, 255);
    Dot3(&ctx);
    ASSERT_TRUE(OnlyPictureWritten()) << f;
    std::vector<double> angles;
    double rmin = 1e9, rmax = 0;
    for (const Point& p : Lit()) {
      if (frame.at(p.x, p.y) != 0xFFFFFFu) continue;
      const double dx = p.x - 320, dy = p.y - 240;
      angles.push_back(std::atan2(dy, dx));
      rmin = std::min(rmin, std::hypot(dx, dy));
      rmax = std::max(rmax, std::hypot(dx, dy));
    }
    ASSERT_LE(angles.size(), 7u) << f;
    // Overlapping discs hide centres, and on a small ring truncation distorts the angles too much,
    // so such frames are skipped. The count at the end makes sure enough frames were really
    // measured.
    if (angles.size() != 7 || rmin < 20) continue;
    ++checked;
    // Truncation shifts a centre by less than 1.42 pixels in all, so two radii can differ by less
    // than 2.83.
    EXPECT_LT(rmax - rmin, 2.9) << f;  // each centre truncates by under a pixel per axis
    std::sort(angles.begin(), angles.end());
    // Both ends of a gap may be off by about 1.5 pixels. At radius 20 that allows 0.15 radians,
    // against a step of about 0.9.
    const double tolerance = 2 * std::atan(1.5 / rmin);
    for (int i = 0; i < 7; ++i) {
      // atan2 covers a single turn, so the last gap runs from the largest angle to the smallest
      // one plus a full turn.
      double gap = (i < 6 ? angles[i + 1] : angles[0] + 2 * 3.14159265358979) - angles[i];
      EXPECT_NEAR(gap, kStep, tolerance) << "frame " << f << " gap " << i;
    }
  }
  EXPECT_GE(checked, 10);
}

TEST_F(DotsTest, RosetteStaysInsideThePictureAtEverySize) {
  // Point serves as width and height here. The last two sizes are very wide and very tall, where a
  // radius taken from the wrong side would leave the picture.
  for (const Point size :
       {Point{200, 150}, Point{641, 479}, Point{1024, 768}, Point{1024, 150}, Point{200, 768}}) {
    for (int f = 0; f < 40; ++f) {
      Prepare(size.x, size.y, 255);
      Dot3(&ctx);
      ASSERT_TRUE(OnlyPictureWritten()) << size.x << "x" << size.y << " frame " << f;
    }
  }
}

// --- Spectrum dot ring ---------------------------------------------------------------------

TEST_F(DotsTest, RingPeakJumpsUpAtOnceAndFallsByEightPercentToTheFloor) {
  Prepare(640, 480, 0);
  spectrum[79] = 255;  // dot 59 of mode 0
  SpectrumDot(&ctx);
  // The square root of 255 * 63 is about 126.75, so the peak is about 523, with 16 as the floor of
  // a silent dot.
  const float peak = std::sqrt(255.0f * 63.0f) * 4.0f + 16.0f;
  EXPECT_FLOAT_EQ(SpectrumDotRing().held[59], peak);
  EXPECT_FLOAT_EQ(SpectrumDotRing().held[58], 16.0f);
  spectrum[79] = 0;
  float expected = peak;
  // Falling from 523 by a factor of 0.92, the peak first drops below 16 after 42 frames and takes
  // the floor on the next, so 60 frames are enough.
  for (int f = 0; f < 60; ++f) {
    SpectrumDot(&ctx);
    // A falling peak may dip just under the live value for one frame before taking it.
    expected = 16.0f < expected ? expected * 0.92f : 16.0f;
    ASSERT_FLOAT_EQ(SpectrumDotRing().held[59], expected) << f;
  }
  EXPECT_FLOAT_EQ(SpectrumDotRing().held[59], 16.0f);
}

TEST_F(DotsTest, LoudDotIsPushedAgainstTheEdgeWithItsFullSize) {
  spectrum[79] = 255;
  const ClipRect clip{0, 0, 640, 480};
  // The held peaks are fresh from SetUp, so this first call takes the loud value at once, with no
  // fall in between.
  const RingDot dot = NextRingDot(0, 59, spectrum.data(), clip);
  const float rad = std::sqrt(255.0f * 63.0f) * 4.0f + 16.0f;
  EXPECT_NEAR(dot.size, rad / 4 + 2, 1e-3);  // about 132.8, below the cap cy - 10
  // The next four checks keep the whole dot inside the picture: its centre stays at least its size
  // away from each edge.
  EXPECT_GE(dot.x, int(dot.size));
  EXPECT_LE(dot.x, 640 - int(dot.size) - 1);
  EXPECT_GE(dot.y, int(dot.size));
  EXPECT_LE(dot.y, 480 - int(dot.size) - 1);
  // Dot 59 of 60 sits just short of angle 0: it is pressed against the right edge.
  EXPECT_EQ(dot.x, int(640 - dot.size - 1));
}

TEST_F(DotsTest, SilentRingIsSmallAndAColourWheel) {
  const ClipRect clip{0, 0, 640, 480};
  struct Case {
    int mode, count;
    float size;
  };
  // A silent dot has radius 16, which gives 16 / 4 + 2 = 6 in modes 0 and 3, and 16 / 3 + 2, about
  // 7.33, in modes 1 and 2.
  for (const Case c : {Case{0, 60, 6.0f}, Case{1, 128, 16.0f / 3 + 2}, Case{2, 128, 16.0f / 3 + 2},
                       Case{3, 60, 6.0f}}) {
    // The modes share one ring state, so each starts from a fresh one.
    SpectrumDotRing() = SpectrumDotState{};
    std::vector<RingDot> dots;
    for (int i = 0; i < c.count; ++i) dots.push_back(NextRingDot(c.mode, i, spectrum.data(), clip));
    for (int i = 0; i < c.count; ++i) {
      // The 1.5 pixels allow for positions cut to whole pixels.
      EXPECT_NEAR(std::hypot(dots[i].x - 320, dots[i].y - 240), 16.0, 1.5) << c.mode << " " << i;
      EXPECT_FLOAT_EQ(dots[i].size, c.size);
      // The opposite dot has red and blue exchanged.
      const std::uint32_t a = dots[i].colour, b = dots[(i + c.count / 2) % c.count].colour;
      EXPECT_NEAR(int((a >> 16) & 255), int(b & 255), 1) << c.mode << " " << i;
      EXPECT_NEAR(int(a & 255), int((b >> 16) & 255), 1) << c.mode << " " << i;
    }
    EXPECT_EQ(dots[0].colour >> 16, 255u);  // dot 0 is at the red end of the wheel
  }
}

TEST_F(DotsTest, RingPhaseTurnsAndWrapsToZero) {
  Prepare(640, 480, 0);
  SpectrumDotRing().phase = 6.0f;
  SpectrumDot2(&ctx);
  EXPECT_FLOAT_EQ(SpectrumDotRing().phase, 6.02f);
  // 6.27 + 0.02 = 6.29 passes a full turn of about 6.283. The phase then becomes exactly 0, not
  // the small remainder.
  SpectrumDotRing().phase = 6.27f;
  SpectrumDot2(&ctx);
  EXPECT_EQ(SpectrumDotRing().phase, 0.0f);
}

TEST_F(DotsTest, LoudRingStaysInsideThePictureInEveryMode) {
  const EntryFn entries[] = {&SpectrumDot, &SpectrumDot2, &SpectrumDot3, &SpectrumDot4};
  for (const Point size :
       {Point{200, 150}, Point{641, 479}, Point{1024, 768}, Point{200, 768}, Point{1024, 150}}) {
    for (int mode = 0; mode < 4; ++mode) {
      std::fill(spectrum.begin(), spectrum.end(), std::uint8_t(255));
      Prepare(size.x, size.y, 255);
      for (int f = 0; f < 4; ++f) {
        // Repaints the picture before each frame, so the count further down sees only what the
        // last frame drew. The background is not black, so darkened pixels count as changes too.
        for (int y = 0; y < size.y; ++y)
          for (int x = 0; x < size.x; ++x) frame.at(x, y) = 0x203040;
        ctx.firstFrame = f == 0;
        entries[mode](&ctx);
        ASSERT_TRUE(OnlyPictureWritten()) << size.x << "x" << size.y << " mode " << mode;
        // Moves the pool on to its next frame, so later passes run with the buffers an entry kept
        // from the first.
        PoolEndFrame();
        PoolBeginFrame();
      }
      int changed = 0;
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) changed += frame.at(x, y) != 0x203040u;
      EXPECT_GT(changed, 0) << size.x << "x" << size.y << " mode " << mode;
    }
  }
}

TEST_F(DotsTest, GlassBallRingBorrowsItsSpriteOnceAndKeepsIt) {
  Prepare(640, 480, 0);
  ctx.firstFrame = 1;
  SpectrumDot4(&ctx);
  ASSERT_NE(ctx.workBuffer[0], nullptr);
  const int slot = ctx.workSlot[0];
  EXPECT_TRUE(Pool().keep[slot]);
  // The ball sprite's main highlight: row 64 - 21, column 64 + 21.
  EXPECT_EQ((ctx.workBuffer[0][43 * kPitch + 85] >> 16) & 255, 200u);
  // Prepare is not called again, because a new context would lose the borrowed buffer. Each pass
  // must find the sprite in the same slot, still marked as kept.
  for (int f = 0; f < 3; ++f) {
    PoolEndFrame();
    PoolBeginFrame();
    ctx.firstFrame = 0;
    SpectrumDot4(&ctx);
    EXPECT_EQ(ctx.workSlot[0], slot);
    EXPECT_TRUE(Pool().keep[slot]) << f;
  }
  EXPECT_FALSE(Lit().empty());
}

TEST_F(DotsTest, GlassBallRingSkipsTheFrameWhenNoBufferCanBeBorrowed) {
  // With every slot marked as used, the entry's request for a buffer has to fail.
  for (int s = 0; s < kPoolSlots; ++s) Pool().inUse[s] = true;
  Prepare(640, 480, 0);
  ctx.firstFrame = 1;
  // The stale slot and pointer must not be taken for a sprite: the entry has to clear the pointer
  // and must not mark slot 7 as kept.
  ctx.workSlot[0] = 7;  // left over from another entry
  ctx.workBuffer[0] = frame.origin();
  const float phase = SpectrumDotRing().phase;
  SpectrumDot4(&ctx);
  EXPECT_EQ(ctx.workBuffer[0], nullptr);
  EXPECT_FALSE(Pool().keep[7]);
  EXPECT_TRUE(Lit().empty());
  // A skipped frame does not turn the ring either.
  EXPECT_EQ(SpectrumDotRing().phase, phase);
  ctx.firstFrame = 0;
  SpectrumDot4(&ctx);  // still no sprite: still nothing
  EXPECT_TRUE(Lit().empty());
}

TEST_F(DotsTest, FadingCrossAddsFullColourAtTheCentreAndFadesAlongItsArms) {
  Prepare(100, 80, 0);
  const ClipRect clip{0, 0, 100, 80};
  AddFadingCross(frame.origin(), kPitch, clip, 50, 40, 4, 100, 60, 20);
  EXPECT_EQ(frame.at(50, 40), 0xC87828u);  // both arms: twice the colour
  // d = |offset| * 16384: the colour falls by a quarter per pixel.
  for (int o = 1; o <= 4; ++o) {
    // Subtracts the share d / 65536 of each channel. One pixel out, 100 loses 25 and becomes 75;
    // four pixels out, nothing is left, so the ends of the arms are black.
    const auto expect = [o](int c) { return c - ((o * 16384 * c) >> 16); };
    const std::uint32_t want = std::uint32_t(expect(100) << 16 | expect(60) << 8 | expect(20));
    EXPECT_EQ(frame.at(50 + o, 40), want) << o;
    EXPECT_EQ(frame.at(50 - o, 40), want) << o;
    EXPECT_EQ(frame.at(50, 40 + o), want) << o;
    EXPECT_EQ(frame.at(50, 40 - o), want) << o;
  }
  // Only the two arms are drawn: the diagonal neighbour and the first pixel beyond the reach stay
  // black.
  EXPECT_EQ(frame.at(51, 41), 0u);
  EXPECT_EQ(frame.at(55, 40), 0u);

  // Saturates, clips its arms, and skips centres on the last column or row.
  Prepare(100, 80, 0);
  // An arm of 5 from (1, 1) would reach -4, so the left and upper arms must be cut at the clip.
  AddFadingCross(frame.origin(), kPitch, clip, 1, 1, 5, 200, 200, 200);
  AddFadingCross(frame.origin(), kPitch, clip, 1, 1, 5, 200, 200, 200);
  EXPECT_EQ(frame.at(1, 1), 0xFFFFFFu);
  AddFadingCross(frame.origin(), kPitch, clip, 99, 40, 5, 200, 200, 200);
  AddFadingCross(frame.origin(), kPitch, clip, 40, 79, 5, 200, 200, 200);
  // Looks two pixels from the skipped centre, where a drawn arm of length 5 would still be
  // visible.
  EXPECT_EQ(frame.at(97, 40), 0u);
  EXPECT_EQ(frame.at(40, 77), 0u);
  EXPECT_TRUE(OnlyPictureWritten());
}

}  // namespace
}  // namespace tarvelo::animations
