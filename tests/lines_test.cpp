#include "animations/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animations/animations.h"
#include "picture_context.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr std::uint32_t kInk = 0x00C0FFEE;

// A 64 x 64 picture inside a wide margin; the clip can be any part of it.
struct Canvas {
  static constexpr int kSize = 64, kMargin = 32, kPitchC = kSize + 2 * kMargin;
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(std::size_t(kPitchC) * kPitchC, 0);
  std::uint32_t* origin() { return px.data() + std::size_t(kMargin) * kPitchC + kMargin; }
  std::uint32_t at(int x, int y) const {
    return px[std::size_t(y + kMargin) * kPitchC + std::size_t(x + kMargin)];
  }
  // Every pixel, margin included, as a predicate on (x, y) would have it.
  template <typename Want>
  void ExpectExactly(Want want, const char* what) const {
    for (int y = -kMargin; y < kSize + kMargin; ++y)
      for (int x = -kMargin; x < kSize + kMargin; ++x)
        ASSERT_EQ(at(x, y), want(x, y) ? kInk : 0u) << what << " at " << x << "," << y;
  }
  std::vector<int> RowCounts() const {
    std::vector<int> n(kSize, 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = -kMargin; x < kSize + kMargin; ++x) n[y] += at(x, y) != 0;
    return n;
  }
};

bool Inside(const ClipRect& c, int x, int y) {
  return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
}

// --- FillDisc --------------------------------------------------------------------------------

TEST(FillDisc, SetsEveryPixelWithinTheRadiusInsideTheClip) {
  struct Case {
    int cx, cy, r;
    ClipRect clip;
  };
  const ClipRect all{0, 0, 64, 64};
  const Case cases[] = {
      {20, 20, 0, all},
      {20, 20, 1, all},
      {20, 20, 2, all},
      {30, 30, 7, all},
      {30, 30, 20, all},
      {0, 0, 5, all},
      {63, 10, 4, all},
      {10, 63, 6, all},
      {32, 32, 9, ClipRect{30, 25, 36, 40}},  // a small clip window through the middle
      {-3, 5, 4, all},                        // centre outside, one edge inside
      {80, 80, 3, all},                       // wholly outside: nothing
  };
  for (const Case& c : cases) {
    Canvas canvas;
    FillDisc(canvas.origin(), c.clip, Canvas::kPitchC, c.cx, c.cy, c.r, kInk);
    canvas.ExpectExactly(
        [&](int x, int y) {
          return Inside(c.clip, x, y) &&
                 (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy) <= c.r * c.r;
        },
        "disc");
  }
  // The sizes of small discs: 1, 5, 13 pixels.
  for (const auto& [r, count] : {std::pair{0, 1}, std::pair{1, 5}, std::pair{2, 13}}) {
    Canvas canvas;
    FillDisc(canvas.origin(), all, Canvas::kPitchC, 20, 20, r, kInk);
    int lit = 0;
    for (int n : canvas.RowCounts()) lit += n;
    EXPECT_EQ(lit, count) << r;
  }
}

// --- FillQuad --------------------------------------------------------------------------------

struct Quad {
  IntPoint q[4];
};

void Fill(Canvas& canvas, const Quad& quad, const ClipRect& clip = {0, 0, 64, 64}) {
  FillQuad(canvas.origin(), clip, Canvas::kPitchC, quad.q[0], quad.q[1], quad.q[2], quad.q[3],
           kInk);
}

TEST(FillQuad, FillsRectanglesAndDiamondsIncludingTheRightBoundary) {
  Canvas rect;
  Fill(rect, Quad{{{2, 3}, {8, 3}, {8, 6}, {2, 6}}});
  rect.ExpectExactly([](int x, int y) { return x >= 2 && x <= 8 && y >= 3 && y <= 6; }, "rect");

  Canvas diamond;
  Fill(diamond, Quad{{{20, 10}, {30, 20}, {20, 30}, {10, 20}}});
  diamond.ExpectExactly(
      [](int x, int y) {
        return y >= 10 && y <= 30 && std::abs(x - 20) <= std::min(y - 10, 30 - y);
      },
      "diamond");
}

