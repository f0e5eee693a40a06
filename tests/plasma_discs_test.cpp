/*
 * Checks the plasma disc painter and the three entries built on it, Plasma, Plasma2 and Plasma3. A
 * slow pixel-by-pixel disc serves as the model: it reads the same global wave and palette tables
 * as the painter and starts from a copy of the same walker, so both pixels and final phases can be
 * compared. The entries are then run frame by frame through a fixture. They share the tables, the
 * random generator and the persistent PlasmaDiscs() state, so seeding, resetting and the order of
 * frames decide what each test sees.
 */
#include "animations/plasma_discs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animations/animations.h"
#include "effects/plasma_palette.h"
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

// The 256 entries make one full turn, so the four probes are a quarter turn apart: red falls from
// 255 at entry 0 to 1 at entry 128, while blue runs the other way. The exact values also pin the
// rounding, since green and blue peak at 254 where red reaches 255.
TEST(DiscPalette, IsCosineSineAndTheCosineHalfATurnOn) {
  BuildDiscPalette();
  EXPECT_EQ(PlasmaPalette()[0], Rgb(255, 128, 1));
  EXPECT_EQ(PlasmaPalette()[64], Rgb(128, 254, 127));
  EXPECT_EQ(PlasmaPalette()[128], Rgb(1, 128, 254));
  EXPECT_EQ(PlasmaPalette()[192], Rgb(127, 1, 128));
}

// The plain reading of a disc: walk the whole 2r x 2r square pixel by pixel, one column
// phase step per pixel and the row phases per row, writing only inside the circle.
void ReferenceDisc(FrameBuffer& frame, const ClipRect& clip, PhaseWalker& walker, int dx, int dy,
                   int r, DiscBlend blend) {
  const std::uint8_t* wave = PlasmaWave();
  const std::uint32_t* palette = PlasmaPalette();
  for (int v = -r; v < r; ++v) {
    // Each row restarts from the walker's column phase; only this local copy moves along the row,
    // wrapping as a byte, so a step of -1 from 0 gives 255.
    std::uint8_t xp = walker.x;
    for (int u = -r; u < r; ++u, xp = std::uint8_t(xp + walker.dx)) {
      const int x = clip.left + dx + u, y = clip.top + dy + v;
      // The strict bound matters for tiny discs: with r = 1 only u = v = 0 passes, so the disc is
      // a single pixel.
      if (u * u + v * v >= r * r) continue;
      // The limit is the raw raster less its outermost ring, not the clip rectangle, which only
      // supplies the origin. A disc may therefore spill past the picture into the guard area.
      // Skipped pixels still advance the column phase.
      if (x < -kGuard + 1 || x >= kPitch - kGuard - 1 || y < -kGuard + 1 ||
          y >= kRawRows - kGuard - 1)
        continue;
      // Three bytes can add up to 765, so the index wraps: 200 + 100 + 50 = 350 picks entry 94.
      const std::uint32_t c = palette[(wave[xp] + wave[walker.a] + wave[walker.b]) % 256];
      std::uint32_t& p = frame.at(x, y);
      if (blend == DiscBlend::kOpaque) {
        p = c;
      } else if (blend == DiscBlend::kAverage) {
        // The mask drops the bit that each shift moves in from the channel above. Both halves are
        // then at most 127, so their sum of at most 254 cannot carry into a neighbour.
        p = ((c >> 1) & 0x7F7F7F) + ((p >> 1) & 0x7F7F7F);
      } else {
        const auto ch = [&](int s) {
          // Only the old pixel is halved, so the sum can pass 255 and needs the cap: 200 over an
          // old 255 is 200 + 127 = 327, stored as 255.
          return std::min(int((c >> s) & 255) + int(((p >> s) & 255) >> 1), 255);
        };
        p = Rgb(ch(16), ch(8), ch(0));
      }
    }
    // Runs for every row, including those wholly off the raster, because the final row phases are
    // compared with the painter's.
    walker.NextRow();
  }
}

// A fixed pattern, so two pictures filled with the same seed start out identical and the blends
// have varied old pixels to work on.
void FillPicture(FrameBuffer& frame, int w, int h, std::uint32_t seed) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame.at(x, y) = (std::uint32_t(x * 7 + y * 13) * seed) & 0xFFFFFF;
}

