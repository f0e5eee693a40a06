#include "draw/mesh/textured_mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "draw/mesh/depth_buffer.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo {
namespace {

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

class TexturedFillTest : public ::testing::Test {
 protected:
  void SetUp() override { frame.Clear(); }
  std::int16_t* Depth() { return depth.data() + kOriginOffset; }
  std::int16_t DepthAt(int x, int y) { return Depth()[y * kPitch + x]; }

  // A rectangle trapezoid: rows y0 .. y1 - 1, columns x0 .. x1 - 1, with the given texture
  // coordinates at its four corners (left edge u0, right edge u1; top v0, bottom v1).
  static void Rectangle(int x0, int y0, int x1, int y1, int u0, int u1, int v0, int v1, int z,
                        int intensity, int specular, TexturedEdgePoint out[4]) {
    out[0] = {x0, y0, z, u0, v0, intensity, specular};
    out[1] = {x0, y1, z, u0, v1, intensity, specular};
    out[2] = {x1, y0, z, u1, v0, intensity, specular};
    out[3] = {x1, y1, z, u1, v1, intensity, specular};
  }

  FrameBuffer frame;
  std::vector<std::int16_t> depth = std::vector<std::int16_t>(kRawPixels, 32767);
  ClipRect clip{0, 0, 640, 480};
};

TEST_F(TexturedFillTest, BilinearMatchesHandWorkedWeights) {
  // Two texels across and one down in 16 pixels and 16 rows: u advances 2/16 texel per pixel
  // and v 1/16 per row, so pixel (x, y) has U = x / 8, fu = 2x mod 16, V = 0, fv = y.
  const std::uint32_t tex[2 * 3] = {
      Rgb(0x20, 0x40, 0x60), Rgb(0xA0, 0x80, 0x60), Rgb(1, 2, 3),
      Rgb(0x00, 0x00, 0x00), Rgb(0xFF, 0x10, 0x00), Rgb(4, 5, 6),
  };
  const TexelWindow window{tex, 3, 0, 0, 3, 2, 0, 0};
  TexturedEdgePoint e[4];
  Rectangle(10, 20, 26, 36, 0, 32, 0, 16, 100, 256, 0, e);
  FillTrapezoidBilinear(frame.origin(), Depth(), clip, kPitch, window, e[0], e[1], e[2], e[3]);

  EXPECT_EQ(frame.at(10, 20), tex[0]) << "fu = fv = 0 gives t00 exactly";
  EXPECT_EQ(frame.at(14, 20), Rgb(0x60, 0x60, 0x60)) << "fu = 8: the mean of t00 and t10";
  EXPECT_EQ(frame.at(18, 20), tex[1]);
  // (x, y) = (14, 28): fu = fv = 8, a quarter of each: red (32 + 160 + 0 + 255) / 4 = 111,
  // green (64 + 128 + 0 + 16) / 4 = 52, blue (96 + 96 + 0 + 0) / 4 = 48, rounded down.
  EXPECT_EQ(frame.at(14, 28), Rgb(111, 52, 48));
  // (11, 23): fu = 2, fv = 3: weights 14*13, 2*13, 14*3, 2*3 out of 256.
  const auto mix = [](int a, int b, int c, int d) {
    return (a * 182 + b * 26 + c * 42 + d * 6) >> 8;
  };
  EXPECT_EQ(frame.at(11, 23),
            Rgb(mix(0x20, 0xA0, 0, 0xFF), mix(0x40, 0x80, 0, 0x10), mix(0x60, 0x60, 0, 0)));
  // The trapezoid covers exactly its rows and columns and sets their depth.
  EXPECT_EQ(frame.at(9, 25), 0u);
  EXPECT_EQ(frame.at(26, 25), 0u);
  EXPECT_EQ(frame.at(15, 19), 0u);
  EXPECT_EQ(frame.at(15, 36), 0u);
  EXPECT_EQ(DepthAt(25, 35), 100);
  EXPECT_EQ(DepthAt(26, 35), 32767);
}

TEST_F(TexturedFillTest, BilinearClampsTheLastColumnAndRow) {
  // The rectangle is 2 x 2 texels inside a 3 x 3 store whose third column and row hold a
  // loud sentinel. Samples on the last texel column and row must blend with themselves.
  const std::uint32_t s = Rgb(0xFF, 0x00, 0xFF);
  const std::uint32_t tex[3 * 3] = {
      Rgb(10, 20, 30),
      Rgb(40, 50, 60),
      s,  //
      Rgb(70, 80, 90),
      Rgb(100, 110, 120),
      s,  //
      s,
      s,
      s,
  };
  const TexelWindow window{tex, 3, 0, 0, 2, 2, 0, 0};
  TexturedEdgePoint e[4];
  // u from 0 to 2 texels over 16 pixels, v from 0 to 2 texels over 16 rows.
  Rectangle(0, 0, 16, 16, 0, 32, 0, 32, 5, 256, 0, e);
  FillTrapezoidBilinear(frame.origin(), Depth(), clip, kPitch, window, e[0], e[1], e[2], e[3]);
  // Pixel (12, 12): U = V = 1, fu = fv = 8: all four samples are the last texel.
  EXPECT_EQ(frame.at(12, 12), Rgb(100, 110, 120));
  // Pixel (12, 0): last column, first row: t10 and t11 clamp to column 1.
  EXPECT_EQ(frame.at(12, 0), Rgb(40, 50, 60));
  // Pixel (0, 12): last row: (70 + 70) / 2 etc., no sentinel.
  EXPECT_EQ(frame.at(0, 12), Rgb(70, 80, 90));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint32_t p = frame.at(x, y);
      ASSERT_LE(p >> 16, 100u) << x << "," << y << " reads the sentinel";
      ASSERT_LE(p & 0xFF, 120u) << x << "," << y;
    }
}