TEST(FillQuad, GivesTheSamePixelsWhicheverCornerComesFirstAndWhicheverWayRound) {
  const Quad quads[] = {Quad{{{5, 7}, {40, 2}, {50, 33}, {12, 44}}},
                        Quad{{{30, 3}, {31, 3}, {9, 60}, {8, 60}}},  // a thin slanted bar
                        Quad{{{0, 20}, {63, 21}, {63, 25}, {0, 24}}}};
  for (const Quad& q : quads) {
    Canvas reference;
    Fill(reference, q);
    for (int start = 0; start < 4; ++start) {
      for (const bool reversed : {false, true}) {
        Quad o;
        for (int i = 0; i < 4; ++i) o.q[i] = q.q[(start + (reversed ? 4 - i : i)) % 4];
        Canvas c;
        Fill(c, o);
        EXPECT_EQ(c.px, reference.px) << "start " << start << (reversed ? " reversed" : "");
      }
    }
    // The outline's corners are all filled.
    for (const IntPoint& p : q.q) EXPECT_EQ(reference.at(p.x, p.y), kInk) << p.x << "," << p.y;
  }
}

TEST(FillQuad, DegenerateQuadsFillAtMostAOnePixelPath) {
  // All four corners on one point: that pixel.
  Canvas point;
  Fill(point, Quad{{{9, 9}, {9, 9}, {9, 9}, {9, 9}}});
  point.ExpectExactly([](int x, int y) { return x == 9 && y == 9; }, "point");

  // A zero-width body along a steep segment (what a radius-0 tube gives): one pixel on every
  // row from end to end, each next to the ideal line, stepping by at most one column.
  Canvas steep;
  Fill(steep, Quad{{{3, 2}, {3, 2}, {14, 40}, {14, 40}}});
  const std::vector<int> rows = steep.RowCounts();
  int previous = -1;
  for (int y = 0; y < 64; ++y) {
    if (y < 2 || y > 40) {
      EXPECT_EQ(rows[y], 0) << y;
      continue;
    }
    ASSERT_EQ(rows[y], 1) << y;
    int x = 0;
    while (steep.at(x, y) == 0) ++x;
    EXPECT_LE(std::abs(double(x) - (3 + 11.0 * (y - 2) / 38)), 0.5 + 1e-9) << y;
    if (previous >= 0) {
      EXPECT_LE(std::abs(x - previous), 1) << y;
    }
    previous = x;
  }

  // Along a flat segment: the rows it crosses, within the segment's box.
  Canvas flat;
  Fill(flat, Quad{{{4, 10}, {4, 10}, {40, 12}, {40, 12}}});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (flat.at(x, y) != 0) {
        EXPECT_TRUE(x >= 4 && x <= 40 && y >= 10 && y <= 12) << x << "," << y;
      }
  EXPECT_EQ(flat.at(4, 10), kInk);
  EXPECT_EQ(flat.at(40, 12), kInk);
}

TEST(FillQuad, ClippingKeepsTheUnclippedPixelsInsideAndNothingOutside) {
  const Quad quads[] = {Quad{{{-10, -5}, {30, -20}, {70, 40}, {10, 70}}},
                        Quad{{{50, 50}, {90, 52}, {91, 80}, {49, 79}}}};
  const ClipRect clips[] = {{0, 0, 64, 64}, {5, 8, 40, 33}, {55, 55, 64, 64}};
  for (const Quad& q : quads) {
    Canvas big;
    Fill(big, q, ClipRect{-32, -32, 96, 96});
    for (const ClipRect& clip : clips) {
      Canvas c;
      Fill(c, q, clip);
      for (int y = -32; y < 96; ++y)
        for (int x = -32; x < 96; ++x)
          ASSERT_EQ(c.at(x, y), Inside(clip, x, y) ? big.at(x, y) : 0u) << x << "," << y;
    }
  }
}

