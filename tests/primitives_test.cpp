#include "draw/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/saturated_add.h"
#include "draw/text_renderer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

// A small picture inside a wide margin, so stray writes outside the picture show up.
class Canvas {
 public:
  Canvas(int w, int h, std::uint32_t fill = 0)
      : w_(w), h_(h), pitch_(w + 2 * kMargin), px_(std::size_t(pitch_) * (h + 2 * kMargin), 0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = fill;
  }
  std::uint32_t* origin() { return px_.data() + kMargin * pitch_ + kMargin; }
  std::uint32_t& at(int x, int y) { return origin()[y * pitch_ + x]; }
  int pitch() const { return pitch_; }
  ClipRect clip() const { return {0, 0, w_, h_}; }
  // True when nothing outside the picture was written.
  bool MarginClean() {
    for (int y = -kMargin; y < h_ + kMargin; ++y)
      for (int x = -kMargin; x < w_ + kMargin; ++x)
        if ((x < 0 || y < 0 || x >= w_ || y >= h_) && at(x, y) != 0) return false;
    return true;
  }
  std::vector<std::uint32_t> Snapshot() const { return px_; }

  static constexpr int kMargin = 16;

 private:
  int w_, h_, pitch_;
  std::vector<std::uint32_t> px_;
};

int Red(std::uint32_t p) {
  return int((p >> 16) & 255);
}
int Green(std::uint32_t p) {
  return int((p >> 8) & 255);
}
int Blue(std::uint32_t p) {
  return int(p & 255);
}
std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

// Per-channel references of the two pixel rules.
std::uint32_t AddRef(std::uint32_t old, std::uint32_t add) {
  return Rgb(std::min(Red(old) + Red(add), 255), std::min(Green(old) + Green(add), 255),
             std::min(Blue(old) + Blue(add), 255));
}
std::uint32_t BlendRef(std::uint32_t old, std::uint32_t col, int a) {
  const auto ch = [a](int o, int c) { return (o * (256 - a) + c * a) >> 8; };
  return Rgb(ch(Red(old), Red(col)), ch(Green(old), Green(col)), ch(Blue(old), Blue(col)));
}
std::uint32_t ScaleRef(std::uint32_t col, int w) {
  return Rgb(Red(col) * w / 256, Green(col) * w / 256, Blue(col) * w / 256);
}

class PrimitivesTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTables(); }
};

// --- AddPixelSaturated ---------------------------------------------------------------------

TEST_F(PrimitivesTest, AddPixelSaturatedClipsEachChannelOnItsOwn) {
  struct Case {
    std::uint32_t old, colour, expected;
  };
  const Case cases[] = {
      {0x808080, 0xFF8040, 0xFFFFC0},  // red 255, green 128, blue 64 onto grey 128
      {0x000000, 0x123456, 0x123456},
      {0xFF00FF, 0x01FF01, 0xFFFFFF},
      {0x7F7F7F, 0x010101, 0x808080},  // carries into each channel's top bit, not beyond
      {0x80FF00, 0x8001FF, 0xFFFFFF},
      {0x00FF00, 0x000100, 0x00FF00},  // a full green does not spill into red
  };
  for (const Case& c : cases) {
    Canvas canvas(4, 4, c.old);
    AddPixelSaturated(canvas.origin(), canvas.pitch(), 1, 2, c.colour);
    EXPECT_EQ(canvas.at(1, 2), c.expected) << std::hex << c.old << " + " << c.colour;
    EXPECT_EQ(canvas.at(2, 2), c.old);
    EXPECT_EQ(canvas.at(1, 1), c.old);
  }
}

TEST_F(PrimitivesTest, AddPixelSaturatedMatchesPerChannelRuleOnManyPairs) {
  SeedRandom(77);
  Canvas canvas(1, 1);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t old = Rgb(RandomDraw() & 255, RandomDraw() & 255, RandomDraw() & 255);
    const std::uint32_t add = Rgb(RandomDraw() & 255, RandomDraw() & 255, RandomDraw() & 255);
    canvas.at(0, 0) = old;
    AddPixelSaturated(canvas.origin(), canvas.pitch(), 0, 0, add);
    ASSERT_EQ(canvas.at(0, 0), AddRef(old, add)) << std::hex << old << " + " << add;
  }
}

