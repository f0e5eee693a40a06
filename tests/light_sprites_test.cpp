// The light sprites of the colour lights and the 3D light and ball rows, each checked
// pixel for pixel against a direct per-pixel reading of its formula, on both builds of the
// row adder, unclipped and clipped at every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "animations/colour_lights.h"
#include "animations/light_balls.h"
#include "draw/light_rows.h"
#include "draw/primitives.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

using namespace tarvelo::animations;

// A picture inside a margin, filled with a fixed pseudo-random pattern so that additive
// sprites show their saturation and opaque ones their overwrite; the margin stays zero, so a
// stray write anywhere shows up in the comparison of whole buffers.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), pitch_(w + 2 * kMargin), px_(Raw(), 0) {
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        s = s * 1103515245u + 12345u;
        at(x, y) = (s >> 8) & 0x3F3F3Fu;  // dark enough that a light still adds
      }
  }
  std::uint32_t* origin() { return px_.data() + kMargin * pitch_ + kMargin; }
  std::uint32_t& at(int x, int y) { return origin()[y * pitch_ + x]; }
  int pitch() const { return pitch_; }
  const std::vector<std::uint32_t>& pixels() const { return px_; }
  std::size_t Raw() const { return std::size_t(pitch_) * std::size_t(h_ + 2 * kMargin); }

  static constexpr int kMargin = 16;

 private:
  int w_, h_, pitch_;
  std::vector<std::uint32_t> px_;
};

int Ch(std::uint32_t p, int shift) {
  return int((p >> shift) & 255u);
}
std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

// Exact floor(sqrt(n)) the slow way.
std::uint32_t SlowSqrt(std::uint64_t n) {
  std::uint64_t s = std::uint64_t(std::sqrt(double(n)));
  while (s * s > n) --s;
  while ((s + 1) * (s + 1) <= n) ++s;
  return std::uint32_t(s);
}

// The reference pixel rules.
struct RefCanvas {
  Canvas& c;
  const ClipRect* clip;  // strict: left < x < right, top < y < bottom
  bool In(int x, int y) const {
    return !clip || (x > clip->left && x < clip->right && y > clip->top && y < clip->bottom);
  }
  void Add(int x, int y, std::uint32_t col, std::uint32_t v, int shift) {
    if (!In(x, y)) return;
    std::uint32_t& p = c.at(x, y);
    const auto ch = [&](int s) {
      return std::min<std::uint32_t>(
          std::uint32_t(Ch(p, s)) + ((std::uint32_t(Ch(col, s)) * v) >> shift), 255u);
    };
    p = (ch(16) << 16) | (ch(8) << 8) | ch(0);
  }
  void Set(int x, int y, std::uint32_t col, std::uint32_t v) {
    if (!In(x, y)) return;
    const auto ch = [&](int s) {
      return std::min<std::uint32_t>((std::uint32_t(Ch(col, s)) * v) >> 8, 255u);
    };
    c.at(x, y) = (ch(16) << 16) | (ch(8) << 8) | ch(0);
  }
};

void RefGlowCross(RefCanvas out, int cx, int cy, int r, std::uint32_t col, int intensity) {
  const std::uint32_t k = (1u << 20) / std::uint32_t(r * r), level = std::uint32_t(intensity);
  for (int a = 0; a < r; ++a) {
    const int w = gTables.sqrt[(r * r - a * a) >> 4] / 256;
    const std::uint32_t rowF = (std::uint32_t((r - a) * (r - a)) * k * level) >> 18;
    for (int b = 0; b < w; ++b) {
      const std::uint32_t v = (std::uint32_t((r - b) * (r - b)) * rowF * k) >> 20;
      out.Add(cx + b, cy + a, col, v, 8);
      out.Add(cx - b, cy + a, col, v, 8);
      out.Add(cx + b, cy - a, col, v, 8);
      out.Add(cx - b, cy - a, col, v, 8);
    }
  }
}