// --- Thick segments --------------------------------------------------------------------------

TEST(FillThickSegment, CoincidentEndsDrawTheCapAloneAndOthersABodyOfWidth2r) {
  const ClipRect all{0, 0, 64, 64};
  for (const int r : {0, 3, 10}) {
    Canvas seg, disc;
    FillThickSegment(seg.origin(), all, Canvas::kPitchC, IntPoint{30, 30}, IntPoint{30, 30}, r,
                     kInk);
    FillDisc(disc.origin(), all, Canvas::kPitchC, 30, 30, r, kInk);
    EXPECT_EQ(seg.px, disc.px) << r;
  }
  // A horizontal segment of radius 4, 40 long: f = trunc(4 * 4096 / 40) = 409 puts the body's
  // sides trunc(40 * 409 / 4096) = 3 rows from the axis; the caps reach 4.
  Canvas bar;
  FillThickSegment(bar.origin(), all, Canvas::kPitchC, IntPoint{10, 30}, IntPoint{50, 30}, 4, kInk);
  for (int y = 27; y <= 33; ++y)
    for (int x = 10; x <= 50; ++x) ASSERT_EQ(bar.at(x, y), kInk) << x << "," << y;
  EXPECT_EQ(bar.at(30, 26), 0u);
  EXPECT_EQ(bar.at(30, 34), 0u);
  EXPECT_EQ(bar.at(10, 26), kInk);
  EXPECT_EQ(bar.at(50, 34), kInk);
  EXPECT_EQ(bar.at(5, 30), 0u);
  // A diagonal one: its body reaches across the gap between the caps.
  Canvas diagonal;
  FillThickSegment(diagonal.origin(), all, Canvas::kPitchC, IntPoint{10, 10}, IntPoint{50, 50}, 5,
                   kInk);
  for (int t = 10; t <= 50; ++t) {
    EXPECT_EQ(diagonal.at(t, t), kInk) << t;
    EXPECT_EQ(diagonal.at(t + 3, t - 3), kInk) << t;
    EXPECT_EQ(diagonal.at(t - 3, t + 3), kInk) << t;
    EXPECT_EQ(diagonal.at(t + 5, t - 5), 0u) << t;
  }
}

// --- The three entries -----------------------------------------------------------------------

class LinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    SeedRandom(99);
    LineState() = LineFamilyState{};
  }
  void Prepare(int w, int h, int level, int beat = 0) {
    ctx = testing::PictureContext(frame, w, h);
    ctx.soundLevel = float(level);
    ctx.beat = beat;
  }
  FrameBuffer frame;
  RenderContext ctx{};
};

TEST_F(LinesTest, ThePointKeepsItsTargetLengthAndBecomesThePreviousPoint) {
  struct Case {
    const char* name;
    EntryFn entry;
    LinePoint LineFamilyState::*point;
    int level;
    double length;
  };
  // 640 x 480: scale 256.
  const Case cases[] = {
      {"Line1", &Line1, &LineFamilyState::line1, 0, 1.0},
      {"Line1", &Line1, &LineFamilyState::line1, 200, 200 * 256 / 220 + 1},
      {"Line2", &Line2, &LineFamilyState::line2, 0, 1.0},
      {"Line2", &Line2, &LineFamilyState::line2, 100, 10 * 256 * 0.05859375 + 1},
      {"Line3", &Line3, &LineFamilyState::line3, 144, 12 * 256 * 0.06 + 1},
  };
  for (const Case& c : cases) {
    LineState() = LineFamilyState{};
    Prepare(640, 480, c.level);
    for (int f = 1; f <= 3; ++f) {
      c.entry(&ctx);
      const LinePoint& p = LineState().*c.point;
      EXPECT_EQ(p.frame, f) << c.name;
      // The first frame finds the point at the centre and sets all three coordinates to the
      // length; later frames rescale it to the length. Turning keeps the length.
      const double want = f == 1 ? c.length * std::sqrt(3.0) : c.length;
      EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), want, 1e-3 * want)
          << c.name << " level " << c.level << " frame " << f;
      EXPECT_EQ(p.px, p.x);
      EXPECT_EQ(p.py, p.y);
    }
  }
}

