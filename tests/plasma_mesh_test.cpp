#include "animations/plasma_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "effects/plasma_palette.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

class PlasmaMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    SeedRandom(2024);
    PlasmaMesh() = PlasmaMeshState{};
  }
  void TearDown() override { PoolFree(); }

  void Start(int w, int h) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.firstFrame = 1;
    ctx.spectrum = spectrum.data();
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
  }
  // One frame as the frame pass runs it.
  void Run(EntryFn entry, int level, int beat) {
    PoolBeginFrame();
    ctx.soundLevel = float(level);
    ctx.beat = beat;
    entry(&ctx);
    ctx.firstFrame = 0;
    PoolEndFrame();
  }
  static long DrawsBetween(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t saved = Rng().state;
    Rng().state = from;
    long n = 0;
    while (Rng().state != to && n < 1000) RandomDraw(), ++n;
    Rng().state = saved;
    return n;
  }
  PlasmaScratch Scratch() const { return PlasmaRegions(ctx.workBuffer[0]); }
  int Lit() const {
    int n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += frame.at(x, y) != 0;
    return n;
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

TEST_F(PlasmaMeshTest, PaletteStaysBelow255AndWaveFadesToTheMiddle) {
  for (std::int32_t f : {0, 1, 37, 1000, 123456}) {
    BuildPlasmaMeshTables(f);
    const std::uint32_t* pal = PlasmaPalette();
    for (int i = 0; i < 256; ++i) {
      ASSERT_LE(pal[i] >> 16, 254u) << "F " << f << " entry " << i;
      ASSERT_LE((pal[i] >> 8) & 255, 254u);
      ASSERT_LE(pal[i] & 255, 254u);
    }
    EXPECT_EQ(PlasmaWave()[0], 128) << "the window is zero at entry 0";
  }
  // F = 0: q1 = q2 = q3 = 127, so entry 0 is 2 * 127 in every channel.
  BuildPlasmaMeshTables(0);
  EXPECT_EQ(PlasmaPalette()[0], 0xFEFEFEu);
}

TEST_F(PlasmaMeshTest, TextureIndicesWrapAsBytes) {
  // With an identity wave and palette a texel is just its index, so the negative and
  // overflowing sums show directly.
  for (int i = 0; i < 256; ++i)
    PlasmaPalette()[i] = std::uint32_t(i), PlasmaWave()[i] = std::uint8_t(i);
  PlasmaMeshState s;
  s.ph0 = 1, s.ph2 = 250, s.ph3 = 7, s.ph3Step = 6, s.rowStep = -1;
  const int w = 20, h = 50;  // rows 0 .. 10, the last the spare
  std::vector<std::uint32_t> tex(std::size_t(w) * (h / 5 + 1), 0xDEADu);
  BuildPlasmaTexture(s, tex.data(), w, h);
  // Texel (x, r) = (ph0 - 2r - x) + (ph3 + 6r) + (ph2 + 3r), each term and the sum mod 256.
  EXPECT_EQ(tex[0], (1u + 7u + 250u) & 255);                  // 2
  EXPECT_EQ(tex[5], std::uint32_t((1 - 5 + 7 + 250) & 255));  // 253
  // Row 10, column 19: (1 - 20 - 19) = -38 -> 218; 7 + 60 = 67; 250 + 30 = 280 -> 24.
  EXPECT_EQ(tex[10 * w + 19], std::uint32_t((218 + 67 + 24) & 255));
  for (std::uint32_t t : tex) ASSERT_LT(t, 256u) << "every texel built";
  EXPECT_EQ(s.ph0, 4);
  EXPECT_EQ(s.ph2, 249);
  EXPECT_EQ(s.ph3, 11);
}

// Rows longer than the wave's 256 steps, of widths that are and are not multiples of 256 and
// with both row directions: every texel must still be the palette entry its own sum names.
TEST_F(PlasmaMeshTest, WideTextureRowsFollowTheFormulaToTheLastTexel) {
  std::uint32_t seed = 99;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 256; ++i)
    PlasmaPalette()[i] = next() & 0xFFFFFFu, PlasmaWave()[i] = std::uint8_t(next() >> 24);
  for (const int w : {255, 256, 257, 641, 1024}) {
    for (const int rowStep : {1, -1}) {
      PlasmaMeshState s;
      s.ph0 = 37, s.ph2 = 201, s.ph3 = 90, s.ph3Step = 4, s.rowStep = std::int8_t(rowStep);
      const int h = 40, rows = h / 5;
      std::vector<std::uint32_t> tex(std::size_t(w) * (rows + 1), 0xDEADu);
      BuildPlasmaTexture(s, tex.data(), w, h);
      for (int r = 0; r <= rows; ++r)
        for (int x = 0; x < w; ++x) {
          const unsigned sum = PlasmaWave()[(37 - 2 * r + rowStep * x) & 255] +
                               PlasmaWave()[(90 + 4 * r) & 255] + PlasmaWave()[(201 + 3 * r) & 255];
          ASSERT_EQ(tex[std::size_t(r) * w + x], PlasmaPalette()[sum & 255])
              << "width " << w << ", step " << rowStep << ", texel " << x << "," << r;
        }
    }
  }
}

