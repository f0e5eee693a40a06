#include "animations/spectrum_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "animations/basic_spectrum.h"
#include "animations/voyage.h"
#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

class SpectrumMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(777);
    History() = SpectrumHistory{};
    Spectrum3DShared() = Spectrum3DState{};
    VoyageShared() = VoyageState{};
    BasicSpectrumShared() = BasicSpectrumState{};
    spectrum.fill(0);
  }

  void Prepare(int w, int h) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.firstFrame = 1;
    ctx.spectrum = spectrum.data();
  }
  // Sets the bytes the meshes read (channel 0, 8 .. 71) for column k.
  void SetColumn(int k, std::uint8_t v) { spectrum[8 + k] = v; }
  int Lit() const {
    int n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += frame.at(x, y) != 0;
    return n;
  }
  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) out.push_back(frame.at(x, y));
    return out;
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::array<std::uint8_t, 2 * 576> spectrum{};
};

TEST_F(SpectrumMeshTest, MeshScaleFromTheClipRectangle) {
  EXPECT_EQ(MeshScale({0, 0, 640, 480}), 256);
  EXPECT_EQ(MeshScale({0, 0, 1024, 768}), 409);
  EXPECT_EQ(MeshScale({0, 0, 200, 150}), 80);
  EXPECT_EQ(MeshScale({10, 20, 650, 500}), 256);
}

TEST_F(SpectrumMeshTest, ColumnColoursGoOnceRoundTheHueCircle) {
  const std::pair<int, std::uint32_t> cases[] = {{0, 0xAF094E},  {12, 0xFE7F00}, {28, 0x7FFE7F},
                                                 {44, 0x007FFE}, {60, 0x7F007F}, {63, 0xA3055A}};
  for (const auto& [j, colour] : cases) EXPECT_EQ(ColumnColour(j), colour) << "column " << j;
  // The columns left of 12 start from a negative table position, taken modulo the table.
  EXPECT_EQ(ColumnHueIndex(0), 6656);
  EXPECT_EQ(ColumnHueIndex(11), 8064);
  EXPECT_EQ(ColumnHueIndex(12), 0);
}

TEST_F(SpectrumMeshTest, HistoryRisesAtOnceAndDecaysByAnEighth) {
  std::int16_t prev[kMeshColumns] = {};
  SpectrumHistory h;
  spectrum.fill(0);
  SetColumn(0, 255);
  SetColumn(63, 255);  // (79 * 255) / 16 = 1259, capped
  SetColumn(10, 100);  // (26 * 100) / 16 = 162
  PushSpectrum(&h, prev, spectrum.data(), 16);
  EXPECT_EQ(h.h[0][0], 255);
  EXPECT_EQ(h.h[0][63], 1024);
  EXPECT_EQ(h.h[0][10], 162);
  EXPECT_EQ(h.h[1][63], 1024);  // rows 0 and 1 both hold this frame
  EXPECT_EQ(h.h[2][63], 0);

  // The raw byte is compared with the boosted height: 255 < 300 decays to 262.
  prev[40] = 300;
  SetColumn(40, 255);
  PushSpectrum(&h, prev, spectrum.data(), 16);
  EXPECT_EQ(h.h[0][40], 262);
  EXPECT_EQ(prev[40], 262);

  // Silence: 1024 falls to 0 in 41 frames, and the oldest row follows 18 frames later.
  spectrum.fill(0);
  prev[63] = 1024;
  h.h[0][63] = 1024;
  int frames = 0;
  while (h.h[0][63] != 0) {
    PushSpectrum(&h, prev, spectrum.data(), 16);
    ++frames;
  }
  EXPECT_EQ(frames, 41);
  int more = 0;
  while (h.h[kMeshRows - 1][63] != 0) {
    PushSpectrum(&h, prev, spectrum.data(), 16);
    ++more;
  }
  EXPECT_EQ(more, 18);

  // The voyage's gain is twice as large: 255 in column 0 gives 510.
  std::int16_t voyagePrev[kMeshColumns] = {};
  SetColumn(0, 255);
  PushSpectrum(&h, voyagePrev, spectrum.data(), 8);
  EXPECT_EQ(h.h[0][0], 510);
}