// The word-wide sum that every additive routine shares: the per-channel rule on whole words,
// whatever stands in the top byte of either word (pixels read back from a picture may carry
// one), and every channel pair at the carry boundaries.
TEST(AddSaturatedWord, MatchesThePerChannelRuleAndIgnoresTheTopByte) {
  SeedRandom(91);
  for (int i = 0; i < 20000; ++i) {
    const auto word = [] {
      const std::uint32_t high = std::uint32_t(RandomDraw()) << 17;
      return high ^ std::uint32_t(RandomDraw()) << 8 ^ std::uint32_t(RandomDraw());
    };
    const std::uint32_t a = word(), b = word();
    ASSERT_EQ(AddSaturated(a, b), AddRef(a & 0xFFFFFFu, b & 0xFFFFFFu))
        << std::hex << a << " " << b;
  }
  for (std::uint32_t x : {0u, 1u, 0x7Fu, 0x80u, 0x81u, 0xFEu, 0xFFu})
    for (std::uint32_t y : {0u, 1u, 0x7Fu, 0x80u, 0x81u, 0xFEu, 0xFFu}) {
      const std::uint32_t a = x << 16 | y << 8 | x, b = y << 16 | x << 8 | y;
      EXPECT_EQ(AddSaturated(a, b), AddRef(a, b)) << std::hex << a << " " << b;
    }
}

// --- Lines ---------------------------------------------------------------------------------

TEST_F(PrimitivesTest, OnePixelHorizontalLineOverwritesItsRowOnly) {
  Canvas canvas(64, 64, 0x202020);
  DrawLineSmooth(canvas.origin(), canvas.clip(), canvas.pitch(), 10, 10, 20, 10, 0xC08040, 1);
  for (int x = 0; x < 64; ++x) {
    EXPECT_EQ(canvas.at(x, 10), (x >= 10 && x <= 20) ? 0xC08040u : 0x202020u) << x;
    EXPECT_EQ(canvas.at(x, 11), 0x202020u) << x;  // weight 0
    EXPECT_EQ(canvas.at(x, 9), 0x202020u) << x;
  }
}

TEST_F(PrimitivesTest, LineWithBothEndsEqualDrawsNothing) {
  for (int width : {1, 4}) {
    Canvas canvas(32, 32);
    DrawLineSmooth(canvas.origin(), canvas.clip(), canvas.pitch(), 10, 10, 10, 10, 0xFFFFFF, width);
    DrawLineAdd(canvas.origin(), canvas.clip(), canvas.pitch(), 10, 10, 10, 10, 0xFFFFFF, width);
    EXPECT_EQ(Canvas(32, 32).Snapshot(), canvas.Snapshot()) << width;
  }
}

TEST_F(PrimitivesTest, DiagonalLineIsYMajorAndHitsExactlyTheDiagonal) {
  Canvas canvas(32, 32);
  DrawLineSmooth(canvas.origin(), canvas.clip(), canvas.pitch(), 5, 5, 15, 15, 0x00FF00, 1);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(canvas.at(x, y), (x == y && x >= 5 && x <= 15) ? 0x00FF00u : 0u) << x << "," << y;
}

TEST_F(PrimitivesTest, SlopedLineSplitsCoverageBetweenItsEdgePixels) {
  // x-major, slope trunc(5 * 256 / 20) = 64: column 10 + i sits at fraction 64 * i.
  const std::uint32_t back = 0x102030, col = 0xF0C080;
  Canvas smooth(64, 64, back);
  DrawLineSmooth(smooth.origin(), smooth.clip(), smooth.pitch(), 10, 20, 30, 25, col, 1);
  for (int i = 0; i <= 20; ++i) {
    const int f = 20 * 256 + 64 * i, y = f >> 8, w = f & 255;
    EXPECT_EQ(smooth.at(10 + i, y), BlendRef(back, col, 256 - w)) << i;
    EXPECT_EQ(smooth.at(10 + i, y + 1), BlendRef(back, col, w)) << i;
  }
  // y-major, slope trunc(-3 * 256 / 16) = -48, walking down from the upper end.
  Canvas steep(64, 64, back);
  DrawLineSmooth(steep.origin(), steep.clip(), steep.pitch(), 40, 40, 43, 24, col, 1);
  for (int i = 0; i <= 16; ++i) {
    const int f = 43 * 256 - 48 * i, x = f >> 8, w = f & 255;
    EXPECT_EQ(steep.at(x, 24 + i), BlendRef(back, col, 256 - w)) << i;
    EXPECT_EQ(steep.at(x + 1, 24 + i), BlendRef(back, col, w)) << i;
  }
}

TEST_F(PrimitivesTest, WideAdditiveLineLightsEdgeTwoFullRowsEdge) {
  // Width 3: one edge row above, rows y and y + 1 in full, one edge row below.
  const std::uint32_t back = 0x101010, col = 0x804020;
  Canvas canvas(64, 64, back);
  DrawLineAdd(canvas.origin(), canvas.clip(), canvas.pitch(), 10, 20, 30, 25, col, 3);
  for (int i = 0; i <= 20; ++i) {
    const int f = 20 * 256 + 64 * i, y = f >> 8, w = f & 255, x = 10 + i;
    EXPECT_EQ(canvas.at(x, y - 2), back) << i;
    EXPECT_EQ(canvas.at(x, y - 1), AddRef(back, ScaleRef(col, 256 - w))) << i;
    EXPECT_EQ(canvas.at(x, y), AddRef(back, col)) << i;
    EXPECT_EQ(canvas.at(x, y + 1), AddRef(back, col)) << i;
    EXPECT_EQ(canvas.at(x, y + 2), AddRef(back, ScaleRef(col, w))) << i;
    EXPECT_EQ(canvas.at(x, y + 3), back) << i;
  }
}