TEST_F(TexturedFillTest, NearestTexelClampsColumnTexW) {
  // Whole-texel coordinates that run onto column texW (and row texH) read the last texel.
  const std::uint32_t s = Rgb(0xFF, 0xFF, 0xFF);
  const std::uint32_t tex[2 * 3] = {Rgb(1, 2, 3), Rgb(4, 5, 6), s, Rgb(7, 8, 9), Rgb(9, 9, 9), s};
  const TexelWindow window{tex, 3, 0, 0, 2, 1, 0, 0};
  TexturedEdgePoint e[4];
  Rectangle(0, 0, 4, 2, 0, 4, 0, 2, 5, 256, 0, e);
  FillTrapezoidPoint(frame.origin(), Depth(), clip, kPitch, window, e[0], e[1], e[2], e[3]);
  EXPECT_EQ(frame.at(0, 0), Rgb(1, 2, 3));
  EXPECT_EQ(frame.at(1, 0), Rgb(4, 5, 6));
  EXPECT_EQ(frame.at(2, 0), Rgb(4, 5, 6)) << "column 2 = texW clamps to column 1";
  EXPECT_EQ(frame.at(3, 0), Rgb(4, 5, 6));
  EXPECT_EQ(frame.at(0, 1), Rgb(1, 2, 3)) << "row 1 = texH clamps to row 0";
}

TEST_F(TexturedFillTest, IntensityAndSpecularShadeTheTexel) {
  struct Case {
    int intensity, specular;
    std::uint32_t expected;
  };
  const std::uint32_t texel = Rgb(100, 150, 20);
  const Case cases[] = {
      {256, 0, texel},                 // unchanged
      {512, 0, Rgb(200, 255, 40)},     // doubled, capped
      {128, 0, Rgb(50, 75, 10)},       // halved
      {256, 255, Rgb(255, 255, 255)},  // burnt white
      {256, 30, Rgb(130, 180, 50)},    // raised
      {0, 7, Rgb(7, 7, 7)},            // only the highlight
  };
  int y = 0;
  for (const Case& c : cases) {
    const TexelWindow window{&texel, 1, 0, 0, 1, 1, 0, 0};
    TexturedEdgePoint e[4];
    Rectangle(0, y, 3, y + 1, 0, 0, 0, 0, 5, c.intensity, c.specular, e);
    FillTrapezoidPoint(frame.origin(), Depth(), clip, kPitch, window, e[0], e[1], e[2], e[3]);
    FillTrapezoidBilinear(frame.origin() + 10, Depth() + 10, clip, kPitch, window, e[0], e[1], e[2],
                          e[3]);
    EXPECT_EQ(frame.at(1, y), c.expected) << "intensity " << c.intensity;
    EXPECT_EQ(frame.at(11, y), c.expected) << "intensity " << c.intensity << ", bilinear";
    ++y;
  }
}

