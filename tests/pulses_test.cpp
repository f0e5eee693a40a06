#include "animations/pulses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "animations/animations.h"
#include "entry_frame.h"

namespace tarvelo::animations {
namespace {

class PulsesTest : public tarvelo::testing::EntryFrame {
 protected:
  void SetUp() override {
    EntryFrame::SetUp();
    PulseState() = PulseFamilyState{};
  }
};

// floor(sqrt(n)) by bisection, independent of the floating-point square root.
std::uint64_t FloorSqrt(std::uint64_t n) {
  std::uint64_t lo = 0, hi = 1u << 22;
  while (lo < hi) {
    const std::uint64_t mid = (lo + hi + 1) / 2;
    if (mid * mid <= n)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The ring exactly as described: every pixel of the square, the square root by its rule.
void ReferenceRing(std::uint32_t* buffer, int pitch, int cx, int cy, int r, int t,
                   std::uint32_t colour) {
  const int reach = r + 2 * t;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const std::uint64_t q = std::uint64_t(dx * dx + dy * dy) >> 2;
      const long s = long(FloorSqrt(q << 20));
      const long e = std::labs(512L * r - s);
      if (e >= 1024L * t) continue;
      const std::uint32_t a = std::uint32_t(((1024L * t - e) * (32768L / (2 * t))) >> 16);
      std::uint32_t& p = buffer[(cy + dy) * pitch + cx + dx];
      std::uint32_t out = 0;
      for (int shift : {0, 8, 16}) {
        const std::uint32_t o = (p >> shift) & 255u, c = (colour >> shift) & 255u;
        out |= ((o * (256u - a) + c * a) >> 8) << shift;
      }
      p = out;
    }
}

TEST_F(PulsesTest, PulseSizeAtTheUsualPictureSizes) {
  EXPECT_EQ(PulseSize(640, 480), 256);
  EXPECT_EQ(PulseSize(1024, 768), 409);
  EXPECT_EQ(PulseSize(200, 150), 80);
  EXPECT_EQ(PulseSize(1024, 300), 160);  // the height limits a wide picture
}

TEST_F(PulsesTest, RingSquareRootIsTheTablesRuleEverywhere) {
  for (std::uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(RingSqrt(i), gTables.sqrt[i]) << i;
  // Past the table, including perfect squares and both sides of the wide table's end.
  std::vector<std::uint32_t> indices = {8192, 8193, 10000, 76440, 131071, 131072, 400000, 1u << 24};
  for (std::uint32_t k = 91; k < 700; k += 37) indices.push_back(k * k);
  for (std::uint32_t k = 91; k < 700; k += 37) indices.push_back(k * k - 1);
  for (std::uint32_t i : indices)
    EXPECT_EQ(std::uint64_t(RingSqrt(i)), FloorSqrt(std::uint64_t(i) << 20)) << i;
}

TEST_F(PulsesTest, RingMatchesThePlainSquareWalk) {
  struct Case {
    int r, t;
  };
  // Small and large rings, rings whose inner edge passes the centre, and rings large enough
  // to index past the 8192-entry table (over about 170 pixels).
  const Case cases[] = {{0, 1},   {1, 2},   {3, 2},   {10, 2},  {37, 4},
                        {154, 4}, {171, 2}, {245, 4}, {300, 2}, {383, 4}};
  // A patterned picture so the blend's "old" side matters.
  std::vector<std::uint32_t> pattern(kRawPixels);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = std::uint32_t((i * 2654435761u) >> 8) & 0xFFFFFFu;
  for (const Case& c : cases) {
    std::copy(pattern.begin(), pattern.end(), frame.raw());
    DrawRing(frame.origin(), kPitch, 512, 384, c.r, c.t, 0x3C90F0);
    const auto got = Snapshot();
    std::vector<std::uint32_t> want = pattern;
    ReferenceRing(want.data() + kOriginOffset, kPitch, 512, 384, c.r, c.t, 0x3C90F0);
    long changed = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "r " << c.r << " t " << c.t << " pixel " << i;
      changed += got[i] != pattern[i];
    }
    EXPECT_GT(changed, 0) << c.r;
  }
}

TEST_F(PulsesTest, RingIsTheColourOnItsRadiusAndFadesWithin2tPixels) {
  for (int t : {2, 4}) {
    frame.Clear();
    const int r = 154, cx = 320, cy = 240;
    DrawRing(frame.origin(), kPitch, cx, cy, r, t, 0xFFFFFF);
    // On the radius (even r: the square root is exact there) the ring is the colour.
    EXPECT_EQ(frame.at(cx + r, cy), 0xFFFFFFu);
    EXPECT_EQ(frame.at(cx, cy - r), 0xFFFFFFu);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (std::fabs(d - r) >= 2 * t) {
          ASSERT_EQ(frame.at(x, y), 0u) << x << "," << y;
        }
      }
    // Brightness falls off away from the radius.
    EXPECT_GT(frame.at(cx + r + 1, cy) & 255, frame.at(cx + r + t, cy) & 255);
    EXPECT_GT(frame.at(cx + r - 1, cy) & 255, frame.at(cx + r - t, cy) & 255);
  }
}

TEST_F(PulsesTest, BrumboAtFullLevelDrawsRadius94) {
  ctx.soundLevel = 255.0f;
  Run(&Brumbo);
  // (255 * 256) / 700 + 1 = 94: the rim at distance 94 takes the colour, 95 is outside; the
  // first frame's colour is (255, 1, 255).
  const int cx = 320, cy = 240;
  EXPECT_EQ(frame.at(cx, cy), 0u);  // the centre keeps the picture
  EXPECT_NE(frame.at(cx + 94, cy), 0u);
  EXPECT_NE(frame.at(cx, cy - 94), 0u);
  EXPECT_EQ(frame.at(cx + 95, cy), 0u);
  EXPECT_EQ(frame.at(cx, cy + 95), 0u);
  const std::uint32_t rim = frame.at(cx - 94, cy);
  EXPECT_GT((rim >> 16) & 255, 200u);
  EXPECT_EQ((rim >> 8) & 255, 0u);
  EXPECT_GT(rim & 255, 200u);
}

TEST_F(PulsesTest, BrumboPeakFallsByFourPercentAndBeatsBrighten) {
  ctx.soundLevel = 200.0f;
  Run(&Brumbo);
  ctx.soundLevel = 10.0f;
  Run(&Brumbo);
  EXPECT_DOUBLE_EQ(PulseState().brumboPeak, 200.0 * 0.96);
  // On a beat the peak is added to each channel, capped: at frame 0 green is 1, red 255.
  PulseState() = PulseFamilyState{};
  Prepare(640, 480);
  ctx.soundLevel = 100.0f;
  ctx.beat = 1;
  Run(&Brumbo);
  const std::uint32_t rim = frame.at(320 + 37, 240);  // (100 * 256) / 700 + 1 = 37
  EXPECT_GT((rim >> 8) & 255, 80u);
}

TEST_F(PulsesTest, QuirlAtFullLevelHasRadius64AndBeatsSwitchTheStyle) {
  ctx.soundLevel = 255.0f;
  Run(&Quirl);
  EXPECT_DOUBLE_EQ(PulseState().quirlPeak, 63.0);
  // Frame 0: disc 0 at angle 0, radius 64, centred 64 pixels right of the middle; shaded
  // discs are white at their centres.
  EXPECT_EQ(frame.at(320 + 64, 240), 0xFFFFFFu);
  EXPECT_NE(frame.at(320 + 64 + 63, 240), 0u);
  EXPECT_EQ(frame.at(320 + 64 + 65, 240), 0u);
  EXPECT_EQ(PulseState().quirlStyle, 0);

  // A beat switches to rim discs: on black the centres stay black.
  PulseState() = PulseFamilyState{};
  Prepare(640, 480);
  ctx.soundLevel = 255.0f;
  ctx.beat = 1;
  Run(&Quirl);
  EXPECT_EQ(PulseState().quirlStyle, 1);
  EXPECT_EQ(frame.at(320 + 64, 240), 0u);
  EXPECT_NE(frame.at(320 + 64 + 63, 240), 0u);
  Run(&Quirl);
  EXPECT_EQ(PulseState().quirlStyle, 0);  // two beats in a row switch back
}

TEST_F(PulsesTest, ZephiRingFollowsThePeakAndLeavesATrail) {
  ctx.soundLevel = 255.0f;
  Run(&Zephi);
  // M * 255 * 0.00234375 = 153; the white ring is drawn at 154.
  EXPECT_EQ(PulseState().ringRadius[0], 153);
  EXPECT_EQ(frame.at(320 + 154, 240), 0xFFFFFFu);
  EXPECT_EQ(frame.at(320 - 154, 240), 0xFFFFFFu);
  const std::vector<int> levels = {40, 0, 0, 200, 30, 0, 0, 0, 0};
  std::vector<std::int32_t> history = {153};
  for (int level : levels) {
    ctx.soundLevel = float(level);
    Run(&Zephi);
    history.insert(history.begin(), PulseState().ringRadius[0]);
    for (int k = 0; k < 8 && k < int(history.size()); ++k)
      ASSERT_EQ(PulseState().ringRadius[k], history[std::size_t(k)]) << k;
  }
  // The peak falls by 10 % a frame: five quieter frames after the 200 leave 200 * 0.9^5.
  EXPECT_NEAR(PulseState().zephiPeak, 200.0 * 0.9 * 0.9 * 0.9 * 0.9 * 0.9, 1e-9);
}

// At 1024 x 768 a loud ring reaches 245 pixels, past what the square-root table covers.
TEST_F(PulsesTest, LargeZephiRingsAreRoundAndStayInTheGuardMargin) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{200, 150}, Size{641, 479}, Size{1024, 768}}) {
    PulseState() = PulseFamilyState{};
    Prepare(size.w, size.h);
    ctx.soundLevel = 255.0f;
    for (int k = 0; k < 4; ++k) Run(&Zephi);
    const int cx = size.w / 2, cy = size.h / 2, r = PulseState().ringRadius[0] + 1;
    ASSERT_LT(r, std::min(size.w, size.h) / 2);
    // The ring is equally bright at the four compass points and on the diagonals.
    const auto grey = [&](int x, int y) { return int(frame.at(x, y) & 255); };
    const int d = int(std::lround(r / std::sqrt(2.0)));
    for (auto [x, y] : {std::pair{cx + r, cy}, std::pair{cx - r, cy}, std::pair{cx, cy + r},
                        std::pair{cx, cy - r}})
      EXPECT_GE(grey(x, y), 250) << size.w << " " << x << "," << y;
    EXPECT_GE(grey(cx + d, cy + d), 128) << size.w;
    EXPECT_GE(grey(cx - d, cy - d), 128) << size.w;
    // Nothing reaches the guard margin's outer ring.
    for (int x = -kGuard; x < kPitch - kGuard; ++x) {
      ASSERT_EQ(frame.at(x, -kGuard), 0u);
      ASSERT_EQ(frame.at(x, kRawRows - kGuard - 1), 0u);
    }
  }
}

TEST_F(PulsesTest, CountersWrapAtTheirLimits) {
  PulseState().brumboFrame = PulseState().quirlFrame = PulseState().zephiFrame = 0xFFFFFFFFu;
  ctx.soundLevel = 180.0f;
  for (EntryFn entry : {&Brumbo, &Quirl, &Zephi}) Run(entry);
  EXPECT_EQ(PulseState().brumboFrame, 0u);
  EXPECT_EQ(PulseState().quirlFrame, 0u);
  EXPECT_EQ(PulseState().zephiFrame, 0u);
  EXPECT_GT(Lit(), 1000);
}

}  // namespace
}  // namespace tarvelo::animations