TEST_F(PlasmaMeshTest, ScratchRegionsFitWhatThePoolLends) {
  std::int32_t slot = -1;
  PoolBeginFrame();
  std::uint32_t* origin = PoolBorrow(&slot);
  ASSERT_NE(origin, nullptr);
  const PlasmaScratch r = PlasmaRegions(origin);
  const std::uint8_t* end = reinterpret_cast<const std::uint8_t*>(Pool().raw[slot] + kRawPixels);
  // Largest picture: 154 texture rows of 1024.
  EXPECT_LE(reinterpret_cast<const std::uint8_t*>(r.texture + 154 * 1024),
            reinterpret_cast<const std::uint8_t*>(r.heights));
  EXPECT_LE(reinterpret_cast<const std::uint8_t*>(r.heights + 16 * 32), r.spectrumRows);
  EXPECT_LE(r.spectrumRows + 20 * 256, end);
  PoolEndFrame();
}

TEST_F(PlasmaMeshTest, DrawsFollowFirstFrameBeatAndVariant) {
  struct Case {
    EntryFn entry;
    long firstFrame, beat;  // draws on a first frame without a beat, on a later beat frame
  };
  const Case cases[] = {{&Plasma_3D, 5, 8},
                        {&Plasma_3D_Flag, 5, 8},
                        {&Plasma_3D_Mountain, 5, 10},
                        {&Plasma_3D_Ball_Mountain, 5, 10}};
  for (const Case& c : cases) {
    PlasmaMesh() = PlasmaMeshState{};
    Start(320, 240);
    std::uint32_t before = Rng().state;
    Run(c.entry, 100, 0);
    EXPECT_EQ(DrawsBetween(before, Rng().state), c.firstFrame);
    EXPECT_GT(Lit(), 2000);
    before = Rng().state;
    Run(c.entry, 100, 0);
    EXPECT_EQ(Rng().state, before) << "no draws between beats";
    Run(c.entry, 100, 1);
    EXPECT_EQ(DrawsBetween(before, Rng().state), c.beat);
  }
}

TEST_F(PlasmaMeshTest, SpinStepsAtRestAndBackwards) {
  Start(320, 240);
  PlasmaMeshState& s = PlasmaMesh();
  Run(&Plasma_3D_Flag, 0, 0);
  s.speed = 0;  // at rest: v = 1600
  s.angleX = 100, s.angleY = 100, s.angleZ = 100;
  s.signX = 1, s.signY = -1, s.signZ = 1;
  Run(&Plasma_3D_Flag, 0, 0);
  EXPECT_EQ(s.angleX, 100 + 59);
  // -30400 * 11 / 19 = -17600 as an unsigned 32-bit value shifted by 9: low 16 bits 65501.
  EXPECT_EQ(s.angleY, (100 + 65501) & 0xFFFF);
  EXPECT_EQ(s.angleZ, 100 + 65);
  // A beat kicks the speed by 400; then it decays by 31/32.
  Run(&Plasma_3D_Flag, 0, 1);
  EXPECT_EQ(s.speed, 400u);
  Run(&Plasma_3D_Flag, 0, 0);
  EXPECT_EQ(s.speed, 387u);
}

TEST_F(PlasmaMeshTest, SilenceRelaxesPeakAndFlattensTheFlag) {
  Start(320, 240);
  Run(&Plasma_3D_Flag, 200, 0);
  EXPECT_DOUBLE_EQ(PlasmaMesh().peak, 200.0);
  Run(&Plasma_3D_Flag, 0, 0);
  EXPECT_DOUBLE_EQ(PlasmaMesh().peak, 200.0 * 0.92);
  for (int i = 0; i < 120; ++i) Run(&Plasma_3D_Flag, 0, 0);
  EXPECT_LT(PlasmaMesh().peak, 1.0);
  // P = 0: a flat flag, seen from 1024 quarter pixels back: all vertices share one plane, so
  // with no spin left between two frames the mesh only moves by the slow rest rotation.
  const MeshVertex* m = PlasmaMeshVertices();
  float zMin = 1e9f, zMax = -1e9f;
  for (int i = 0; i < kPlasmaMeshRows * kPlasmaMeshColumns; ++i)
    zMin = std::min(zMin, m[i].z), zMax = std::max(zMax, m[i].z);
  // Depth of a plane through the centre spans at most its rotated extent (3/4 of the picture
  // diagonal, quarter pixels, at a quarter scale) around the z offset of 1024 / 4.
  EXPECT_NEAR((zMin + zMax) / 2, 256.0f, 2.0f);
}