TEST_F(SpectrumMeshTest, BeatKicksSpeedAndRedrawsDirections) {
  Spectrum3DState& s = Spectrum3DShared();
  // At rest (speed decayed to 0) the steps are 29, 48 and 32 units forward.
  s.speed = 0;
  AdvanceSpin(&s, false);
  EXPECT_EQ(s.angleA, 29);
  EXPECT_EQ(s.angleB, 48);
  EXPECT_EQ(s.angleC, 32);
  // ... and -30, -49, -33 backward.
  s = Spectrum3DState{};
  s.speed = 0;
  s.signX = s.signY = s.signZ = -1;
  AdvanceSpin(&s, false);
  EXPECT_EQ(s.angleA, 65536 - 30);
  EXPECT_EQ(s.angleB, 65536 - 49);
  EXPECT_EQ(s.angleC, 65536 - 33);

  // Without a beat the speed decays by 15/16 and no random draw is made.
  s = Spectrum3DState{};
  SeedRandom(99);
  AdvanceSpin(&s, false);
  EXPECT_EQ(s.speed, 240u);
  EXPECT_EQ(Rng().state, 99u);
  // A beat adds 800 and draws the three directions in order, one draw each.
  AdvanceSpin(&s, true);
  EXPECT_EQ(s.speed, 1040u);
  SeedRandom(99);
  const int expected[3] = {2 * (RandomDraw() % 2) - 1, 2 * (RandomDraw() % 2) - 1,
                           2 * (RandomDraw() % 2) - 1};
  const std::uint32_t after = Rng().state;
  EXPECT_EQ(s.signX, expected[0]);
  EXPECT_EQ(s.signY, expected[1]);
  EXPECT_EQ(s.signZ, expected[2]);
  // The angle step at speed 1040: (1072 * 475) >> 9 = 994 per frame in the drawn direction.
  SeedRandom(99);
  s = Spectrum3DState{};
  s.speed = 240;
  AdvanceSpin(&s, true);
  EXPECT_EQ(Rng().state, after);
  EXPECT_EQ(s.angleA, std::uint16_t(expected[0] > 0 ? 994 : -995));

  // A beat on every frame: the speed grows without a cap and the wrapping products keep the
  // angles moving (no overflow for the sanitizer to find).
  s = Spectrum3DState{};
  s.speed = 0xFFFFF000u;
  for (int i = 0; i < 20; ++i) AdvanceSpin(&s, true);
  EXPECT_EQ(s.speed, 0xFFFFF000u + 20u * 800u);
}

TEST_F(SpectrumMeshTest, ShapesInSilence) {
  const ClipRect clip{0, 0, 640, 480};
  MeshGrid grid;
  // BlackHole: concentric rings of radius R_r * S / 1024, the outer one 150 pixels.
  BuildShape(MeshShape::BlackHole, clip, &grid);
  EXPECT_EQ(grid.vertex[16].x, 150.0f);  // a quarter turn round the ring
  EXPECT_EQ(grid.vertex[16].y, 0.0f);
  EXPECT_EQ(grid.vertex[0].x, 0.0f);
  EXPECT_EQ(grid.vertex[0].y, -150.0f);
  EXPECT_EQ(grid.vertex[0].z, -4.0f);                       // ((2r - 1) * 64) / 16 at row 0
  EXPECT_EQ(grid.vertex[1 * kMeshColumns + 16].x, 112.0f);  // 450 / 4
  EXPECT_EQ(grid.colour[5], ColumnColour(5));
  // Flat: a flat sheet.
  BuildShape(MeshShape::Flat, clip, &grid);
  for (const MeshVertex& v : grid.vertex) ASSERT_EQ(v.z, 0.0f);
  EXPECT_EQ(grid.vertex[0].x, -224.0f);
  EXPECT_EQ(grid.vertex[0].y, 160.0f);
  EXPECT_EQ(grid.vertex[19 * kMeshColumns + 63].y, -144.0f);
  // Post: a plain cylinder of radius 100 * S / 256.
  BuildShape(MeshShape::Post, clip, &grid);
  for (const MeshVertex& v : grid.vertex) ASSERT_NEAR(std::hypot(v.x, v.z), 100.0f, 1e-3f);
  // Ball: the negative latitudes of the upper rows wrap into the table, not before it.
  BuildShape(MeshShape::Ball, clip, &grid);
  const std::int32_t rho = 400;
  EXPECT_EQ(grid.vertex[0 * kMeshColumns + 63].y, float((gTables.sine[8192 - 1750] * rho) >> 17));
  EXPECT_LT(grid.vertex[0].y, -90.0f);
  EXPECT_GT(grid.vertex[19 * kMeshColumns].y, 90.0f);
  // Donuts: the ring's radius is 100 * S / 256 with a tube of 20.
  BuildShape(MeshShape::Donuts, clip, &grid);
  EXPECT_NEAR(std::hypot(grid.vertex[0].x, grid.vertex[0].z), 80.0f, 1e-3f);
}