TEST(PaintPlasmaDisc, MatchesThePixelByPixelWalkForEveryBlendAndPlace) {
  BuildTables();
  SeedRandom(11);
  BuildMovingWave(1234);
  BuildMovingPalette(99);
  struct Case {
    int dx, dy, r;
    DiscBlend blend;
  };
  const ClipRect clip{0, 0, 640, 480};
  const Case cases[] = {{320, 240, 1, DiscBlend::kOpaque},
                        {320, 240, 2, DiscBlend::kOpaque},
                        {320, 240, 119, DiscBlend::kOpaque},
                        {100, 300, 57, DiscBlend::kAddHalf},
                        {500, 100, 33, DiscBlend::kAverage},
                        {10, 470, 60, DiscBlend::kAverage},     // over the picture's corner
                        {-200, 240, 300, DiscBlend::kOpaque}};  // past the raster's left edge
  for (const Case& c : cases) {
    for (const int dir : {1, -1}) {
      PhaseWalker a;
      a.SetUp();
      // Overrides the direction after SetUp so that both are covered; the copy below is taken
      // afterwards, so the two walkers start equal.
      a.dx = std::int8_t(dir);
      PhaseWalker b = a;
      GuardedRaster got;
      FrameBuffer want;
      FillPicture(got.frame(), 640, 480, 2654435761u);
      FillPicture(want, 640, 480, 2654435761u);
      PaintPlasmaDisc(got.frame().origin(), kPitch, clip, a, c.dx, c.dy, c.r, c.blend);
      ReferenceDisc(want, clip, b, c.dx, c.dy, c.r, c.blend);
      int differing = 0;
      // Compares the guard area as well as the picture, since a disc may legitimately paint there.
      for (int y = -kGuard; y < kRawRows - kGuard; ++y)
        for (int x = -kGuard; x < kPitch - kGuard; ++x)
          differing += got.frame().at(x, y) != want.at(x, y);
      EXPECT_EQ(differing, 0) << "r=" << c.r << " at " << c.dx << "," << c.dy << " dx " << dir;
      // Plasma3 runs one walker through four discs, so a wrong phase left here would shift every
      // later disc.
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.a, b.a);
      EXPECT_EQ(a.b, b.b);
      EXPECT_TRUE(got.OutsideUntouched());
      EXPECT_TRUE(got.OuterRingBlack());
    }
  }
}

class PlasmaDiscsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(4242);
    PlasmaDiscs() = PlasmaDiscState{};
  }
  // Rebuilds the context but leaves PlasmaDiscs() alone, so a second call within a test is the
  // next frame of the same run. The context points into the fixture's spectrum, which must not be
  // resized afterwards.
  void Prepare(FrameBuffer& frame, int w, int h, int level, int beat = 0, int first = 0) {
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    ctx.firstFrame = first;
    ctx.spectrum = spectrum.data();
  }
  // Lists pixels row by row. A painted pixel that happens to equal the background is not reported,
  // so callers must allow for that.
  static std::vector<std::pair<int, int>> Changed(const FrameBuffer& f, int w, int h,
                                                  std::uint32_t background) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (f.at(x, y) != background) out.push_back({x, y});
    return out;
  }
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

// Level 0 leaves a radius of 1, hence one pixel. The odd size pins the centre to truncated halves:
// 641 / 2 = 320 and 479 / 2 = 239.
TEST_F(PlasmaDiscsTest, AtSilenceTheSingleDiscsAreOnePixelAtTheCentre) {
  for (const EntryFn entry : {&Plasma, &Plasma2}) {
    PlasmaDiscs() = PlasmaDiscState{};
    FrameBuffer frame;
    Prepare(frame, 641, 479, 0, 0, 1);
    entry(&ctx);
    const auto lit = Changed(frame, 641, 479, 0);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_EQ(lit[0], (std::pair{320, 239}));
  }
}

// Drawing here means taking random numbers, not painting. The generator is rewound to the same
// state before the five reference draws and before the entry, so equal end states mean that a
// first frame takes exactly five.
TEST_F(PlasmaDiscsTest, FirstFramesAndBeatsSetTheWalkerUpAndOtherFramesDrawNothing) {
  FrameBuffer frame;
  for (const EntryFn entry : {&Plasma, &Plasma2, &Plasma3}) {
    Prepare(frame, 640, 480, 100, 0, 1);
    std::uint32_t before = Rng().state;
    entry(&ctx);
    Rng().state = before;
    for (int i = 0; i < 5; ++i) RandomDraw();
    const std::uint32_t afterFive = Rng().state;
    Rng().state = before;
    entry(&ctx);
    EXPECT_EQ(Rng().state, afterFive);
    Prepare(frame, 640, 480, 100, 1, 0);
    before = Rng().state;
    entry(&ctx);
    EXPECT_NE(Rng().state, before);
    Prepare(frame, 640, 480, 100, 0, 0);
    before = Rng().state;
    entry(&ctx);
    EXPECT_EQ(Rng().state, before);
  }
}