TEST_F(PrimitivesTest, LinesKeepOffTheClipRectanglesOuterRing) {
  struct Case {
    int x0, y0, x1, y1, width;
  };
  // Lines running along and across every edge of a 40 x 30 clip rectangle at (4, 6).
  const Case cases[] = {{-20, 6, 80, 6, 1},   {-20, 7, 80, 7, 1},   {-20, 35, 80, 35, 1},
                        {4, -20, 4, 60, 1},   {5, -20, 5, 60, 1},   {43, -20, 43, 60, 1},
                        {-20, 20, 80, 20, 3}, {24, -20, 24, 60, 4}, {-30, -25, 70, 50, 2}};
  const ClipRect clip{4, 6, 44, 36};
  for (const Case& c : cases) {
    for (bool add : {false, true}) {
      Canvas canvas(48, 40);
      if (add)
        DrawLineAdd(canvas.origin(), clip, canvas.pitch(), c.x0, c.y0, c.x1, c.y1, 0xFFFFFF,
                    c.width);
      else
        DrawLineSmooth(canvas.origin(), clip, canvas.pitch(), c.x0, c.y0, c.x1, c.y1, 0xFFFFFF,
                       c.width);
      for (int y = -Canvas::kMargin; y < 40 + Canvas::kMargin; ++y)
        for (int x = -Canvas::kMargin; x < 48 + Canvas::kMargin; ++x) {
          const bool inside =
              x > clip.left && x < clip.right - 1 && y > clip.top && y < clip.bottom - 1;
          if (!inside) {
            ASSERT_EQ(canvas.at(x, y), 0u) << "line " << c.x0 << "," << c.y0 << " width " << c.width
                                           << " at " << x << "," << y;
          }
        }
    }
  }
  // A horizontal one-pixel line stops at right - H - 1 (here 44 - 1 - 1).
  Canvas canvas(48, 40);
  DrawLineSmooth(canvas.origin(), clip, canvas.pitch(), -20, 20, 80, 20, 0xFFFFFF, 1);
  EXPECT_EQ(canvas.at(42, 20), 0xFFFFFFu);
  EXPECT_EQ(canvas.at(5, 20), 0xFFFFFFu);
}

// --- Light sprites -------------------------------------------------------------------------

TEST_F(PrimitivesTest, GlowBurnsItsCentreWhiteAndFadesToBlackAtTheRim) {
  Canvas canvas(64, 64);
  DrawGlow(canvas.origin(), canvas.pitch(), 32, 32, 16, 0x404040, 256);
  EXPECT_EQ(canvas.at(32, 32), 0xFFFFFFu);
  for (const auto& [x, y] : {std::pair{47, 32}, {32, 47}, {17, 32}, {32, 17}})
    EXPECT_LE(Red(canvas.at(x, y)), 2) << x << "," << y;
  // The light is confined to its square, and the top row (a = 0) stays dark.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (x < 16 || x >= 48 || y <= 16 || y >= 48) {
        ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
      }
  EXPECT_TRUE(canvas.MarginClean());
}

TEST_F(PrimitivesTest, GlowCentreScalesWithIntensity) {
  // At the centre v = 4 * intensity: the colour times intensity / 64.
  struct Case {
    int intensity;
    std::uint32_t colour, centre;
  };
  const Case cases[] = {{256, 0x202020, 0x808080},
                        {128, 0x202020, 0x404040},
                        {64, 0x402010, 0x402010},
                        {512, 0x100804, 0x804020}};
  for (const Case& c : cases) {
    Canvas canvas(64, 64);
    DrawGlow(canvas.origin(), canvas.pitch(), 32, 32, 16, c.colour, c.intensity);
    EXPECT_EQ(canvas.at(32, 32), c.centre) << c.intensity;
  }
}

TEST_F(PrimitivesTest, GlowLightIsSeparableAndBrighterAlongTheAxes) {
  Canvas canvas(96, 96);
  DrawGlow(canvas.origin(), canvas.pitch(), 48, 48, 30, 0x101010, 256);
  // Same distance from the centre: on the axis it is brighter than on the diagonal.
  EXPECT_GT(Red(canvas.at(48 + 14, 48)), Red(canvas.at(48 + 10, 48 + 10)));
  // Mirror symmetry about the centre column pair and row pair.
  for (int d = 1; d < 28; ++d) {
    EXPECT_EQ(canvas.at(48 + d, 48 + 3), canvas.at(48 - d, 48 + 3)) << d;
    EXPECT_EQ(canvas.at(48 + 3, 48 + d), canvas.at(48 + 3, 48 - d)) << d;
  }
}