void RefRing(RefCanvas out, int cx, int cy, int r, std::uint32_t col, int intensity) {
  const int ri = std::max(r / 2, r - 16), m = (ri + r) / 2, hw = r - m, k = 65536 / hw;
  for (int dy = -r; dy < r; ++dy)
    for (int dx = -r; dx < r; ++dx) {
      const int d2 = dx * dx + dy * dy;
      if (d2 < ri * ri || d2 > r * r) continue;
      const int d = int(SlowSqrt(std::uint64_t(d2)));
      const int v = ((hw - std::abs(m - d)) * k * intensity) >> 16;
      out.Add(cx + dx, cy + dy, col, std::uint32_t(v), 7);
    }
}

void RefSoftLight(RefCanvas out, int cx, int cy, int r, std::uint32_t col, int intensity) {
  if (out.clip) r = std::min(r, 256);
  const std::uint32_t k = (1u << 20) / std::uint32_t(r * r);
  for (int dy = -r; dy < r; ++dy) {
    const int q = r * r - dy * dy;
    const int w = gTables.sqrt[q >> 4] / 256;
    for (int dx = -w; dx < w; ++dx) {
      const std::uint32_t v = (std::uint32_t(q - dx * dx) * k * std::uint32_t(intensity)) >> 19;
      out.Add(cx + dx, cy + dy, col, v, 8);
    }
  }
}

void RefLitBall(RefCanvas out, int cx, int cy, int r, std::uint32_t col) {
  r = std::min(r, 256);
  const int rr = 3 * r / 2, k = (1 << 20) / (rr * rr), h = r / 2;
  for (int dy = -r; dy <= r; ++dy) {
    const int w = int(SlowSqrt(std::uint64_t(r * r - dy * dy)));
    for (int dx = -w; dx <= w; ++dx) {
      const int v = std::max(0, ((rr * rr - (dx + h) * (dx + h) - (dy + h) * (dy + h)) * k) >> 11);
      out.Set(cx + dx, cy + dy, col, std::uint32_t(v));
    }
  }
}

// The reference glow is the primitive itself.
void RefGlow(RefCanvas out, int cx, int cy, int r, std::uint32_t col, int intensity) {
  if (out.clip) {
    DrawGlowClipped(out.c.origin(), out.c.pitch(), *out.clip, cx, cy, r, col, intensity);
  } else {
    DrawGlow(out.c.origin(), out.c.pitch(), cx, cy, r, col, intensity);
  }
}

void RefStar(RefCanvas out, int cx, int cy, int r, std::uint32_t col, int intensity) {
  // The unclipped primitive drawn into a scratch copy large enough for any of the cases,
  // then kept only inside the clip.
  constexpr int kPad = 320, kPitch = 600 + 2 * kPad;
  std::vector<std::uint32_t> big(std::size_t(kPitch) * kPitch, 0);
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return big[std::size_t(y + kPad) * kPitch + std::size_t(x + kPad)];
  };
  for (int y = -r; y < r; ++y)
    for (int x = -r; x < r; ++x)
      if (out.In(cx + x, cy + y)) at(cx + x, cy + y) = out.c.at(cx + x, cy + y);
  DrawStarGlow(&at(0, 0), kPitch, cx, cy, r, col, intensity);
  for (int y = -r; y < r; ++y)
    for (int x = -r; x < r; ++x)
      if (out.In(cx + x, cy + y)) out.c.at(cx + x, cy + y) = at(cx + x, cy + y);
}

struct Sprite {
  const char* name;
  void (*draw)(std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
               std::uint32_t, std::int32_t);
  void (*drawClipped)(std::uint32_t*, std::int32_t, const ClipRect&, std::int32_t, std::int32_t,
                      std::int32_t, std::uint32_t, std::int32_t);
  void (*ref)(RefCanvas, int, int, int, std::uint32_t, int);
  int maxRadius;
};