TEST_F(PlasmaDiscsTest, PlasmaPaintsTheDiscPaletteThroughADiscThatSwellsWithTheLevel) {
  FrameBuffer frame;
  Prepare(frame, 640, 480, 255, 0, 1);
  Plasma(&ctx);
  // Level 255 at once: r = (240 / 2 - 1) * 255 / 255 + 1 = 120.
  const auto lit = Changed(frame, 640, 480, 0);
  int inside = 0;
  for (const auto& [x, y] : lit) {
    const int u = x - 320, v = y - 240;
    ASSERT_LT(u * u + v * v, 120 * 120) << x << "," << y;
    ++inside;
  }
  EXPECT_GT(inside, 44000);  // nearly all of pi * 120^2, bar the odd black palette pick
  // The tables now hold the disc palette and the moving wave of K = 255 / 64 = 3.
  std::vector<std::uint32_t> palette(PlasmaPalette(), PlasmaPalette() + 256);
  // Both tables are copied out first because the rebuild below overwrites them in place; without
  // copies they would be compared with themselves.
  std::vector<std::uint8_t> wave(PlasmaWave(), PlasmaWave() + 256);
  BuildDiscPalette();
  BuildMovingWave(3);
  EXPECT_EQ(palette, std::vector<std::uint32_t>(PlasmaPalette(), PlasmaPalette() + 256));
  EXPECT_EQ(wave, std::vector<std::uint8_t>(PlasmaWave(), PlasmaWave() + 256));
  // Then the envelope falls by 5 % a frame: trunc(255 * 0.95) = 242, r = 119 * 242 / 255 + 1.
  frame.Clear();
  // With the first-frame flag off the envelope carries over from level 255, and 119 * 242 / 255 +
  // 1 gives a radius of 113.
  Prepare(frame, 640, 480, 0);
  Plasma(&ctx);
  int far = 0;
  for (const auto& [x, y] : Changed(frame, 640, 480, 0)) {
    const int u = x - 320, v = y - 240;
    ASSERT_LT(u * u + v * v, 113 * 113);
    // Counts pixels near the rim, so a disc that shrank too fast fails as well as one that stayed
    // too large.
    far += u * u + v * v >= 110 * 110;
  }
  EXPECT_GT(far, 0);
}

// Each channel becomes min(palette + old / 2, 255): over white, at least 127 everywhere and
// white wherever the palette's channel reaches 128.
TEST_F(PlasmaDiscsTest, Plasma2AddsThePaletteToHalfThePicture) {
  FrameBuffer frame;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = 0xFFFFFF;
  Prepare(frame, 640, 480, 255, 0, 1);
  Plasma2(&ctx);
  std::vector<std::uint32_t> possible;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c = PlasmaPalette()[i];
    const auto ch = [&](int s) { return std::min(int((c >> s) & 255) + 127, 255); };
    possible.push_back(Rgb(ch(16), ch(8), ch(0)));
  }
  int white = 0, inside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int u = x - 320, v = y - 240;
      const std::uint32_t p = frame.at(x, y);
      if (u * u + v * v >= 120 * 120) {
        ASSERT_EQ(p, 0xFFFFFFu) << x << "," << y;
        continue;
      }
      ++inside;
      white += p == 0xFFFFFF;
      // Checks membership in the set of possible blends, not the exact entry for each position.
      ASSERT_NE(std::find(possible.begin(), possible.end(), p), possible.end()) << x << "," << y;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_LT(white, inside);
  // Over black it shows the palette itself, within the disc.
  frame.Clear();
  // The context still holds level 255 and the first-frame flag, so the disc is full size again;
  // halved black adds nothing to the palette.
  Plasma2(&ctx);
  EXPECT_GT(Changed(frame, 640, 480, 0).size(), 40000u);
}