TEST_F(TexturedFillTest, DepthTestKeepsTheNearerAndTheEarlier) {
  const std::uint32_t red = Rgb(200, 0, 0), blue = Rgb(0, 0, 200);
  const TexelWindow r{&red, 1, 0, 0, 1, 1, 0, 0}, b{&blue, 1, 0, 0, 1, 1, 0, 0};
  TexturedEdgePoint e[4];
  Rectangle(0, 0, 10, 10, 0, 0, 0, 0, 50, 256, 0, e);
  FillTrapezoidPoint(frame.origin(), Depth(), clip, kPitch, r, e[0], e[1], e[2], e[3]);
  // Same depth: the earlier one stays. Behind: stays. In front: replaces.
  Rectangle(0, 0, 5, 10, 0, 0, 0, 0, 50, 256, 0, e);
  FillTrapezoidBilinear(frame.origin(), Depth(), clip, kPitch, b, e[0], e[1], e[2], e[3]);
  Rectangle(5, 0, 8, 10, 0, 0, 0, 0, 60, 256, 0, e);
  FillTrapezoidPoint(frame.origin(), Depth(), clip, kPitch, b, e[0], e[1], e[2], e[3]);
  Rectangle(8, 0, 10, 10, 0, 0, 0, 0, -40, 256, 0, e);
  FillTrapezoidPoint(frame.origin(), Depth(), clip, kPitch, b, e[0], e[1], e[2], e[3]);
  EXPECT_EQ(frame.at(2, 5), red);
  EXPECT_EQ(frame.at(6, 5), red);
  EXPECT_EQ(frame.at(9, 5), blue);
  EXPECT_EQ(DepthAt(6, 5), 50);
  EXPECT_EQ(DepthAt(9, 5), -40);
}

TEST_F(TexturedFillTest, FillerChoiceFollowsTexelCoverage) {
  // A 16 x 16 texel box (256 sixteenths each way) on a 24 x 24 pixel box: 128 * 576 = 73728
  // >= 65536, bilinear; on 22 x 22 (61952) nearest.
  const auto corners = [](float size) {
    return std::vector<TexturedPoint>{
        {0, 0, 0, 0, 0, 256, 0}, {size, 0, 0, 256, 0, 256, 0}, {0, size, 0, 0, 256, 256, 0}};
  };
  const auto big = corners(24.9f), small = corners(22.0f);
  EXPECT_TRUE(TextureEnlarged(big[0], big[1], big[2]));
  EXPECT_FALSE(TextureEnlarged(small[0], small[1], small[2]));
  // A vertex a million pixels away must not overflow the comparison.
  const TexturedPoint far{-1.0e6f, 3.0e6f, 0, 0, 0, 256, 0};
  EXPECT_TRUE(TextureEnlarged(far, big[1], big[2]));
}