void GlowRowsUnclipped(std::uint32_t* b, std::int32_t p, std::int32_t x, std::int32_t y,
                       std::int32_t r, std::uint32_t c, std::int32_t i) {
  DrawGlowRows(b, p, nullptr, x, y, r, c, i);
}
void GlowRowsClipped(std::uint32_t* b, std::int32_t p, const ClipRect& clip, std::int32_t x,
                     std::int32_t y, std::int32_t r, std::uint32_t c, std::int32_t i) {
  DrawGlowRows(b, p, &clip, x, y, r, c, i);
}
void StarRowsUnclipped(std::uint32_t* b, std::int32_t p, std::int32_t x, std::int32_t y,
                       std::int32_t r, std::uint32_t c, std::int32_t i) {
  DrawStarGlowRows(b, p, nullptr, x, y, r, c, i);
}
void StarRowsClipped(std::uint32_t* b, std::int32_t p, const ClipRect& clip, std::int32_t x,
                     std::int32_t y, std::int32_t r, std::uint32_t c, std::int32_t i) {
  DrawStarGlowRows(b, p, &clip, x, y, r, c, i);
}
void LitBallUnclipped(std::uint32_t* b, std::int32_t p, std::int32_t x, std::int32_t y,
                      std::int32_t r, std::uint32_t c, std::int32_t) {
  DrawLitBall(b, p, x, y, r, c);
}
void LitBallClipped(std::uint32_t* b, std::int32_t p, const ClipRect& clip, std::int32_t x,
                    std::int32_t y, std::int32_t r, std::uint32_t c, std::int32_t) {
  DrawLitBallClipped(b, p, clip, x, y, r, c);
}
void LitBallRef(RefCanvas out, int x, int y, int r, std::uint32_t c, int) {
  RefLitBall(out, x, y, r, c);
}

const Sprite kSprites[] = {
    {"GlowRows", &GlowRowsUnclipped, &GlowRowsClipped, &RefGlow, 362},
    {"GlowCross", &DrawGlowCross, &DrawGlowCrossClipped, &RefGlowCross, 362},
    {"StarRows", &StarRowsUnclipped, &StarRowsClipped, &RefStar, 256},
    {"RingLight", &DrawRingLight, &DrawRingLightClipped, &RefRing, 256},
    {"SoftLight", &DrawSoftLight, &DrawSoftLightClipped, &RefSoftLight, 362},
    {"LitBall", &LitBallUnclipped, &LitBallClipped, &LitBallRef, 256},
};

class LightSpritesTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTables(); }
  void TearDown() override { LightRowsUseVectors() = true; }
};

// --- exact square root and the row adder -------------------------------------------------

TEST_F(LightSpritesTest, IntSqrtIsExactEverywhere) {
  for (std::uint32_t n = 0; n < (1u << 20); ++n) ASSERT_EQ(IntSqrt(n), SlowSqrt(n)) << n;
  // Around every perfect square up to the largest, where rounding in a float root would slip.
  for (std::uint64_t s = 1000; s < 65536; s += 7) {
    for (std::uint64_t n : {s * s - 1, s * s, s * s + 1, s * s + 2 * s})
      ASSERT_EQ(IntSqrt(std::uint32_t(n)), SlowSqrt(n)) << n;
  }
  EXPECT_EQ(IntSqrt(0xFFFFFFFFu), 65535u);
  EXPECT_EQ(IntSqrt(131072u), 362u);  // a ring light's largest distance, past the table
}

