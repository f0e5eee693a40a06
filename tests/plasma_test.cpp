/*
 * Runs the plasma and fantasy generators on a frame buffer and compares the pixels and leftover
 * state with rules restated here. A test sets the clip, then calls Run with a level, a beat flag
 * and a first-frame flag. The generator updates the global gPlasma, and the test rebuilds the
 * expected picture from the tables found there. Since gPlasma and the random generator are global,
 * the fixture resets both before each test. Walker pictures are rebuilt from a copy taken before
 * the call, because a plain frame paints first and steps afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effects/kernel_dispatch.h"
#include "effects/plasma_palette.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"

namespace tarvelo {
namespace {

// Counts draws by replaying the generator's state step until it reaches the second state, so the
// constants must match those behind RandomDraw. Equal states give 0 because the test precedes the
// step. The recurrence visits all 2^32 states before repeating, so the first match is the true
// count; -1 means more than 65535 steps.
int DrawsBetween(std::uint32_t from, std::uint32_t to) {
  for (int n = 0; n < 1 << 16; ++n) {
    if (from == to) return n;
    from = from * 214013u + 2531011u;
  }
  return -1;
}

using Generator = std::function<void(std::uint32_t* origin, const ClipRect& clip, int level,
                                     int beat, int firstFrame)>;

struct Named {
  const char* name;
  Generator run;
};

// Every generator with the effect's argument list; Plasma5 and Plasma10 ignore what they
// do not take.
const Named kGenerators[] = {
    {"Fantasy",
     [](auto* o, auto& c, int l, int b, int f) { GenerateFantasy(o, kPitch, c, l, b, f); }},
    {"Fantasy2",
     [](auto* o, auto& c, int l, int b, int f) { GenerateFantasy2(o, kPitch, c, l, b, f); }},
    {"Plasma",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma(o, kPitch, c, l, b, f); }},
    {"Plasma2",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma2(o, kPitch, c, l, b, f); }},
    {"Plasma3",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma3(o, kPitch, c, l, b, f); }},
    {"Plasma4",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma4(o, kPitch, c, l, b, f); }},
    {"Plasma5", [](auto* o, auto& c, int l, int, int) { GeneratePlasma5(o, kPitch, c, l); }},
    {"Plasma6",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma6(o, kPitch, c, l, b, f); }},
    {"Plasma7",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma7(o, kPitch, c, l, b, f); }},
    {"Plasma8",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma8(o, kPitch, c, l, b, f); }},
    {"Plasma9",
     [](auto* o, auto& c, int l, int b, int f) { GeneratePlasma9(o, kPitch, c, l, b, f); }},
    {"Plasma10", [](auto* o, auto& c, int l, int b, int) { GeneratePlasma10(o, kPitch, c, l, b); }},
};

// An unknown name records a failure but still returns a callable generator, so the calling test
// can carry on to its own checks.
const Generator& Find(const std::string& name) {
  for (const Named& g : kGenerators)
    if (name == g.name) return g.run;
  ADD_FAILURE() << name;
  return kGenerators[0].run;
}

class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gPlasma = PlasmaState{};
    SeedRandom(777);
  }
  // Returns how many random numbers the frame consumed, found by comparing the generator's state
  // before and after. Tests that only need the picture ignore the result.
  int Run(const std::string& name, int level, int beat, int firstFrame) {
    const std::uint32_t before = Rng().state;
    Find(name)(frame_->origin(), clip_, level, beat, firstFrame);
    return DrawsBetween(before, Rng().state);
  }
  std::uint32_t At(int x, int y) const { return frame_->at(x, y); }
  // The right edge doubles as the width, and the bottom edge as the height, because the clips in
  // these tests start at (0, 0).
  int W() const { return clip_.right; }
  int H() const { return clip_.bottom; }

  std::unique_ptr<FrameBuffer> frame_ = std::make_unique<FrameBuffer>();
  ClipRect clip_{0, 0, 120, 90};
};

TEST_F(PlasmaTest, RandomRealRangeReachesBothEnds) {
  // Search a state whose next draw is 0, then one whose next draw is 32767.
  for (int want : {0, 32767}) {
    std::uint32_t s = 1;
    for (;; ++s) {
      SeedRandom(s);
      if (RandomDraw() == want) break;
    }
    // The search used up the wanted draw, so the same seed is set again to make it the next one.
    // Draws 0 and 32767 must map exactly onto the two ends, which makes the range inclusive.
    SeedRandom(s);
    EXPECT_DOUBLE_EQ(RandomRealRange(100, 600), want == 0 ? 100.0 : 600.0);
  }
}

TEST_F(PlasmaTest, RandomDrawsPerFrame) {
  struct Case {
    const char* name;
    int onBeat;  // beats and first frames re-randomise alike
    int plain;
  };
  const Case kCases[] = {
      {"Plasma", 6, 0},  {"Plasma2", 8, 0},  {"Plasma3", 5, 0}, {"Plasma4", 6, 0},
      {"Plasma5", 0, 0}, {"Plasma6", 12, 0}, {"Plasma7", 5, 0}, {"Plasma8", 3, 0},
      {"Plasma9", 5, 0}, {"Plasma10", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first-frame run comes first so that the plain frame after it works on initialised state.
    // The two Fantasy generators are left out because their retries make the count vary with the
    // seed.
    EXPECT_EQ(Run(c.name, 100, 0, 1), c.onBeat);
    EXPECT_EQ(Run(c.name, 100, 0, 0), c.plain);
    EXPECT_EQ(Run(c.name, 100, 1, 0), c.onBeat);
  }
}

TEST_F(PlasmaTest, FantasyDrawsPeriodPhaseAndTwoDifferentChannels) {
  for (const char* name : {"Fantasy", "Fantasy2"}) {
    SCOPED_TRACE(name);
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      // Expected draws: Fantasy's period and phase, then a shift and retries until the
      // second shift differs.
      SeedRandom(seed);
      if (std::string(name) == "Fantasy") RandomDraw(), RandomDraw();
      const int a = RandomDraw() % 3 * 8;
      // The count starts with the draws already made: period, phase and first shift for Fantasy,
      // just the first shift for Fantasy2. The loop adds one per rejected shift and the line after
      // it adds the accepted one, so without a retry the totals are 4 and 2.
      int b, draws = std::string(name) == "Fantasy" ? 3 : 1;
      while ((b = RandomDraw() % 3 * 8) == a) ++draws;
      ++draws;
      // Seeding again lets the generator consume the very sequence that was just predicted by
      // hand.
      SeedRandom(seed);
      ASSERT_EQ(Run(name, 80, 1, 0), draws);
      for (int y = 0; y < H(); ++y)
        for (int x = 0; x < W(); ++x)
          ASSERT_EQ(At(x, y), std::uint32_t(gPlasma.wave[x]) << a | std::uint32_t(gPlasma.wave[y])
                                                                        << b);
    }
  }
}

TEST_F(PlasmaTest, TallPictureReadsWaveEntriesBeyondTheWidth) {
  clip_ = {0, 0, 200, 300};
  // Fills the table with a known pattern before the run. The generator rewrites entries only up to
  // the picture's width, so row 250 of a 200-wide picture must show the old entry: 250 * 7 = 1750,
  // which is 214 as a byte.
  for (int i = 0; i < kPlasmaWaveSize; ++i) gPlasma.wave[i] = std::uint8_t(i * 7);
  Run("Fantasy", 0, 0, 1);
  for (int i = 200; i < kPlasmaWaveSize; ++i) ASSERT_EQ(gPlasma.wave[i], std::uint8_t(i * 7));
  const int b = gPlasma.fantasy.shiftB;
  EXPECT_EQ((At(0, 250) >> b) & 0xFF, std::uint8_t(250 * 7));
}

TEST_F(PlasmaTest, PlasmaOffsetsAndChannelPairs) {
  // Plain frames add (level - 60) / 4 to both offsets, truncated. Level 60 therefore adds 0, and
  // level 255 adds 195 / 4 = 48, which reaches 1008 after 21 frames.
  Run("Plasma", 60, 0, 1);
  EXPECT_EQ(gPlasma.plasma.ox, 0);
  Run("Plasma", 60, 0, 0);
  EXPECT_EQ(gPlasma.plasma.oy, 0);
  for (int frame = 1; frame <= 21; ++frame) {
    Run("Plasma", 255, 0, 0);
    ASSERT_EQ(gPlasma.plasma.ox, 48 * frame);
    ASSERT_EQ(gPlasma.plasma.oy, 48 * frame);
  }
  Run("Plasma", 255, 0, 0);  // 1056 leaves the range
  EXPECT_EQ(gPlasma.plasma.ox, 0);
  Run("Plasma", 0, 0, 0);  // (0 - 60) / 4 = -15
  EXPECT_EQ(gPlasma.plasma.oy, -15);
  // The pixel rule, and the channel pair walking through k mod 3 and (k / 3) mod 3. Taller
  // than 256 rows, where rows 256 apart share their first term.
  clip_ = {0, 0, 200, 600};
  // Both shifts can coincide: k = 4 gives 8 and 8, k = 8 gives 16 and 16, k = 9 gives 0 and 0. The
  // two terms then share one channel, which is why the pixel rule combines them with OR instead of
  // a sum that could carry.
  for (int k = 1; k <= 9; ++k) {
    Run("Plasma", 140, 1, 0);
    const auto& st = gPlasma.plasma;
    ASSERT_EQ(st.shiftA, k % 3 * 8);
    ASSERT_EQ(st.shiftB, k / 3 % 3 * 8);
    const std::uint8_t* wave = gPlasma.wave;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) {
        // The offsets may be negative, as the -15 above shows; masking with 0xFF still yields a
        // table index from 0 to 255. They are read after the run because the frame paints with the
        // offsets it leaves behind.
        const std::uint32_t p = std::uint32_t(wave[(wave[x] + st.oy + y) & 0xFF]) << st.shiftA |
                                std::uint32_t(wave[(wave[y] + st.ox + x) & 0xFF]) << st.shiftB;
        ASSERT_EQ(At(x, y), p) << x << "," << y;
      }
  }
}

// The phase walker's index of pixel (x, y) from the walker as it was before the frame.
unsigned WalkerIndex(const PhaseWalker& w, int x, int y) {
  const std::uint8_t* wave = gPlasma.wave;
  // The byte cast wraps the position modulo 256, so backward steps work: start 2 with dx = -1 at x
  // = 5 gives -3, which is entry 253.
  const std::uint8_t xp = std::uint8_t(w.x + w.dx * x + w.rowX * y);
  return (wave[xp] + wave[std::uint8_t(w.a + w.rowA * y)] + wave[std::uint8_t(w.b + w.rowB * y)]) &
         0xFF;
}

TEST_F(PlasmaTest, PhaseWalkerPaintsRowsAndStepsByFrame) {
  for (const char* name : {"Plasma3", "Plasma6"}) {
    SCOPED_TRACE(name);
    PhaseWalker& walker =
        std::string(name) == "Plasma3" ? gPlasma.plasma3.walker : gPlasma.plasma6.walker;
    // Plasma6 paints blocks of 2 x 2 pixels, so its walker advances once per two columns and once
    // per two rows.
    const int block = std::string(name) == "Plasma3" ? 1 : 2;
    Run(name, 200, 0, 1);
    for (int frame = 0; frame < 3; ++frame) {
      // This has to be a copy: walker refers to the live state, which the run moves on after
      // painting.
      const PhaseWalker before = walker;
      Run(name, 200, 0, 0);
      for (int y = 0; y < H(); ++y)
        for (int x = 0; x < W(); ++x)
          ASSERT_EQ(At(x, y), gPlasma.palette[WalkerIndex(before, x / block, y / block)])
              << x << "," << y;
      EXPECT_EQ(walker.a, std::uint8_t(before.a - 1));
      EXPECT_EQ(walker.b, std::uint8_t(before.b + 4));
      EXPECT_EQ(walker.x, std::uint8_t(before.x + 3));
    }
    EXPECT_EQ(walker.rowA, 3);
    // In byte arithmetic 254 is a step back of 2: three rows give 762, which wraps to 250, the
    // same as -6.
    EXPECT_EQ(walker.rowX, 254);
    EXPECT_TRUE(walker.rowB == 2 || walker.rowB == 4 || walker.rowB == 6);
    EXPECT_TRUE(walker.dx == 1 || walker.dx == -1);
    EXPECT_LT(walker.x0, 100);
  }
}

TEST_F(PlasmaTest, PlasmaTwoSlowsDownAfterABeatAndStops) {
  Run("Plasma2", 200, 1, 1);
  EXPECT_EQ(gPlasma.plasma2.energy, 50.0f);
  float energy = 50.0f;
  int previousE = 50;
  std::unique_ptr<FrameBuffer> previous = std::make_unique<FrameBuffer>();
  for (int frame = 0; frame < 120; ++frame) {
    // Copies the state the frame is about to paint from; the run then decays the energy and moves
    // the phases by the decayed value.
    const auto st = gPlasma.plasma2;
    Run("Plasma2", 0, 0, 0);
    // The walker with Plasma2's own steps: A by 3, B by its row step, X back by 2.
    const std::uint8_t* wave = gPlasma.wave;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) {
        const unsigned i =
            (wave[std::uint8_t(st.x + st.dx * x - 2 * y)] + wave[std::uint8_t(st.a + 3 * y)] +
             wave[std::uint8_t(st.b + st.rowB * y)]) &
            0xFF;
        ASSERT_EQ(At(x, y), gPlasma.palette[i]) << x << "," << y;
      }
    // The product is formed in double and rounded to float every frame. The same rounding is
    // needed here, since the energies are compared for exact equality.
    energy = float(energy * 0.98);
    ASSERT_EQ(gPlasma.plasma2.energy, energy);
    const int e = int(energy);
    // Integer division sets the speeds: on the first frame e = 49, so A moves by 0, B by 4 and X
    // by 3. Once e is below 11 all three quotients are 0 and the picture stands still, after about
    // 75 of the 120 frames.
    EXPECT_EQ(gPlasma.plasma2.a, std::uint8_t(st.a + e / 80));
    EXPECT_EQ(gPlasma.plasma2.b, std::uint8_t(st.b + e / 11));
    EXPECT_EQ(gPlasma.plasma2.x, std::uint8_t(st.x + e / 16));
    if (previousE < 11) {
      // The last frame moved nothing, so this one painted the same picture.
      for (int y = 0; y < H(); ++y)
        for (int x = 0; x < W(); ++x) ASSERT_EQ(At(x, y), previous->at(x, y));
    }
    previousE = e;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < W(); ++x) previous->at(x, y) = At(x, y);
  }
  EXPECT_LT(energy, 11.0f);
}

TEST_F(PlasmaTest, PlasmaSixCyclesItsPaletteModeOnBeats) {
  // Which of red, green, blue carry the ramp in modes 0 to 5.
  const bool kRamp[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  for (int beat = 1; beat <= 12; ++beat) {
    Run("Plasma6", 100, 1, 0);
    const int mode = gPlasma.plasma6.mode;
    // The mode starts at 0 and advances before the palette is built, so the first beat shows mode
    // 1 and the sixth returns to 0. Twelve beats cover the cycle twice.
    ASSERT_EQ(mode, beat % 6);
    for (int ch = 0; ch < 3; ++ch) {
      // Channel 0 is red at bit 16, channel 1 green at bit 8 and channel 2 blue at bit 0. A
      // channel with the ramp rises from index 0 to its peak at 128; the others hold one value
      // across the palette.
      const int shift = 16 - 8 * ch;
      auto channel = [&](int i) { return int(gPlasma.palette[i] >> shift) & 0xFF; };
      if (kRamp[mode][ch]) {
        EXPECT_EQ(channel(0), 1);  // 128 - 127
        EXPECT_GE(channel(128), 254);
        EXPECT_NEAR(channel(64), 128, 1);
      } else {
        for (int i = 1; i < 256; ++i) ASSERT_EQ(channel(i), channel(0)) << ch;
      }
    }
  }
}

TEST_F(PlasmaTest, OddSizesBlocksReachOnePastAndRingsStopShort) {
  clip_ = {0, 0, 201, 151};
  struct Case {
    const char* name;
    bool pastTheClip;  // blocks write column 201 and row 151; rings leave 200 and 150
  };
  for (const Case& c : {Case{"Plasma6", true}, Case{"Plasma5", false}, Case{"Plasma8", false}}) {
    SCOPED_TRACE(c.name);
    frame_->Clear();
    for (int y = 0; y <= 151; ++y)
      for (int x = 0; x <= 202; ++x) frame_->at(x, y) = 0xABCDEF01u;  // outside 0x00RRGGBB
    Run(c.name, 100, 0, 1);
    EXPECT_NE(At(0, 0), 0xABCDEF01u);
    if (c.pastTheClip) {
      EXPECT_NE(At(201, 10), 0xABCDEF01u);
      EXPECT_NE(At(10, 151), 0xABCDEF01u);
      EXPECT_EQ(At(202, 10), 0xABCDEF01u);
      // The last block starts at (200, 150) and straddles the clip's edge, so it is checked along
      // with the others. The buffer must have room for that extra column and row.
      for (int y = 0; y < 152; y += 2)
        for (int x = 0; x < 202; x += 2)
          ASSERT_TRUE(At(x + 1, y) == At(x, y) && At(x, y + 1) == At(x, y) &&
                      At(x + 1, y + 1) == At(x, y));
    } else {
      EXPECT_NE(At(199, 149), 0xABCDEF01u);
      EXPECT_EQ(At(200, 10), 0xABCDEF01u);
      EXPECT_EQ(At(10, 150), 0xABCDEF01u);
    }
  }
}

TEST_F(PlasmaTest, PlasmaSevenDiscRadiusFollowsTheLevel) {
  clip_ = {0, 0, 120, 90};
  const int hw = 60, hh = 45;
  Run("Plasma7", 0, 0, 1);
  // Both runs below start from this snapshot, so walker and palette agree and the pictures can
  // differ only through the level.
  const PlasmaState saved = gPlasma;
  // Silence: E = 0, radius 1.
  Run("Plasma7", 0, 0, 0);
  EXPECT_EQ(gPlasma.plasma7.radius, 1);
  std::unique_ptr<FrameBuffer> quiet = std::make_unique<FrameBuffer>();
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) quiet->at(x, y) = At(x, y);
  // The same frame at full level (K set back so it lands on the same count): radius hh.
  gPlasma = saved;
  // Level 255 moves the count by 255 / 64 = 3 where silence moves it by 0, hence the 3 taken off
  // beforehand.
  gPlasma.plasma7.k -= 255 / 64;
  Run("Plasma7", 255, 0, 0);
  EXPECT_EQ(gPlasma.plasma7.radius, hh);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const int d2 = (x - hw) * (x - hw) + (y - hh) * (y - hh);
      // The disc's test is strict: with radius 45 a pixel 44 columns from the centre is inverted
      // and one 45 away is not. Radius 1 covers just the centre, which is inverted in both runs
      // and so cancels in the XOR.
      const bool onlyLoudInverts = d2 < hh * hh && d2 > 0;
      ASSERT_EQ(At(x, y) ^ quiet->at(x, y), onlyLoudInverts ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  // The centre is inverted in both: it differs from the walker's own colour.
  const PhaseWalker w = saved.plasma7.walker;
  EXPECT_EQ(quiet->at(hw, hh), gPlasma.palette[WalkerIndex(w, hw, hh)] ^ 0xFFFFFFu);
}

TEST_F(PlasmaTest, PixelRulesOfTheRadialAndTableGenerators) {
  // Each generator against its per-pixel rule, read back from the tables it left, at a
  // small size and at one near the widest picture (vector steps and their tails), in the
  // widest build this processor has and in the 128-bit one.
  int width = 130, height = 96, hw = 65, hh = 48;
  struct Case {
    const char* name;
    std::function<std::uint32_t(int x, int y)> pixel;
  };
  const std::uint8_t* wave = gPlasma.wave;
  const std::uint32_t* palette = gPlasma.palette;
  PhaseWalker walker9;
  const Case kCases[] = {
      {"Plasma4",
       [&](int x, int y) { return palette[(wave[x] + wave[y] + 2 * gPlasma.plasma4.t) & 0xFF]; }},
      {"Plasma5",
       [&](int x, int y) {
         // The shift floors negative values: at the centre -80000 >> 9 is -157, and the mask turns
         // that into entry 99.
         const int r2 = (x - hw) * (x - hw) + (y - hh) * (y - hh);
         return palette[wave[((r2 - 80000) >> 9) & 0xFF]];
       }},
      {"Plasma8",
       [&](int x, int y) {
         // The scale adapts the rings to the picture size. At 130 x 96 it is 524288 / 6529 = 80,
         // so the corner (0, 0) reaches 522320 >> 10 = 510, almost two trips through the table.
         const int r2 = (x - hw) * (x - hw) + (y - hh) * (y - hh);
         return palette[wave[((r2 * (0x80000 / (hw * hw + hh * hh))) >> 10) & 0xFF]];
       }},
      {"Plasma9",
       [&](int x, int y) {
         // A higher level gives a smaller factor and so wider rings. At 130 x 96 s is about
         // 0.2018, and a stored level of 100 gives f = 991.
         const float s = float(width + height) * 0.00089285715f;
         const int f = int((300 - gPlasma.plasma9.level) / s);
         const int r2 = (x - hw) * (x - hw) + (y - hh) * (y - hh);
         const unsigned base = wave[std::uint8_t(walker9.a + 3 * y)] +
                               wave[std::uint8_t(walker9.b + walker9.rowB * y)];
         return palette[(base + wave[((r2 * f) >> 14) & 0xFF]) & 0xFF];
       }},
      {"Plasma10",
       [&](int x, int y) {
         const int n = gPlasma.plasma10.frame, q = y / 4;
         const unsigned c1 = (wave[q & 0xFF] + q) & 0xFF, c2 = wave[(q + n) & 0xFF];
         // The product changes sign between quadrants, and the shift floors it: at (0, 0) of 130 x
         // 96 it is -48 * 65 = -3120, giving -7 before the mask.
         const int s = (y - hh) * (hw - x);
         return palette[(wave[((s >> 9) + c2) & 0xFF] + x / 4 + c1) & 0xFF];
       }},
  };
  struct WidestAgain {
    // A failed ASSERT leaves the test function early; the destructor still clears the global flag,
    // so later tests do not inherit the narrow setting.
    ~WidestAgain() { NarrowVectorsForced() = false; }
  } widestAgain;
  for (const bool narrow : {false, true})
    for (const auto& [w, h] : {std::pair{130, 96}, std::pair{1022, 78}}) {
      NarrowVectorsForced() = narrow;
      width = w, height = h, hw = w / 2, hh = h / 2;
      clip_ = {0, 0, w, h};
      for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " " << w << "x" << h << (narrow ? " 128-bit" : ""));
        // State carries over from the previous size, so each case begins with a first-frame run at
        // the new one.
        Run(c.name, 255, 1, 1);
        for (int frame = 0; frame < 4; ++frame) {
          walker9 = gPlasma.plasma9.walker;
          // A beat in between, except where the rule needs the walker from before the frame.
          const bool beat = frame == 2 && std::string(c.name) != "Plasma9";
          Run(c.name, 90 + 50 * frame, beat, 0);
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) ASSERT_EQ(At(x, y), c.pixel(x, y)) << x << "," << y;
        }
      }
    }
}

// A beat adds the level to the energy without decay, while a plain frame keeps 15/16 of it,
// rounded down. Every frame then adds the resulting energy to the phase, giving 200, 500 and 781.
TEST_F(PlasmaTest, PlasmaTenPumpsEnergyOnBeatsAndLetsItDecay) {
  Run("Plasma10", 200, 1, 0);
  EXPECT_EQ(gPlasma.plasma10.energy, 200);
  EXPECT_EQ(gPlasma.plasma10.phase, 200);
  Run("Plasma10", 100, 1, 0);
  EXPECT_EQ(gPlasma.plasma10.energy, 300);
  Run("Plasma10", 100, 0, 0);
  EXPECT_EQ(gPlasma.plasma10.energy, 281);  // 300 * 15 / 16
  EXPECT_EQ(gPlasma.plasma10.phase, 200 + 300 + 281);
  EXPECT_EQ(gPlasma.plasma10.frame, 3);
}

}  // namespace
}  // namespace tarvelo