// The triangle drawn by the fillers covers the pixels its corners enclose, the nearest-texel
// filler and the bilinear one agree on a texture that is one colour, and the texture
// coordinates follow the corners (a two-colour texture split down the middle).
TEST_F(TexturedFillTest, TriangleMapsTextureOverItsCorners) {
  // 8 x 8 texels: left half dark, right half bright.
  std::vector<std::uint32_t> tex(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tex[y * 8 + x] = x < 4 ? Rgb(0, 0, 50) : Rgb(0, 200, 0);
  const TexelWindow window{tex.data(), 8, 0, 0, 8, 8, 0, 0};
  // Enlarged: 8 texels over 100 pixels.
  const TexturedPoint a{100, 100, 10, 0, 0, 256, 0}, b{200, 100, 10, 128, 0, 256, 0},
      c{100, 200, 10, 0, 128, 256, 0};
  DrawTexturedTriangle(frame.origin(), Depth(), clip, kPitch, window, a, b, c);
  EXPECT_EQ(frame.at(110, 110), Rgb(0, 0, 50));
  EXPECT_EQ(frame.at(160, 110), Rgb(0, 200, 0));
  EXPECT_EQ(frame.at(110, 180), Rgb(0, 0, 50));
  EXPECT_EQ(frame.at(180, 180), 0u) << "beyond the hypotenuse";
  EXPECT_EQ(frame.at(99, 150), 0u);
  // Reduced: the same texture over a 6-pixel triangle takes nearest texels.
  const TexturedPoint d{300, 300, 10, 0, 0, 256, 0}, e{306, 300, 10, 128, 0, 256, 0},
      f{300, 306, 10, 0, 128, 256, 0};
  ASSERT_FALSE(TextureEnlarged(d, e, f));
  DrawTexturedTriangle(frame.origin(), Depth(), clip, kPitch, window, d, e, f);
  EXPECT_EQ(frame.at(300, 300), Rgb(0, 0, 50));
  EXPECT_EQ(frame.at(304, 300), Rgb(0, 200, 0));
}

// A corner far outside the picture (as a near-clamped vertex of a tumbling mesh gives) makes
// edges whose 18-bit values do not fit 32 bits. The fill must stay inside the texture (the
// texture is an exact-size allocation, so the sanitizer build catches any stray read), inside
// the picture, and draw nothing but texture colours.
TEST_F(TexturedFillTest, FarVertexStaysInsideTextureAndPicture) {
  const std::uint32_t colour = Rgb(30, 60, 90);
  const int w = 40, h = 20;
  std::vector<std::uint32_t> tex(std::size_t(w * h), colour);
  const TexelWindow window{tex.data(), w, 0, 0, w, h, 5, 3};
  struct Case {
    TexturedPoint a, b, c;
  };
  const Case cases[] = {
      {{320, 240, 10, 0, 0, 256, 0},
       {40000, 250, 10, w * 16, 0, 256, 0},
       {330, 60000, 10, 0, h * 16, 256, 0}},
      {{-90000, -5000, 10, 0, 0, 256, 0},
       {600, 10, 10, w * 16, 0, 256, 0},
       {12, 470, 10, w * 16, h * 16, 256, 0}},
      {{100, 100, 10, 0, 0, 256, 0},
       {3.0e9f, 120, 10, w * 16, 0, 256, 0},
       {110, 400, 10, w * 16, h * 16, 256, 0}},
      {{320, -7.0e5f, 10, 0, 0, 256, 0},
       {100, 300, 10, 4, 4, 256, 0},
       {500, 400, 10, 8, 8, 256, 0}},
  };
  for (const Case& c : cases) {
    frame.Clear();
    std::fill(depth.begin(), depth.end(), std::int16_t(32767));
    DrawTexturedTriangle(frame.origin(), Depth(), clip, kPitch, window, c.a, c.b, c.c);
    int lit = 0;
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x) {
        const std::uint32_t p = frame.at(x, y);
        if (p == 0) continue;
        ++lit;
        ASSERT_TRUE(x >= 0 && y >= 0 && x < 640 && y < 480)
            << "outside the clip at " << x << "," << y;
        ASSERT_EQ(p, colour) << "at " << x << "," << y;
      }
    EXPECT_GT(lit, 1000);
  }
}

// A triangle 80000 pixels on a side with one corner in the picture: its 16-bit edge values
// pass 32 bits, yet every visible pixel shows the texel its position names. Texel (c, r) has
// red r and blue c, so pixel (x, y) must show about column x / 80 and row y / 80.
TEST_F(TexturedFillTest, HugeTriangleStillMapsTheTexture) {
  const int n = 1000;
  std::vector<std::uint32_t> tex(std::size_t(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) tex[std::size_t(r) * n + c] = Rgb(r & 255, 0, c & 255);
  const TexelWindow window{tex.data(), n, 0, 0, n, n, 0, 0};
  const TexturedPoint a{0, 0, 10, 0, 0, 256, 0}, b{80000, 0, 10, n * 16, 0, 256, 0},
      c{0, 80000, 10, 0, n * 16, 256, 0};
  ASSERT_TRUE(TextureEnlarged(a, b, c));
  DrawTexturedTriangle(frame.origin(), Depth(), clip, kPitch, window, a, b, c);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) {
      const std::uint32_t p = frame.at(x, y);
      const int red = int(p >> 16), blue = int(p & 255);
      ASSERT_GE(blue, x / 80 - 1) << x << "," << y;
      ASSERT_LE(blue, x / 80 + 1) << x << "," << y;
      ASSERT_GE(red, y / 80 - 1) << x << "," << y;
      ASSERT_LE(red, y / 80 + 1) << x << "," << y;
    }
}