TEST_F(LightSpritesTest, RowAdderBuildsAgreeWithThePerChannelRule) {
  std::uint32_t s = 99;
  const auto next = [&s] { return s = s * 1664525u + 1013904223u; };
  for (int shift : {7, 8, 11}) {
    for (int n : {1, 3, 8, 15, 33, 724, 1024}) {
      std::vector<std::uint32_t> row(static_cast<std::size_t>(n)), profile(row.size()),
          v(row.size());
      // Profile times factor wraps past 32 bits for some entries, as the wrapping products
      // of the sprites may; the shift keeps what is left.
      const std::uint32_t factor = next() % 5000;
      for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = next() & 0xFFFFFFu;
        profile[i] = next() % (1u << 21);
        v[i] = (profile[i] * factor) >> 21;
      }
      const std::uint32_t colour = next() & 0xFFFFFFu;
      std::vector<std::uint32_t> out[4] = {row, row, row, row};
      LightRowsUseVectors() = false;
      AddLightRow(out[0].data(), v.data(), n, colour, shift);
      AddLightRowProduct(out[1].data(), profile.data(), factor, 21, n, colour, shift);
      LightRowsUseVectors() = true;
      AddLightRow(out[2].data(), v.data(), n, colour, shift);
      AddLightRowProduct(out[3].data(), profile.data(), factor, 21, n, colour, shift);
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint32_t old = row[i], w = v[i];
        const auto ch = [&](int sh) {
          return std::min(Ch(old, sh) + int((std::uint32_t(Ch(colour, sh)) * w) >> shift), 255);
        };
        const std::uint32_t want = Rgb(ch(16), ch(8), ch(0));
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(out[k][i], want) << "build " << k << ", n=" << n << " i=" << i;
      }
    }
  }
}

// --- every sprite against its formula ------------------------------------------------------

struct Case {
  int cx, cy, r;
  std::uint32_t colour;
  int intensity;
};

TEST_F(LightSpritesTest, UnclippedSpritesMatchTheirFormulasOnBothBuilds) {
  const Case cases[] = {{300, 300, 1, 0xFFFFFF, 256},   {300, 300, 2, 0x102030, 256},
                        {301, 299, 7, 0x80FF10, 256},   {300, 300, 40, 0x406080, 256},
                        {300, 300, 97, 0x7F7F7F, 1023}, {300, 300, 200, 0x204060, 100},
                        {300, 300, 256, 0xC8A064, 256}, {300, 300, 256, 0x0000C8, 1274}};
  for (const Sprite& sp : kSprites) {
    for (const bool vectors : {true, false}) {
      LightRowsUseVectors() = vectors;
      for (const Case& c : cases) {
        if (c.r > sp.maxRadius) continue;
        // The glows' products only fit to intensity 1023.
        if (c.intensity > 1023 && std::string(sp.name).find("Glow") == 0) continue;
        Canvas got(600, 600), want(600, 600);
        sp.draw(got.origin(), got.pitch(), c.cx, c.cy, c.r, c.colour, c.intensity);
        sp.ref(RefCanvas{want, nullptr}, c.cx, c.cy, c.r, c.colour, c.intensity);
        ASSERT_EQ(got.pixels(), want.pixels())
            << sp.name << " r=" << c.r << " I=" << c.intensity << " vectors=" << vectors;
      }
    }
  }
}

TEST_F(LightSpritesTest, ClippedSpritesKeepStrictlyInsideEveryEdge) {
  const ClipRect clip{40, 30, 560, 470};
  // Centres on, beyond and inside each edge and corner; radii past the clipped cap.
  const Case cases[] = {{40, 250, 60, 0xFFC080, 256},   {20, 250, 60, 0x4080FF, 256},
                        {560, 250, 60, 0x80FF40, 256},  {575, 250, 30, 0xFFFFFF, 256},
                        {300, 30, 60, 0x30A0FF, 256},   {300, 10, 45, 0xFF3080, 256},
                        {300, 470, 60, 0x60FF60, 256},  {300, 489, 25, 0xA0A0FF, 256},
                        {41, 31, 80, 0xFF8000, 256},    {559, 469, 80, 0x0080FF, 256},
                        {300, 250, 300, 0x646464, 256}, {300, 250, 20, 0x808080, 1000}};
  for (const Sprite& sp : kSprites) {
    for (const bool vectors : {true, false}) {
      LightRowsUseVectors() = vectors;
      for (const Case& c : cases) {
        Canvas got(600, 600), want(600, 600);
        sp.drawClipped(got.origin(), got.pitch(), clip, c.cx, c.cy, c.r, c.colour, c.intensity);
        const int r = std::min(c.r, 256);
        sp.ref(RefCanvas{want, &clip}, c.cx, c.cy, r, c.colour, c.intensity);
        ASSERT_EQ(got.pixels(), want.pixels())
            << sp.name << " at " << c.cx << "," << c.cy << " r=" << c.r << " vectors=" << vectors;
      }
    }
  }
}