// Each empty band gives radius 1, and each centre lies one radius from the middle, so the discs
// land on its four direct neighbours.
TEST_F(PlasmaDiscsTest, Plasma3WithASilentSpectrumPaintsFourOnePixelDiscsAroundTheCentre) {
  FrameBuffer frame;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = 0xFFFFFF;
  Prepare(frame, 640, 480, 0, 0, 1);
  Plasma3(&ctx);
  auto lit = Changed(frame, 640, 480, 0xFFFFFF);
  std::sort(lit.begin(), lit.end());
  const std::vector<std::pair<int, int>> want = {{319, 240}, {320, 239}, {320, 241}, {321, 240}};
  // Any of the four may happen to pick white from the palette; none other may change.
  for (const auto& p : lit) EXPECT_NE(std::find(want.begin(), want.end(), p), want.end());
  // The side discs are half-transparent over white: the palette halved plus 0x7F7F7F.
  for (const auto& [x, y] : {std::pair{319, 240}, std::pair{321, 240}}) {
    const std::uint32_t p = frame.at(x, y);
    bool found = false;
    for (int i = 0; i < 256; ++i) found |= p == ((PlasmaPalette()[i] >> 1) & 0x7F7F7F) + 0x7F7F7F;
    EXPECT_TRUE(found) << x << "," << y;
  }
}

// The four discs in order, the walker running on from one to the next, each placed and sized
// by its band of the spectrum.
TEST_F(PlasmaDiscsTest, Plasma3IsTheFourDiscsOfItsBandsWithOneWalker) {
  for (int i = 0; i < 128; ++i) spectrum[i] = std::uint8_t((i * 29) % 97);
  GuardedRaster got;
  FrameBuffer want;
  FillPicture(got.frame(), 640, 480, 40503u);
  FillPicture(want, 640, 480, 40503u);
  Prepare(got.frame(), 640, 480, 150, 0, 1);
  SeedRandom(8);
  Plasma3(&ctx);
  // Redo it by hand: the same set-up draws, the same tables.
  SeedRandom(8);
  PhaseWalker walker;
  walker.SetUp();
  // q scales by width plus height in 1/256 steps; 640 + 480 = 1120 makes it exactly 256. Band 0
  // sums to 1580, giving (1580 * 256 >> 12) + 1 = 99, while band 1 sums to 1594 and with weight 2
  // would reach 200, so it is capped at 119.
  const int q = (1120 * 256) / 1120, weight[4] = {1, 2, 4, 5};
  int r[4];
  for (int k = 0; k < 4; ++k) {
    int sum = 0;
    for (int i = 0; i < 32; ++i) sum += spectrum[32 * k + i];
    r[k] = std::min(240 / 2 - 1, ((weight[k] * sum * q) >> 12) + 1);
  }
  const ClipRect clip{0, 0, 640, 480};
  walker.BeginFrame();
  // The order matters twice: the walker's phases run on from disc to disc, and the averaging side
  // discs blend with whatever the opaque ones left beneath them.
  ReferenceDisc(want, clip, walker, 320, 240 - r[0], r[0], DiscBlend::kOpaque);
  ReferenceDisc(want, clip, walker, 320, 240 + r[1], r[1], DiscBlend::kOpaque);
  ReferenceDisc(want, clip, walker, 320 - r[2], 240, r[2], DiscBlend::kAverage);
  ReferenceDisc(want, clip, walker, 320 + r[3], 240, r[3], DiscBlend::kAverage);
  walker.EndFrame();
  int differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) differing += got.frame().at(x, y) != want.at(x, y);
  EXPECT_EQ(differing, 0) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
  const PhaseWalker& w = PlasmaDiscs().plasma3.walker;
  EXPECT_EQ(w.x, walker.x);
  EXPECT_EQ(w.a, walker.a);
  EXPECT_EQ(w.b, walker.b);
}

TEST_F(PlasmaDiscsTest, Plasma3StaysInTheRasterOfTheTallestPicture) {
  // 200 x 768: the discs may grow to hh / 2 - 1 = 191, far wider than the picture.
  std::fill(spectrum.begin(), spectrum.begin() + 576, std::uint8_t(255));
  GuardedRaster raster;
  Prepare(raster.frame(), 200, 768, 255, 0, 1);
  for (int f = 0; f < 3; ++f) {
    Plasma3(&ctx);
    ctx.firstFrame = 0;
  }
  // The band keeps its value before the radius cap: 32 * 255 = 8160, q = 968 * 256 / 1120 = 221,
  // and the result is 2201, far above 191.
  EXPECT_EQ(PlasmaDiscs().band[3], double((5 * 8160 * ((968 * 256) / 1120)) >> 12));
  EXPECT_TRUE(raster.OutsideUntouched());
  EXPECT_TRUE(raster.OuterRingBlack());
  // Guards against passing by painting nothing: the upper disc is centred at (100, 193), so this
  // pixel lies well inside it.
  EXPECT_NE(raster.frame().at(100, 200), 0u);
}

}  // namespace
}  // namespace tarvelo::animations