// The narrow unclamped span loops (plain, and on vector lanes where the processor has them)
// and the general clamped one draw the same pixels and depths over a spread of triangles:
// enlarged and reduced, inside, across and outside the picture, overlapping at different
// depths, with texture windows in the middle and at the edges, and with intensity and
// specular ranges inside, across and outside the 16 bits the vector shading takes.
TEST_F(TexturedFillTest, NarrowSpansMatchTheGeneralLoop) {
  struct Shading {
    int intensityFrom, intensityRange, specularFrom, specularRange;
  };
  const Shading shadings[] = {
      {200, 300, 0, 60},        // what the meshes give
      {0, 2, 0, 2},             // black but for the faintest highlight
      {30000, 40000, 0, 400},   // intensity across 32767 and 65535
      {100, 400, 32500, 1000},  // specular across 32767
      {-300, 600, -40, 80},     // negative values the vector lanes must leave alone
  };
  const int n = 64;
  std::vector<std::uint32_t> tex(std::size_t(n) * n);
  std::uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % std::uint32_t(range));
  };
  for (std::uint32_t& t : tex) t = std::uint32_t(next(1 << 24)) | std::uint32_t(next(256)) << 24;
  struct Path {
    bool narrow, vector;
  };
  const Path paths[] = {{true, true}, {true, false}, {false, false}};
  FrameBuffer frames[3];
  std::vector<std::int16_t> depths[3];
  for (const Shading& shading : shadings) {
    for (int p = 0; p < 3; ++p) {
      frames[p].Clear();
      depths[p].assign(kRawPixels, 32767);
    }
    for (int i = 0; i < 400; ++i) {
      const int w16 = 16 * (1 + next(20)), h16 = 16 * (1 + next(20));
      const TexelWindow window{
          tex.data(), n, 0, 0, n, n, next(n - w16 / 16 + 1), next(n - h16 / 16 + 1)};
      // Every other triangle is at most 40 pixels across, so most of those show the texture
      // reduced and take the nearest-texel filler.
      const int reach = i % 2 ? 40 : 900;
      const int left = next(900) - 130, top = next(700) - 110;
      const auto corner = [&](int u, int v) {
        return TexturedPoint{float(i % 2 ? left + next(reach) : next(900) - 130) + 0.5f,
                             float(i % 2 ? top + next(reach) : next(700) - 110) + 0.25f,
                             float(next(2000) - 1000),
                             u,
                             v,
                             shading.intensityFrom + next(shading.intensityRange),
                             shading.specularFrom + next(shading.specularRange)};
      };
      const TexturedPoint a = corner(0, 0), b = corner(w16, 0), c = corner(0, h16);
      for (int p = 0; p < 3; ++p) {
        UseNarrowSpans(paths[p].narrow);
        UseVectorSpans(paths[p].vector);
        DrawTexturedTriangle(frames[p].origin(), depths[p].data() + kOriginOffset, clip, kPitch,
                             window, a, b, c);
      }
    }
    UseNarrowSpans(true);
    UseVectorSpans(true);
    int lit = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::size_t at = kOriginOffset + std::size_t(y) * kPitch + x;
        for (int p = 1; p < 3; ++p) {
          ASSERT_EQ(frames[0].at(x, y), frames[p].at(x, y))
              << x << "," << y << " path " << p << " intensity from " << shading.intensityFrom;
          ASSERT_EQ(depths[0][at], depths[p][at]) << x << "," << y << " path " << p;
        }
        lit += depths[0][at] != 32767;
      }
    EXPECT_GT(lit, 200000);
  }
}

TEST_F(TexturedFillTest, FlareCrossFadesAlongItsArms) {
  // Over mid grey: the centre takes both arms, the arm pixels old + comp - d * q * comp / 65536.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = Rgb(10, 20, 30);
  DrawFlareCross(frame.origin(), clip, kPitch, 100, 50, 4, 64, 64, 256);
  EXPECT_EQ(frame.at(100, 50), Rgb(10 + 64 + 64, 20 + 64 + 64, 255));
  // q = 16384: distance 1 keeps 3/4, 2 keeps 1/2, 4 keeps nothing.
  EXPECT_EQ(frame.at(101, 50), Rgb(10 + 48, 20 + 48, 30 + 192));
  EXPECT_EQ(frame.at(100, 48), Rgb(10 + 32, 20 + 32, 30 + 128));
  EXPECT_EQ(frame.at(96, 50), Rgb(10, 20, 30));
  EXPECT_EQ(frame.at(100, 55), Rgb(10, 20, 30));
  EXPECT_EQ(frame.at(101, 51), Rgb(10, 20, 30)) << "a cross, not a square";

  // Clipped arms; a centre on the last column or row draws nothing.
  frame.Clear();
  DrawFlareCross(frame.origin(), clip, kPitch, 1, 1, 10, 64, 64, 64);
  EXPECT_EQ(frame.at(0, 1), Rgb(64 - 6, 64 - 6, 64 - 6));  // distance 1: 64 - (6553 * 64 >> 16)
  EXPECT_EQ(frame.at(-1, 1), 0u);
  EXPECT_EQ(frame.at(1, -1), 0u);
  DrawFlareCross(frame.origin(), clip, kPitch, 639, 100, 10, 64, 64, 64);
  DrawFlareCross(frame.origin(), clip, kPitch, 300, 479, 10, 64, 64, 64);
  EXPECT_EQ(frame.at(635, 100), 0u);
  EXPECT_EQ(frame.at(300, 475), 0u);
  DrawFlareCross(frame.origin(), clip, kPitch, 638, 478, 10, 64, 64, 64);
  EXPECT_NE(frame.at(638, 478), 0u);
  EXPECT_NE(frame.at(639, 478), 0u);
  EXPECT_EQ(frame.at(640, 478), 0u);
}