TEST_F(SpectrumMeshTest, WormUnfoldsFromThePictureCentre) {
  const ClipRect clip{0, 0, 640, 480};
  MeshGrid grid;
  BuildShape(MeshShape::Worm, clip, &grid);
  // The head is the spinning arm; every older row starts collapsed on the centre.
  EXPECT_NE(grid.vertex[10].x, 320.0f);
  for (int r = 2; r < kMeshRows; ++r) {
    ASSERT_EQ(grid.vertex[r * kMeshColumns + 10].x, 320.0f);
    ASSERT_EQ(grid.vertex[r * kMeshColumns + 10].y, 240.0f);
  }
  // Row 1 has moved a tenth of the way toward the head.
  const float headX = Spectrum3DShared().wormTrail[0][10].x;
  EXPECT_FLOAT_EQ(grid.vertex[kMeshColumns + 10].x, 320.0f + 0.1f * headX);
  // Brightness follows the heights: silence gives k = 32 on the head, 80 behind; column 12
  // sits at hue index 0 (cos 1, sin 0, opposite cos -1).
  EXPECT_EQ(grid.colour[12], std::uint32_t((64 << 16) | (32 << 8) | 0));
  EXPECT_EQ(grid.colour[kMeshColumns + 12], std::uint32_t((160 << 16) | (80 << 8) | 0));
  History().h[3][12] = 1024;  // k = 512 + 80 saturates
  BuildShape(MeshShape::Worm, clip, &grid);
  EXPECT_EQ(grid.colour[3 * kMeshColumns + 12], 0xFFFF00u);
  for (int i = 0; i < 60; ++i) BuildShape(MeshShape::Worm, clip, &grid);
  EXPECT_NE(grid.vertex[19 * kMeshColumns + 10].x, 320.0f);
}

// Every shape in every mode draws something on the picture, and only there.
TEST_F(SpectrumMeshTest, EveryEntryDrawsInsideThePicture) {
  const EntryFn entries[] = {
      Spectrum3DBlackHoleDot,  Spectrum3DBlackHoleAlpha, Spectrum3DBlackHoleSurface,
      Spectrum3DBlackHoleLine, Spectrum3DHeartDot,       Spectrum3DHeartAlpha,
      Spectrum3DHeartSurface,  Spectrum3DHeartLine,      Spectrum3DDonutsDot,
      Spectrum3DDonutsAlpha,   Spectrum3DDonutsSurface,  Spectrum3DDonutsLine,
      Spectrum3DFlatDot,       Spectrum3DFlatAlpha,      Spectrum3DFlatSurface,
      Spectrum3DFlatLine,      Spectrum3DWormDot,        Spectrum3DWormAlpha,
      Spectrum3DWormSurface,   Spectrum3DWormLine,       Spectrum3DBallDot,
      Spectrum3DBallAlpha,     Spectrum3DBallSurface,    Spectrum3DBallLine,
      Spectrum3DPostDot,       Spectrum3DPostAlpha,      Spectrum3DPostSurface,
      Spectrum3DPostLine,      VoyageForward3DDot,       VoyageForward3DAlpha,
      VoyageForward3DSurface,  VoyageForward3DLine,      VoyageBackward3DDot,
      VoyageBackward3DAlpha,   VoyageBackward3DSurface,  VoyageBackward3DLine,
  };
  for (int k = 0; k < kMeshColumns; ++k) SetColumn(k, std::uint8_t(40 + 3 * k));
  int index = 0;
  for (EntryFn entry : entries) {
    Prepare(320, 240);
    for (int f = 0; f < 30; ++f) {
      ctx.beat = f % 7 == 0;
      entry(&ctx);
      ctx.firstFrame = 0;
    }
    EXPECT_GT(Lit(), 200) << "entry " << index;
    for (int x = -8; x < 328; ++x)
      for (int y : {-8, -1, 240, 247}) ASSERT_EQ(frame.at(x, y), 0u) << "entry " << index;
    ++index;
  }
}

TEST_F(SpectrumMeshTest, FirstFrameSetsTheFieldOfView) {
  Prepare(640, 480);
  Spectrum3DFlatDot(&ctx);
  EXPECT_EQ(Camera().focal, 415);
  EXPECT_EQ(Camera().nearLimit, -256);
  VoyageForward3DDot(&ctx);
  EXPECT_EQ(Camera().focal, 138);
  EXPECT_EQ(Camera().nearLimit, -200);
  ctx.firstFrame = 0;
  Spectrum3DFlatDot(&ctx);  // not a first frame: the camera keeps the voyage's settings
  EXPECT_EQ(Camera().focal, 138);
}