TEST_F(LightSpritesTest, ClippedStarIsTheStarCutToTheClip) {
  const ClipRect clip{40, 30, 560, 470};
  const Case cases[] = {{40, 250, 41, 0xFFC080, 200},
                        {300, 30, 41, 0x4080FF, 256},
                        {559, 469, 30, 0x80FF40, 256},
                        {300, 250, 26, 0xFFFFFF, 200}};
  for (const Case& c : cases) {
    Canvas got(600, 600), want(600, 600);
    DrawStarGlowRows(got.origin(), got.pitch(), &clip, c.cx, c.cy, c.r, c.colour, c.intensity);
    RefStar(RefCanvas{want, &clip}, c.cx, c.cy, c.r, c.colour, c.intensity);
    ASSERT_EQ(got.pixels(), want.pixels()) << c.cx << "," << c.cy;
  }
}

// --- centre and rim values ---------------------------------------------------------------

class BlackCanvas : public Canvas {
 public:
  BlackCanvas() : Canvas(200, 200) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) at(x, y) = 0;
  }
};

TEST_F(LightSpritesTest, GlowCrossLightsItsCentreFourTimesAndItsAxesTwice) {
  const std::uint32_t colour = Rgb(10, 15, 5);
  BlackCanvas glow, cross;
  DrawGlow(glow.origin(), glow.pitch(), 100, 100, 16, colour, 256);
  DrawGlowCross(cross.origin(), cross.pitch(), 100, 100, 16, colour, 256);
  const auto times = [](std::uint32_t p, int n) {
    return Rgb(std::min(Ch(p, 16) * n, 255), std::min(Ch(p, 8) * n, 255),
               std::min(Ch(p, 0) * n, 255));
  };
  EXPECT_EQ(glow.at(100, 100), Rgb(40, 60, 20));  // four times the colour at the centre
  EXPECT_EQ(cross.at(100, 100), times(glow.at(100, 100), 4));
  // On the axes twice the glow, off them the glow itself.
  EXPECT_EQ(cross.at(105, 100), times(glow.at(105, 100), 2));
  EXPECT_EQ(cross.at(100, 93), times(glow.at(100, 93), 2));
  EXPECT_EQ(cross.at(96, 94), glow.at(96, 94));
  EXPECT_NE(cross.at(96, 94), 0u);
  // Unlike the glow, whose rows run from -w to w - 1, the cross is symmetric about its centre.
  for (int dy = -16; dy <= 16; ++dy)
    for (int dx = -16; dx <= 16; ++dx)
      ASSERT_EQ(cross.at(100 + dx, 100 + dy), cross.at(100 - dx, 100 - dy)) << dx << "," << dy;
}

TEST_F(LightSpritesTest, RingLightRunsFromRadius24To40BrightestAt32) {
  const std::uint32_t colour = Rgb(100, 50, 20);
  BlackCanvas c;
  DrawRingLight(c.origin(), c.pitch(), 100, 100, 40, colour, 256);
  EXPECT_EQ(c.at(132, 100), Rgb(200, 100, 40));  // middle circle: twice the colour
  EXPECT_EQ(c.at(100, 68), Rgb(200, 100, 40));
  EXPECT_EQ(c.at(100, 100), 0u);
  EXPECT_EQ(c.at(123, 100), 0u);  // inside the inner radius
  EXPECT_EQ(c.at(124, 100), 0u);  // on it, the light is zero
  EXPECT_EQ(c.at(100, 60), 0u);   // on the outer radius, zero too
  EXPECT_EQ(c.at(140, 100), 0u);  // right column r is outside the box
  // Brightness rises to the middle circle and falls after it.
  for (int x = 125; x < 132; ++x) EXPECT_LT(Ch(c.at(x, 100), 16), Ch(c.at(x + 1, 100), 16)) << x;
  for (int x = 132; x < 139; ++x) EXPECT_GT(Ch(c.at(x, 100), 16), Ch(c.at(x + 1, 100), 16)) << x;
}