TEST_F(PrimitivesTest, ClippedGlowNeverLightsTheFirstRowOrColumnOfTheClip) {
  const ClipRect clip{5, 7, 40, 36};
  Canvas canvas(48, 44);
  DrawGlowClipped(canvas.origin(), canvas.pitch(), clip, 5, 7, 12, 0xFFFFFF, 256);
  DrawGlowClipped(canvas.origin(), canvas.pitch(), clip, 39, 35, 12, 0xFFFFFF, 256);
  for (int y = -Canvas::kMargin; y < 44 + Canvas::kMargin; ++y)
    for (int x = -Canvas::kMargin; x < 48 + Canvas::kMargin; ++x)
      if (x <= clip.left || y <= clip.top || x >= clip.right || y >= clip.bottom) {
        ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
      }
  EXPECT_NE(canvas.at(6, 8), 0u);
  EXPECT_NE(canvas.at(39, 35), 0u);
}

TEST_F(PrimitivesTest, ClippedGlowMatchesTheUnclippedLightInsideAndCapsItsRadius) {
  Canvas a(64, 64), b(64, 64);
  DrawGlow(a.origin(), a.pitch(), 32, 30, 20, 0x306090, 300);
  DrawGlowClipped(b.origin(), b.pitch(), a.clip(), 32, 30, 20, 0x306090, 300);
  EXPECT_EQ(a.Snapshot(), b.Snapshot());

  std::vector<std::uint32_t> big(std::size_t(1100) * 1100, 0), capped(big.size(), 0);
  const ClipRect clip{0, 0, 1100, 1100};
  DrawGlowClipped(big.data(), 1100, clip, 550, 550, 340, 0x101010, 256);
  DrawGlowClipped(capped.data(), 1100, clip, 550, 550, 256, 0x101010, 256);
  EXPECT_TRUE(big == capped);
}

TEST_F(PrimitivesTest, StarGlowStaysInsideItsDiamond) {
  const int r = 20;
  Canvas canvas(64, 64);
  DrawStarGlow(canvas.origin(), canvas.pitch(), 32, 32, r, 0x404040, 256);
  EXPECT_EQ(canvas.at(32, 32), 0xFFFFFFu);  // the core saturates
  for (int x = 0; x < 64; ++x) EXPECT_EQ(canvas.at(x, 32 - r), 0u) << x;
  for (int dy = -Canvas::kMargin - 32; dy < 32 + Canvas::kMargin; ++dy)
    for (int dx = -Canvas::kMargin - 32; dx < 32 + Canvas::kMargin; ++dx)
      if (std::abs(dx) + std::abs(dy) > r) {
        ASSERT_EQ(canvas.at(32 + dx, 32 + dy), 0u) << dx << "," << dy;
      }
  // Away from both axis arms the body reaches at most half the colour.
  const int t = r / 5;
  for (int dy = -r; dy < r; ++dy)
    for (int dx = -r; dx < r; ++dx)
      if (std::abs(dx) >= t && std::abs(dy) >= t) {
        EXPECT_LE(Red(canvas.at(32 + dx, 32 + dy)), 0x20) << dx << "," << dy;
      }
  // The arms are much brighter than the body at the same distance.
  EXPECT_GT(Red(canvas.at(32 + 8, 32)), Red(canvas.at(32 + 4, 32 + 4)));
}

// --- Discs ---------------------------------------------------------------------------------

TEST_F(PrimitivesTest, RimDiscKeepsTheCentreAndPaintsTheRim) {
  struct Case {
    int r;
    int rimWeight;  // 256 when r^2 divides 65536
  };
  const Case cases[] = {{8, 256}, {10, 255}, {16, 256}};
  const std::uint32_t back = 0x406080, col = 0xC08000;
  for (const Case& c : cases) {
    Canvas canvas(64, 64, back);
    DrawRimDisc(canvas.origin(), canvas.clip(), canvas.pitch(), 32, 32, c.r, col);
    EXPECT_EQ(canvas.at(32, 32), back) << c.r;
    for (const auto& [x, y] : {std::pair{32 + c.r, 32}, {32 - c.r, 32}, {32, 32 + c.r}})
      EXPECT_EQ(canvas.at(x, y), BlendRef(back, col, c.rimWeight)) << c.r;
    EXPECT_EQ(canvas.at(32 + c.r + 1, 32), back) << c.r;
    EXPECT_EQ(canvas.at(32 + c.r, 32 + 1), back) << c.r;  // just outside the circle
  }
}