TEST_F(LinesTest, TheFirstSegmentStartsAtTheCentre) {
  // Level 255 at 640 x 480: the point goes from the centre to about 297 pixels out.
  Prepare(640, 480, 255);
  Line1(&ctx);
  // The widest line (33) covers the centre's neighbourhood.
  EXPECT_EQ(frame.at(320, 240), 0x00FFFFFFu);
  EXPECT_EQ(frame.at(322, 238), 0x00FFFFFFu);
}

TEST_F(LinesTest, MirroredLinesLightTheFourQuadrantsAlike) {
  for (const EntryFn entry : {&Line1, &Line2}) {
    LineState() = LineFamilyState{};
    frame.Clear();
    Prepare(640, 480, 180);
    for (int f = 0; f < 40; ++f) entry(&ctx);
    int quadrant[4] = {};
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (frame.at(x, y) != 0) ++quadrant[(x >= 320) + 2 * (y >= 240)];
    const int most = *std::max_element(quadrant, quadrant + 4);
    const int least = *std::min_element(quadrant, quadrant + 4);
    EXPECT_GT(least, 500);
    EXPECT_LT(most - least, most / 10)
        << quadrant[0] << " " << quadrant[1] << " " << quadrant[2] << " " << quadrant[3];
  }
}

TEST_F(LinesTest, Line3RepeatsItsTubeInTwelveSectorsAndEndsInAWhiteCore) {
  // A grey picture shows the black outline too.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = 0x404040;
  Prepare(640, 480, 200);
  for (int f = 0; f < 30; ++f) Line3(&ctx);
  int sector[12] = {}, white = 0, dark = 0, red = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = frame.at(x, y);
      if (p == 0x404040) continue;
      double a = std::atan2(double(y - 240) + 0.5, double(x - 320) + 0.5);
      if (a < 0) a += 2 * M_PI;
      ++sector[int(a / (M_PI / 6)) % 12];
      white += p == 0xFFFFFF;
      dark += p == 0 || p == 0x330000;  // layers 0 and 1
      red += p == 0xFF0000;
    }
  }
  const int most = *std::max_element(sector, sector + 12);
  const int least = *std::min_element(sector, sector + 12);
  EXPECT_GT(least, 200);
  EXPECT_LT(most - least, most / 5);
  // Scheme 0: dark outline, red band, white core all show.
  EXPECT_GT(white, 100);
  EXPECT_GT(dark, 100);
  EXPECT_GT(red, 100);
}

TEST_F(LinesTest, Line3AtSilenceDrawsOnlyWhitePixelsNearTheCentre) {
  // w0 = 0: every layer has radius 0, the last (white) overwrites the rest.
  Prepare(640, 480, 0);
  for (int f = 0; f < 5; ++f) Line3(&ctx);
  int lit = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (frame.at(x, y) == 0) continue;
      ++lit;
      EXPECT_EQ(frame.at(x, y), 0x00FFFFFFu) << x << "," << y;
      EXPECT_LE(std::abs(x - 320) + std::abs(y - 240), 4) << x << "," << y;
    }
  }
  EXPECT_GT(lit, 0);
}

TEST_F(LinesTest, Line3ChangesSchemeOnEveryBeat) {
  Prepare(640, 480, 100, 1);
  const int expected[] = {1, 2, 0, 1};
  for (int want : expected) {
    Line3(&ctx);
    EXPECT_EQ(LineState().scheme, want);
  }
  ctx.beat = 0;
  Line3(&ctx);
  EXPECT_EQ(LineState().scheme, 1);
}

}  // namespace
}  // namespace tarvelo::animations