TEST_F(SpectrumMeshTest, TravelWrapsByWholePeriodsWithoutMovingThePicture) {
  // Below the wrap point the plain float sum, step by step.
  float t = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    const float expected = float(double(t) + 60.0 * 0.001);
    t = NextTravel(t, 60.0f);
    ASSERT_EQ(t, expected);
  }
  EXPECT_EQ(NextTravel(16383.9f, 60.0f), float(double(16383.9f) + 0.06) - 0.0f);
  const float crossing = 16383.99f;
  const float unwrapped = float(double(crossing) + 0.06);
  const float wrapped = NextTravel(crossing, 60.0f);
  EXPECT_LT(wrapped, 100.0f);
  EXPECT_GT(wrapped, 0.0f);
  EXPECT_LT(NextTravel(-crossing, -60.0f), 0.0f);
  EXPECT_GT(NextTravel(-crossing, -60.0f), -100.0f);
  // A long flight stays smooth: after many wraps a step is still 0.06.
  float far = 0.0f;
  for (int i = 0; i < 2000000; ++i) far = NextTravel(far, 60.0f);
  EXPECT_NEAR(NextTravel(far, 60.0f) - far, 0.06f, 1e-3f);

  // The view at the wrapped travel is the picture of the unwrapped one.
  for (MeshMode mode : {MeshMode::Surface, MeshMode::Line}) {
    for (int k = 0; k < kMeshColumns; ++k) SetColumn(k, std::uint8_t(5 * k));
    Prepare(640, 480);
    VoyageForward3DDot(&ctx);  // fills the history and sets the camera
    VoyageShared().travel = unwrapped;
    ClearDepthBuffer(ctx.clip, ctx.pitch);
    frame.Clear();
    DrawVoyage(&ctx, mode);
    const std::vector<std::uint32_t> before = Pixels();
    VoyageShared().travel = wrapped;
    ClearDepthBuffer(ctx.clip, ctx.pitch);
    frame.Clear();
    DrawVoyage(&ctx, mode);
    EXPECT_EQ(Pixels(), before);
    EXPECT_GT(Lit(), 1000);
  }
}

TEST_F(SpectrumMeshTest, ForwardAndBackwardRetraceTheSameFlight) {
  Prepare(320, 240);
  std::vector<std::vector<std::uint32_t>> forward;
  VoyageShared().travel = 1.0f;
  for (int f = 0; f < 4; ++f) {
    frame.Clear();
    VoyageForward3DLine(&ctx);
    forward.push_back(Pixels());
    ctx.firstFrame = 0;
  }
  // Silence keeps the history flat, so going back the same steps shows the same pictures.
  for (int f = 2; f >= 0; --f) {
    frame.Clear();
    VoyageBackward3DLine(&ctx);
    EXPECT_NEAR(VoyageShared().travel, 1.0f + 0.06f * float(f + 1), 1e-5f);
    EXPECT_EQ(Pixels(), forward[std::size_t(f)]) << f;
  }
}

TEST_F(SpectrumMeshTest, BasicSpectrumBars) {
  Prepare(640, 480);
  Basic_Spectrum(&ctx);  // silence: nothing
  EXPECT_EQ(Lit(), 0);

  // The top rows show bin 255 (two rows map to it at 480 rows): at full value the bar covers
  // the row and the centre is white.
  spectrum[255] = 255;
  Basic_Spectrum(&ctx);
  for (int x = 0; x < 640; ++x) ASSERT_NE(frame.at(x, 0), 0u) << x;
  EXPECT_EQ(frame.at(320, 0), 0xFFFFFFu);
  EXPECT_EQ(Lit(), 2 * 640);

  // The bottom row shows bin 0 with weight 128: half-width 127, 254 pixels.
  frame.Clear();
  spectrum.fill(0);
  spectrum[0] = 255;
  Basic_Spectrum(&ctx);
  EXPECT_EQ(Lit(), 254);
  EXPECT_NE(frame.at(320 - 127, 479), 0u);
  EXPECT_EQ(frame.at(320 - 128, 479), 0u);
  EXPECT_NE(frame.at(320 + 126, 479), 0u);
  EXPECT_EQ(frame.at(320 + 127, 479), 0u);
  // Colour step 0 at the right end (e = 251): red gets b = 4, green c = 0, blue a = 0. The
  // left end is one further out after the shift rounds down: e = 254.
  EXPECT_EQ(frame.at(320 + 126, 479), 0x040000u);
  EXPECT_EQ(frame.at(320 - 127, 479), 0x010000u);
  // The first beat selects step 1 (blue gets c, green a), six beats come back to 0.
  frame.Clear();
  ctx.beat = 1;
  Basic_Spectrum(&ctx);
  EXPECT_EQ(BasicSpectrumShared().colourStep, 1);
  EXPECT_EQ(frame.at(320 + 126, 479), 0x040000u);
  EXPECT_EQ(frame.at(320 + 64, 479), std::uint32_t((128 << 16) | (1 << 8) | 0));
  for (int i = 0; i < 5; ++i) Basic_Spectrum(&ctx);
  EXPECT_EQ(BasicSpectrumShared().colourStep, 0);
  // Fewer than two rows draw nothing.
  Prepare(640, 1);
  spectrum.fill(255);
  Basic_Spectrum(&ctx);
  EXPECT_EQ(frame.at(320, 0), 0u);
}

}  // namespace
}  // namespace tarvelo::animations