// A flat 3 x 3 grid facing the viewer, 50 pixels per cell, lit straight on with no ambient
// light: intensity 256 everywhere, so the texture shows unchanged, and the specular value is
// the peak itself on every vertex.
class TexturedMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.Clear();
    ClearDepthBuffer(clip, kPitch);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        grid[r * 3 + c] = MeshVertex{100.0f + 50 * c, 100.0f + 50 * r, 100.0f, 0};
    // 4 x 4 texels in 2 x 2 blocks of one colour each; a spare row below is never read.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) tex[y * 4 + x] = y < 4 ? kBlock[y / 2][x / 2] : 0x00FF00FFu;
  }
  void Draw(float strength) {
    const MeshLight light{{0.0f, 0.0f, 1.0f}, 0, 0, 0, strength, 6};
    DrawTexturedMesh(frame.origin(), tex, clip, ClipRect{0, 0, 4, 4}, kPitch, 4, grid, 3, 3, light);
  }
  static constexpr std::uint32_t kBlock[2][2] = {{0x00102030u, 0x00405060u},
                                                 {0x00708090u, 0x00A0B0C0u}};
  FrameBuffer frame;
  ClipRect clip{0, 0, 640, 480};
  MeshVertex grid[9];
  std::uint32_t tex[5 * 4];
};

TEST_F(TexturedMeshTest, EachCellShowsItsPartOfTheTexture) {
  Draw(0.0f);  // no highlight, so no flare either
  EXPECT_EQ(frame.at(110, 110), kBlock[0][0]);
  EXPECT_EQ(frame.at(160, 110), kBlock[0][1]);
  EXPECT_EQ(frame.at(110, 160), kBlock[1][0]);
  EXPECT_EQ(frame.at(160, 160), kBlock[1][1]);
  EXPECT_EQ(frame.at(199, 199), kBlock[1][1]) << "the last texel, clamped, not the spare row";
  EXPECT_EQ(frame.at(99, 150), 0u);
  EXPECT_EQ(frame.at(200, 150), 0u);
  EXPECT_EQ(DepthOrigin()[150 * kPitch + 150], 100);
  // Every pixel of the grid blends texels of the rectangle only: no magenta from the spare row.
  for (int y = 100; y < 200; ++y)
    for (int x = 100; x < 200; ++x) ASSERT_NE(frame.at(x, y), 0u) << x << "," << y;
}

TEST_F(TexturedMeshTest, FlareSitsOnTheFirstStrongestVertexWithItsSize) {
  struct Case {
    int k;      // specular peak on every vertex
    int reach;  // the first cross's radius: K clamped to 8 .. 80, halved
  };
  for (const Case c : {Case{5, 4}, Case{64, 32}, Case{500, 40}}) {
    SetUp();
    Draw(float(c.k) / 256.0f);
    // Column 100 above the grid is lit only by the first cross, centred on vertex (0, 0).
    const int d = c.reach - 1, q = 65536 / c.reach, k = d * q;
    const std::uint32_t grey = std::uint32_t(64 - ((k * 64) >> 16));
    const std::uint32_t blue = std::uint32_t(256 - ((k * 256) >> 16));
    EXPECT_EQ(frame.at(100, 100 - d), grey << 16 | grey << 8 | blue) << "K " << c.k;
    EXPECT_EQ(frame.at(100, 100 - c.reach - 1), 0u) << "K " << c.k;
  }
}

}  // namespace
}  // namespace tarvelo