TEST_F(PlasmaMeshTest, MountainDentIsDeepestAtTheStrike) {
  Start(640, 480);
  Run(&Plasma_3D_Mountain, 200, 0);
  Run(&Plasma_3D_Mountain, 200, 1);
  const PlasmaMeshState& s = PlasmaMesh();
  const std::int32_t* h = Scratch().heights;
  int best = 0;
  std::int32_t bestD = 1 << 30;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 32; ++c) {
      const int dx = c * 640 / 31 - s.strikeX, dy = r * 480 / 15 - s.strikeY;
      const std::int32_t d = dx * dx + dy * dy;
      EXPECT_EQ(h[r * 32 + c], -12800 / ((d >> 4) + 10)) << r << "," << c;
      if (d < bestD) bestD = d, best = r * 32 + c;
    }
  EXPECT_EQ(*std::min_element(h, h + 512), h[best]);
  // Quiet frames relax every height by 63/64, truncating toward zero.
  std::vector<std::int32_t> before(h, h + 512);
  Run(&Plasma_3D_Mountain, 200, 0);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(h[i], before[i] * 63 / 64);
}

TEST_F(PlasmaMeshTest, BallStrikeWrapsColumnsAndDropsRowsPastThePoles) {
  std::vector<std::int32_t> h(512, 0);
  StrikePlasmaBall(h.data(), 0, 0, 100);
  EXPECT_EQ(h[0], 900);
  EXPECT_EQ(h[1], 300);
  EXPECT_EQ(h[31], 300) << "column 31 is column 0's left neighbour";
  EXPECT_EQ(h[32], 300);
  EXPECT_EQ(h[33], 200);
  EXPECT_EQ(h[32 + 31], 200);
  long total = 0;
  for (std::int32_t v : h) total += v;
  EXPECT_EQ(total, 900 + 3 * 300 + 2 * 200) << "nothing written beyond the first row";
  std::fill(h.begin(), h.end(), 0);
  StrikePlasmaBall(h.data(), 15, 31, 10);
  EXPECT_EQ(h[15 * 32 + 31], 90);
  EXPECT_EQ(h[15 * 32 + 0], 30);
  EXPECT_EQ(h[14 * 32 + 0], 20);
  total = 0;
  for (std::int32_t v : h) total += v;
  EXPECT_EQ(total, 90 + 3 * 30 + 2 * 20);
}

TEST_F(PlasmaMeshTest, BallKeepsTwentySpectrumFramesNewestFirst) {
  Start(320, 240);
  for (int k = 0; k < 25; ++k) {
    std::fill(spectrum.begin(), spectrum.end(), std::uint8_t(k));
    Run(&Plasma_3D, 50, 0);
  }
  const std::uint8_t* rows = Scratch().spectrumRows;
  for (int r = 0; r < 20; ++r) EXPECT_EQ(rows[r * 256 + 100], 24 - r);
}

// At the largest picture with loud music the flag tumbles a corner up to the eye, where the
// near clamp throws it tens of thousands of pixels out. The frame must stay inside the picture
// and keep drawing the texture.
TEST_F(PlasmaMeshTest, FlagNearTheEyeStaysInsideThePicture) {
  Start(1024, 768);
  float reach = 0.0f;
  int drawn = 0;
  for (int i = 0; i < 600; ++i) {
    frame.Clear();
    Run(&Plasma_3D_Flag, 255, i % 23 == 0 ? 1 : 0);
    const MeshVertex* m = PlasmaMeshVertices();
    for (int k = 0; k < 512; ++k) reach = std::max({reach, std::fabs(m[k].x), std::fabs(m[k].y)});
    drawn += Lit() > 0;
    for (int x = -kGuard; x < kPitch - kGuard; ++x) {
      ASSERT_EQ(frame.at(x, -1), 0u);
      ASSERT_EQ(frame.at(x, 768), 0u);
    }
    for (int y = 0; y < 768; ++y) {
      ASSERT_EQ(frame.at(-1, y), 0u);
      ASSERT_EQ(frame.at(1024, y), 0u);
    }
  }
  EXPECT_GT(reach, 8192.0f) << "the run must reach the geometry that overflows 18-bit edges";
  EXPECT_GT(drawn, 500);
}

}  // namespace
}  // namespace tarvelo::animations