TEST_F(LightSpritesTest, SoftLightIsTwiceTheColourAtItsCentreAndFadesToItsRim) {
  const std::uint32_t colour = Rgb(100, 50, 20);
  BlackCanvas c;
  DrawSoftLight(c.origin(), c.pitch(), 100, 100, 32, colour, 256);
  EXPECT_EQ(c.at(100, 100), Rgb(200, 100, 40));
  EXPECT_EQ(c.at(100, 68), 0u);  // top row dy = -r: q = 0, nothing
  EXPECT_EQ(c.at(132, 100), 0u);
  // dx = 30: v = (1024 - 900) * 1024 * 256 >> 19 = 62, red 100 * 62 / 256.
  EXPECT_EQ(Ch(c.at(130, 100), 16), 24);
}

TEST_F(LightSpritesTest, LitBallIsBrightestUpperLeftAndDarkLowerRight) {
  const std::uint32_t colour = Rgb(100, 50, 20);
  Canvas c(200, 200);  // patterned: the ball overwrites
  const std::uint32_t below = c.at(100, 112);
  DrawLitBall(c.origin(), c.pitch(), 100, 100, 11, colour);
  // r = 11: R' = 16, k = 4096; at (-5, -5) v = 256 * 4096 >> 11 = 512, twice the colour.
  EXPECT_EQ(c.at(95, 95), Rgb(200, 100, 40));
  EXPECT_EQ(c.at(108, 107), 0u);     // far lower right: v below 0, black
  EXPECT_EQ(c.at(100, 111), 0u);     // bottom row dy = r belongs to the ball, dark there
  EXPECT_EQ(c.at(100, 112), below);  // below it the picture is untouched
}

// --- the mends ----------------------------------------------------------------------------

TEST_F(LightSpritesTest, ZeroRadiusBallIsNotDrawn) {
  Canvas c(200, 200);
  const auto before = c.pixels();
  DrawLitBall(c.origin(), c.pitch(), 100, 100, 0, 0xFFFFFF);
  DrawLitBallClipped(c.origin(), c.pitch(), ClipRect{0, 0, 200, 200}, 100, 100, 0, 0xFFFFFF);
  DrawLitBall(c.origin(), c.pitch(), 100, 100, -3, 0xFFFFFF);
  EXPECT_EQ(c.pixels(), before);
}

TEST_F(LightSpritesTest, BigBallsAreCappedAndUseExactRowWidths) {
  // Radius 300 draws as 256; its rows reach r^2 - dy^2 = 65536, far past the square-root
  // table, and must still be exact (the reference uses exact roots).
  Canvas a(600, 600), b(600, 600), want(600, 600);
  DrawLitBall(a.origin(), a.pitch(), 300, 300, 300, 0x80C040);
  DrawLitBall(b.origin(), b.pitch(), 300, 300, 256, 0x80C040);
  RefLitBall(RefCanvas{want, nullptr}, 300, 300, 256, 0x80C040);
  EXPECT_EQ(a.pixels(), b.pixels());
  EXPECT_EQ(b.pixels(), want.pixels());
  // The widest row spans exactly 2r + 1 pixels.
  Canvas black(600, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x) black.at(x, y) = 0x010101;
  DrawLitBall(black.origin(), black.pitch(), 300, 300, 256, 0xFFFFFF);
  EXPECT_NE(black.at(44, 300), 0x010101u);
  EXPECT_NE(black.at(556, 300), 0x010101u);
  EXPECT_EQ(black.at(43, 300), 0x010101u);
  EXPECT_EQ(black.at(557, 300), 0x010101u);
}

}  // namespace
}  // namespace tarvelo