TEST_F(PrimitivesTest, RimDiscIsClippedToTheClipRectangle) {
  const ClipRect clip{3, 4, 30, 25};
  Canvas canvas(32, 32);
  for (const auto& [x, y] : {std::pair{3, 4}, {29, 24}, {0, 28}, {31, 0}})
    DrawRimDisc(canvas.origin(), clip, canvas.pitch(), x, y, 9, 0xFFFFFF);
  for (int y = -Canvas::kMargin; y < 32 + Canvas::kMargin; ++y)
    for (int x = -Canvas::kMargin; x < 32 + Canvas::kMargin; ++x)
      if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) {
        ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
      }
  EXPECT_EQ(canvas.at(3 + 9, 4), BlendRef(0, 0xFFFFFF, (81 * (65536 / 81)) >> 8));
}

TEST_F(PrimitivesTest, ShadedDiscRunsFromWhiteToTheColourAndIsSymmetric) {
  const std::uint32_t col = 0x2080C0;
  for (int r : {1, 8, 10, 13}) {
    Canvas canvas(64, 64);
    DrawShadedDisc(canvas.origin(), canvas.pitch(), 32, 32, r, col);
    EXPECT_EQ(canvas.at(32, 32), 0xFFFFFFu) << r;
    const std::uint32_t rim = canvas.at(32 + r, 32);
    EXPECT_NEAR(Red(rim), Red(col), 1) << r;
    EXPECT_NEAR(Green(rim), Green(col), 1) << r;
    EXPECT_NEAR(Blue(rim), Blue(col), 1) << r;
    if ((65536 % (r * r)) == 0) {
      EXPECT_EQ(rim, col) << r;
    }
    for (int dy = -r - 2; dy <= r + 2; ++dy)
      for (int dx = -r - 2; dx <= r + 2; ++dx) {
        const std::uint32_t p = canvas.at(32 + dx, 32 + dy);
        if (dx * dx + dy * dy > r * r) {
          EXPECT_EQ(p, 0u) << r << ": " << dx << "," << dy;
        } else {
          EXPECT_EQ(p, canvas.at(32 - dx, 32 - dy)) << r << ": " << dx << "," << dy;
          EXPECT_EQ(p, canvas.at(32 - dx, 32 + dy)) << r << ": " << dx << "," << dy;
        }
      }
  }
}

// --- Ball sprite and balls ------------------------------------------------------------------

TEST_F(PrimitivesTest, BallTextureMapsSitWhereTheyBelong) {
  const int n = 129, h = 64, p1 = h - h / 3, p2 = h + h / 3, q1 = h - 2 * h / 3, q2 = h + 2 * h / 3;
  for (bool second : {false, true}) {
    std::vector<std::uint32_t> sprite(std::size_t(200) * 140, 0xDEADBEEF);
    MakeBallTexture(sprite.data() + 200 * 3 + 5, 200, 0, 0, n, second);
    const auto at = [&](int col, int row) { return sprite[std::size_t(row + 3) * 200 + col + 5]; };
    EXPECT_EQ(Green(at(h, h)), 0);    // ramp: 0 at the centre
    EXPECT_EQ(Green(at(h, 0)), 128);  // 128 on the inscribed circle
    EXPECT_EQ(Green(at(0, h)), 128);
    EXPECT_EQ(Red(at(p2, p1)), 200);              // main highlight up and to the right
    EXPECT_EQ(Red(at(h, h)), 0);                  // none at the centre
    EXPECT_EQ(Red(at(p1, p2)), second ? 64 : 0);  // the optional dim one
    EXPECT_EQ(Blue(at(q2, q1)), 255);             // diffuse light peak
    EXPECT_EQ(Blue(at(0, n - 1)), 55);            // far side: ambient only
    // Everything in the square is written, nothing around it.
    EXPECT_NE(at(n - 1, n - 1), 0xDEADBEEFu);
    EXPECT_EQ(at(n, 10), 0xDEADBEEFu);
    EXPECT_EQ(at(10, n), 0xDEADBEEFu);
    EXPECT_EQ(at(-1, 10), 0xDEADBEEFu);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < n; ++col) {
        const std::uint32_t p = at(col, row);
        ASSERT_LE(Red(p), 200);
        ASSERT_GE(Blue(p), 55);
      }
  }
}

TEST_F(PrimitivesTest, OnePixelBallTextureHasNoRampInsteadOfDividingByZero) {
  std::vector<std::uint32_t> sprite(16, 0xDEADBEEF);
  MakeBallTexture(sprite.data() + 5, 4, 0, 0, 1, true);
  EXPECT_EQ(Green(sprite[5]), 0);
  EXPECT_EQ(Blue(sprite[5]), 255);  // the single pixel is the diffuse light's peak
  EXPECT_EQ(sprite[4], 0xDEADBEEFu);
  EXPECT_EQ(sprite[6], 0xDEADBEEFu);
  MakeBallTexture(sprite.data() + 5, 4, 0, 0, 0, false);  // nothing to make
  EXPECT_EQ(sprite[4], 0xDEADBEEFu);
}

// A uniform sprite: every sampled pixel gives the same diffuse, ramp and highlight.
std::vector<std::uint32_t> UniformSprite(int pitch, int rows, int red, int green, int blue) {
  return std::vector<std::uint32_t>(std::size_t(pitch) * rows, Rgb(red, green, blue));
}

TEST_F(PrimitivesTest, TexturedBallTintsByDiffuseAddsHighlightAndStaysInCircleAndClip) {
  struct Case {
    int diffuse, highlight;
    std::uint32_t colour, expected;
  };
  const Case cases[] = {{128, 0, 0x4080C0, 0x4080C0},   // diffuse 128 gives the colour
                        {255, 0, 0x406080, 0x7FBFFF},   // twice, floored, saturating
                        {64, 30, 0x804020, 0x5E3E2E}};  // half plus the highlight
  for (const Case& c : cases) {
    Canvas canvas(40, 40);
    const auto sprite = UniformSprite(canvas.pitch(), 40, c.highlight, 0, c.diffuse);
    DrawTexturedBall(canvas.origin(), canvas.pitch(), 20, 20, 16, sprite.data(), 32, c.colour, 40,
                     40);
    EXPECT_EQ(canvas.at(20, 20), c.expected);
    EXPECT_EQ(canvas.at(20 - 8, 20), c.expected);  // on the circle (d = h)
    EXPECT_EQ(canvas.at(20, 20 - 8), c.expected);
    EXPECT_EQ(canvas.at(20 - 8, 20 + 1), 0u);  // outside it
    EXPECT_EQ(canvas.at(20 - 7, 20 - 7), 0u);
    EXPECT_EQ(canvas.at(20 + 8, 20), 0u);  // the square ends at cx - h + diameter
  }
  // Clipped to (0, 0, clipW, clipH); diameter 0 draws nothing.
  Canvas canvas(40, 40);
  const auto sprite = UniformSprite(canvas.pitch(), 40, 0, 0, 255);
  DrawTexturedBall(canvas.origin(), canvas.pitch(), 2, 3, 20, sprite.data(), 32, 0xFFFFFF, 30, 30);
  DrawTexturedBall(canvas.origin(), canvas.pitch(), 29, 28, 20, sprite.data(), 32, 0xFFFFFF, 30,
                   30);
  DrawTexturedBall(canvas.origin(), canvas.pitch(), 15, 15, 0, sprite.data(), 32, 0xFFFFFF, 30, 30);
  EXPECT_TRUE(canvas.MarginClean());
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (x >= 30 || y >= 30) {
        ASSERT_EQ(canvas.at(x, y), 0u) << x << "," << y;
      }
  EXPECT_EQ(canvas.at(15, 15), 0u);
  EXPECT_EQ(canvas.at(2, 3), 0xFFFFFFu);
}

TEST_F(PrimitivesTest, TexturedBallSamplesTheSpriteAcrossItsWholeSize) {
  // Sprite of 16 with a distinct blue per column: the ball's columns walk the sprite's.
  const int pitch = 64;
  std::vector<std::uint32_t> sprite(std::size_t(pitch) * 16, 0);
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) sprite[std::size_t(row) * pitch + col] = Rgb(0, 0, 8 * col);
  std::vector<std::uint32_t> frame(std::size_t(pitch) * 64, 0);
  DrawTexturedBall(frame.data(), pitch, 32, 32, 32, sprite.data(), 16, 0x000080, 64, 64);
  // Diameter 32 over a 16 sprite: two frame columns per sprite column, left edge at 16.
  for (int x = 16; x < 48; ++x) EXPECT_EQ(Blue(frame[32 * pitch + x]), 8 * ((x - 16) / 2)) << x;
}

TEST_F(PrimitivesTest, LensBallRefractsTheOriginalPictureAndMixesTheTintTowardTheRim) {
  const int w = 96, h = 64, cx = 48, cy = 32, d = 64;
  Canvas canvas(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.at(x, y) = Rgb(x, y, 0);
  const auto original = [](int x, int y) { return Rgb(x, y, 0); };
  std::vector<std::uint32_t> temp(std::size_t(d) * d, 0);

  // Pure refraction (ramp 0): the centre is the background magnified about 2.7 times.
  auto clear = UniformSprite(canvas.pitch(), 64, 0, 0, 128);
  DrawLensBall(canvas.origin(), temp.data(), canvas.pitch(), cx, cy, d, clear.data(), 64, 0xFFFFFF,
               w, h);
  EXPECT_EQ(canvas.at(cx, cy), original(cx, cy));
  // (cx + 4, cy): f = 48 + ceil(29 * 16 * 16 / 4096) = 50, sample at cx + (200 >> 7).
  // Reading the already-written picture instead would give the centre's value here.
  EXPECT_EQ(canvas.at(cx + 4, cy), original(cx + 1, cy));
  EXPECT_EQ(canvas.at(cx - 4, cy), original(cx - 2, cy));    // arithmetic shift floors
  EXPECT_EQ(canvas.at(cx - 32, cy), original(cx - 32, cy));  // on the rim: outside
  EXPECT_TRUE(canvas.MarginClean());

  // Ramp 128 everywhere: half background, half tint; samples off the picture are black.
  Canvas edge(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) edge.at(x, y) = 0x808080;
  auto mixed = UniformSprite(edge.pitch(), 64, 10, 128, 128);
  DrawLensBall(edge.origin(), temp.data(), edge.pitch(), 2, 32, 40, mixed.data(), 64, 0x204060, w,
               h);
  EXPECT_EQ(edge.at(2, 32),
            Rgb((0x80 + 0x20) / 2 + 10, (0x80 + 0x40) / 2 + 10, (0x80 + 0x60) / 2 + 10));
  // (0, 49): d^2 = 293, f = 48 + ceil(29 * 293 * 40 / 4096) = 131 pushes the sample to x = -1,
  // off the picture, where the background counts as black.
  EXPECT_EQ(edge.at(0, 49), Rgb(0x20 / 2 + 10, 0x40 / 2 + 10, 0x60 / 2 + 10));
  EXPECT_TRUE(edge.MarginClean());
}

// --- Transparent blit ----------------------------------------------------------------------

TEST_F(PrimitivesTest, TransparentBlitCopiesNonBlackPixelsCentredAndClipped) {
  // Source: a 6 x 4 block at (2, 1) of a 10-wide image, black on its diagonal.
  const int sp = 10;
  std::vector<std::uint32_t> source(std::size_t(sp) * 8, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      source[std::size_t(y + 1) * sp + x + 2] = (x == y) ? 0 : Rgb(10 * x + 1, y, 7);
  const ClipRect rect{2, 1, 8, 5};

  Canvas canvas(20, 20, 0x010101);
  BlitTransparentCentred(canvas.origin(), source.data(), 10, 10, rect, canvas.pitch(), sp, 20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int sx = x - 7, sy = y - 8;  // destination rectangle [7, 13) x [8, 12)
      const bool in = sx >= 0 && sx < 6 && sy >= 0 && sy < 4 && sx != sy;
      EXPECT_EQ(canvas.at(x, y), in ? Rgb(10 * sx + 1, sy, 7) : 0x010101u) << x << "," << y;
    }

  // Clipped at the corner; an odd source loses its last column and row.
  Canvas corner(20, 20);
  BlitTransparentCentred(corner.origin(), source.data(), 1, 0, rect, corner.pitch(), sp, 20, 20);
  EXPECT_TRUE(corner.MarginClean());
  EXPECT_EQ(corner.at(0, 0), 0u);  // block pixel (2, 2): on the black diagonal
  EXPECT_EQ(corner.at(1, 0), Rgb(31, 2, 7));
  Canvas odd(20, 20);
  BlitTransparentCentred(odd.origin(), source.data(), 10, 10, ClipRect{2, 1, 7, 4}, odd.pitch(), sp,
                         20, 20);
  EXPECT_EQ(odd.at(9, 9), Rgb(11, 0, 7));
  EXPECT_EQ(odd.at(12, 10), 0u);  // columns 8..11 only
  EXPECT_EQ(odd.at(11, 10), Rgb(31, 1, 7));
  EXPECT_EQ(odd.at(10, 11), 0u);  // rows 9..10 only

  // An all-black source changes nothing.
  std::vector<std::uint32_t> black(source.size(), 0);
  Canvas untouched(20, 20, 0x336699);
  const auto before = untouched.Snapshot();
  BlitTransparentCentred(untouched.origin(), black.data(), 10, 10, rect, untouched.pitch(), sp, 20,
                         20);
  EXPECT_EQ(untouched.Snapshot(), before);
}

// --- Text through the renderer seam --------------------------------------------------------

// Renders every string as a 5 x 3 box whose middle row is the given pixel; records its input.
class BoxTextRenderer final : public TextRenderer {
 public:
  bool Render(const char* text, std::uint32_t pixel, int height, const char* face,
              TextImage* out) override {
    lastText = text;
    lastPixel = pixel;
    lastHeight = height;
    lastFace = face ? face : "(default)";
    if (fail) return false;
    out->width = 5;
    out->height = 3;
    out->pixels.assign(15, 0);
    for (int x = 0; x < 5; ++x) out->pixels[std::size_t(5 + x)] = pixel;
    return true;
  }
  bool fail = false;
  std::string lastText, lastFace;
  std::uint32_t lastPixel = 0;
  int lastHeight = 0;
};

class FontTextTest : public PrimitivesTest {
 protected:
  void TearDown() override { SetTextRenderer(nullptr); }
  BoxTextRenderer box;
};

TEST_F(FontTextTest, ExchangesRedAndBlueAndPlacesTheTopLeftCorner) {
  SetTextRenderer(&box);
  Canvas canvas(32, 32);
  EXPECT_EQ(DrawFontText(canvas.origin(), canvas.clip(), canvas.pitch(), "Hi", 0x112233, 10, 20, 14,
                         "Times New Roman"),
            1);
  EXPECT_EQ(box.lastText, "Hi");
  EXPECT_EQ(box.lastHeight, 14);
  EXPECT_EQ(box.lastFace, "Times New Roman");
  EXPECT_EQ(box.lastPixel, 0x332211u);
  // A 5 x 3 image centred at (10 + 2, 20 + 1) covers columns 10..13 and rows 20..21: the odd
  // width and height lose their last column and row.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(canvas.at(x, y), (y == 21 && x >= 10 && x <= 13) ? 0x332211u : 0u) << x << "," << y;
}

TEST_F(FontTextTest, ClipsToTheClipRectanglesSize) {
  SetTextRenderer(&box);
  Canvas canvas(32, 32);
  EXPECT_EQ(DrawFontText(canvas.origin(), ClipRect{0, 0, 12, 8}, canvas.pitch(), "x", 0xFFFFFF, 9,
                         6, 10, nullptr),
            1);
  EXPECT_EQ(box.lastFace, "(default)");
  EXPECT_EQ(canvas.at(11, 7), 0xFFFFFFu);
  EXPECT_EQ(canvas.at(12, 7), 0u);
}

TEST_F(FontTextTest, ReportsFailureAndDrawsNothing) {
  Canvas canvas(32, 32);
  const auto before = canvas.Snapshot();
  // No renderer installed.
  EXPECT_EQ(DrawFontText(canvas.origin(), canvas.clip(), canvas.pitch(), "x", 0xFFFFFF, 1, 1, 10,
                         nullptr),
            0);
  box.fail = true;
  SetTextRenderer(&box);
  EXPECT_EQ(DrawFontText(canvas.origin(), canvas.clip(), canvas.pitch(), "x", 0xFFFFFF, 1, 1, 10,
                         nullptr),
            0);
  EXPECT_EQ(canvas.Snapshot(), before);
}

// --- RandomRangeAvg ------------------------------------------------------------------------

TEST_F(PrimitivesTest, RandomRangeAvgStaysInRangeAndTakesExactlyNDraws) {
  struct Case {
    int lo, hi, n;
  };
  const Case cases[] = {{-3, 3, 5}, {0, 9, 1}, {-149, 149, 5}, {10, 20, 3}, {-8, 8, 4}};
  for (const Case& c : cases) {
    SeedRandom(12345);
    int seenLo = c.hi, seenHi = c.lo;
    for (int i = 0; i < 20000; ++i) {
      const std::uint32_t before = Rng().state;
      const int v = RandomRangeAvg(c.lo, c.hi, c.n);
      ASSERT_GE(v, c.lo);
      ASSERT_LE(v, c.hi);
      seenLo = std::min(seenLo, v);
      seenHi = std::max(seenHi, v);
      // Replaying the same n draws by hand gives the same value.
      Rng().state = before;
      long long sum = 0;
      for (int k = 0; k < c.n; ++k) sum += RandomDraw();
      ASSERT_EQ(v, c.lo + int(sum * (c.hi - c.lo) / (c.n * 32767LL)));
    }
    // The spread uses most of the range on both sides.
    EXPECT_LT(seenLo, c.lo + (c.hi - c.lo) / 3 + 1) << c.lo << ".." << c.hi;
    EXPECT_GT(seenHi, c.hi - (c.hi - c.lo) / 3 - 1) << c.lo << ".." << c.hi;
  }
}

TEST_F(PrimitivesTest, RandomRangeAvgClustersTowardTheMiddleAsNGrows) {
  const auto spread = [](int n) {
    SeedRandom(99);
    double sum2 = 0;
    for (int i = 0; i < 20000; ++i) {
      const int v = RandomRangeAvg(-1000, 1000, n);
      sum2 += double(v) * v;
    }
    return sum2 / 20000;
  };
  // Variance of the mean of n uniform draws falls as 1 / n.
  EXPECT_NEAR(spread(5) / spread(1), 0.2, 0.03);
}

}  // namespace
}  // namespace tarvelo
