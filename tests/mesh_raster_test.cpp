#include "draw/mesh/mesh_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo {
namespace {

// A frame-buffer-shaped picture (the depth buffer shares its offsets) with a small clip
// rectangle in it, so writes outside the clip show up in the untouched surroundings.
class Canvas {
 public:
  explicit Canvas(ClipRect clip = {4, 4, 52, 44}, std::uint32_t fill = 0)
      : clip_(clip), px_(kRawPixels, 0) {
    for (int y = clip.top; y < clip.bottom; ++y)
      for (int x = clip.left; x < clip.right; ++x) at(x, y) = fill;
    ClearDepthBuffer(clip, kPitch);
  }
  std::uint32_t* origin() { return px_.data() + kOriginOffset; }
  std::uint32_t& at(int x, int y) { return origin()[y * kPitch + x]; }
  const ClipRect& clip() const { return clip_; }
  // Pixels around the clip rectangle that are not zero.
  int WrittenOutside() {
    int n = 0;
    for (int y = -8; y < clip_.bottom + 16; ++y)
      for (int x = -8; x < clip_.right + 16; ++x)
        if ((x < clip_.left || y < clip_.top || x >= clip_.right || y >= clip_.bottom) &&
            at(x, y) != 0)
          ++n;
    return n;
  }
  int CountNonZero() {
    int n = 0;
    for (int y = clip_.top; y < clip_.bottom; ++y)
      for (int x = clip_.left; x < clip_.right; ++x) n += at(x, y) != 0;
    return n;
  }

 private:
  ClipRect clip_;
  std::vector<std::uint32_t> px_;
};

std::int16_t& Depth(int x, int y) {
  return DepthOrigin()[y * kPitch + x];
}

MeshVertex V(float x, float y, float z = 0.0f) {
  return MeshVertex{x, y, z, 0.0f};
}

constexpr std::int32_t kNoNear = -32768;

TEST(DepthBufferTest, ClearsOnlyTheClipRectangle) {
  const ClipRect clip{3, 2, 40, 30};
  for (int y = 0; y < 34; ++y)
    for (int x = 0; x < 44; ++x) Depth(x, y) = 5;
  ClearDepthBuffer(clip, kPitch);
  for (int y = 0; y < 34; ++y)
    for (int x = 0; x < 44; ++x) {
      const bool inside = x >= 3 && x < 40 && y >= 2 && y < 30;
      ASSERT_EQ(Depth(x, y), inside ? kDepthFar : 5) << x << "," << y;
    }
  // The largest picture's corners are inside the buffer.
  ClearDepthBuffer({0, 0, kMaxWidth, kMaxHeight}, kPitch);
  EXPECT_EQ(Depth(kMaxWidth - 1, kMaxHeight - 1), kDepthFar);
  EXPECT_EQ(Depth(0, 0), kDepthFar);
}

// A right triangle worked by hand: T = (9, 1) blue 255, M = (1, 1) black, B = (1, 9) black.
// The two first vertices tie in y, so the second becomes the top; the middle lies left of
// the long edge; only the lower trapezoid has rows. Row y covers x = 1 .. 9 - y and blue
// climbs by 255/8 per pixel from the left edge (the per-row step 130560 in 20.12).
TEST(TriangleTest, CoverageAndGouraudWeightsOfAHandWorkedTriangle) {
  Canvas c({0, 0, 24, 16});
  DrawTriangleDepth(c.origin(), c.clip(), kPitch, V(1, 1), V(9, 1), V(1, 9), 0x000000, 0x0000FF,
                    0x000000, kNoNear);
  // Blue 0 at the left edge leaves black pixels, so mark coverage through the depth buffer.
  int covered = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool inside = y >= 1 && y <= 8 && x >= 1 && x < 10 - y;
      ASSERT_EQ(Depth(x, y) != kDepthFar, inside) << x << "," << y;
      if (!inside) continue;
      ++covered;
      ASSERT_EQ(c.at(x, y), std::uint32_t((x - 1) * 130560 >> 12)) << x << "," << y;
    }
  EXPECT_EQ(covered, 36);
  EXPECT_EQ(c.at(8, 1), 223u);  // 7 * 31.875
  EXPECT_EQ(c.WrittenOutside(), 0);
}

// The sort rule, the side test and the split must give the same pixels whatever the order
// in which a triangle's vertices arrive.
TEST(TriangleTest, VertexOrderDoesNotChangeTheCoverage) {
  const MeshVertex p[3] = {V(3.5f, 2.2f, 7), V(30.9f, 11.7f, 7), V(12.1f, 35.4f, 7)};
  const std::uint32_t col[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  std::vector<int> reference;
  for (const auto& o : orders) {
    Canvas c;
    DrawTriangleDepth(c.origin(), c.clip(), kPitch, p[o[0]], p[o[1]], p[o[2]], col[o[0]], col[o[1]],
                      col[o[2]], kNoNear);
    std::vector<int> mask;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 56; ++x) mask.push_back(Depth(x, y) != kDepthFar);
    if (reference.empty()) reference = mask;
    EXPECT_EQ(mask, reference) << o[0] << o[1] << o[2];
    EXPECT_GT(c.CountNonZero(), 200);
  }
}

TEST(TriangleTest, AlphaHalvesAndLayers) {
  Canvas c;
  const MeshVertex a = V(5, 5), b = V(40, 6), d = V(8, 40);
  DrawTriangleBlend(c.origin(), c.clip(), kPitch, a, b, d, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kNoNear);
  EXPECT_EQ(c.at(10, 10), 0x7F7F7Fu);
  DrawTriangleBlend(c.origin(), c.clip(), kPitch, a, b, d, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kNoNear);
  EXPECT_EQ(c.at(10, 10), 0xBEBEBEu);
  // Pixels at or in front of the near limit are left alone.
  Canvas n;
  DrawTriangleBlend(n.origin(), n.clip(), kPitch, V(5, 5, -10), V(40, 6, -10), V(8, 40, -10),
                    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, -10);
  EXPECT_EQ(n.CountNonZero(), 0);
  DrawTriangleBlend(n.origin(), n.clip(), kPitch, V(5, 5, -9), V(40, 6, -9), V(8, 40, -9), 0xFFFFFF,
                    0xFFFFFF, 0xFFFFFF, -10);
  EXPECT_EQ(n.at(10, 10), 0x7F7F7Fu);
}

TEST(TriangleTest, DepthOrderOfOverlappingTriangles) {
  const MeshVertex p[3] = {V(5, 5), V(40, 6), V(8, 40)};
  const auto tri = [&](Canvas& c, float z, std::uint32_t colour) {
    DrawTriangleDepth(c.origin(), c.clip(), kPitch, V(p[0].x, p[0].y, z), V(p[1].x, p[1].y, z),
                      V(p[2].x, p[2].y, z), colour, colour, colour, kNoNear);
  };
  struct Case {
    float firstZ, secondZ;
    std::uint32_t expected;
    std::int16_t depth;
  };
  const Case cases[] = {
      {10, 20, 0xFF0000, 10},  // the later one is behind: untouched
      {10, 10, 0xFF0000, 10},  // equal depth: the earlier one wins
      {20, 10, 0x00FF00, 10},  // the later one is nearer: it wins
      {-300, 300, 0xFF0000, -300},
  };
  for (const Case& k : cases) {
    Canvas c;
    tri(c, k.firstZ, 0xFF0000);
    tri(c, k.secondZ, 0x00FF00);
    EXPECT_EQ(c.at(10, 10), k.expected) << k.firstZ << " then " << k.secondZ;
    EXPECT_EQ(Depth(10, 10), k.depth);
  }
}

TEST(TriangleTest, ZeroHeightAndZeroSpanDrawNothingOrASliver) {
  Canvas flat;
  DrawTriangleDepth(flat.origin(), flat.clip(), kPitch, V(5, 10.2f), V(40, 10.7f), V(20, 10.0f),
                    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kNoNear);
  DrawTriangleBlend(flat.origin(), flat.clip(), kPitch, V(5, 10), V(5, 10), V(5, 10), 0xFFFFFF,
                    0xFFFFFF, 0xFFFFFF, kNoNear);
  EXPECT_EQ(flat.CountNonZero(), 0);

  Canvas thin;  // all three on one column: every span is empty
  DrawTriangleDepth(thin.origin(), thin.clip(), kPitch, V(9, 3), V(9.5f, 30), V(9.9f, 17), 0xFFFFFF,
                    0xFFFFFF, 0xFFFFFF, kNoNear);
  EXPECT_EQ(thin.CountNonZero(), 0);

  // A needle whose long edge never reaches the next whole pixel covers nothing.
  Canvas needle;
  DrawTriangleDepth(needle.origin(), needle.clip(), kPitch, V(10, 5), V(11, 30), V(10, 30),
                    0xFF00FF, 0xFF00FF, 0xFF00FF, kNoNear);
  EXPECT_EQ(needle.CountNonZero(), 0);

  // Edges less than a pixel apart: spans of zero whole pixels are divided as 1. Left edge
  // x = 10 + k / 10, right edge x = 11 + k / 20 at row k; rows 0 .. 10 keep one pixel at 10.
  Canvas sliver;
  const EdgePoint ls{10, 0, 0, 255, 0, 0}, le{12, 20, 0, 255, 0, 0};
  const EdgePoint rs{11, 0, 0, 0, 0, 255}, re{12, 20, 0, 0, 0, 255};
  FillTrapezoidDepth(sliver.origin(), sliver.clip(), kPitch, ls, le, rs, re, kNoNear);
  for (int y = 0; y < 44; ++y)
    for (int x = 4; x < 52; ++x)
      ASSERT_EQ(sliver.at(x, y), (x == 10 && y >= 4 && y <= 10) ? 0xFF0000u : 0u) << x << "," << y;
}

// A triangle far larger than the clip covers it exactly, and clipping on any side leaves
// the pixels inside unchanged: values are advanced, not restarted, where a span or the
// first row is cut.
TEST(TriangleTest, ClipsAtEveryEdgeWithoutChangingTheInside) {
  const ClipRect full{0, 0, 200, 150};
  const MeshVertex a = V(-30.5f, -20.2f, 3), b = V(230.7f, 40.1f, 90), d = V(60.3f, 190.8f, -40);
  const std::uint32_t ca = 0xFF2000, cb = 0x10FF40, cd = 0x3010FF;
  for (bool depth : {false, true}) {
    Canvas ref(full);
    (depth ? DrawTriangleDepth : DrawTriangleBlend)(ref.origin(), full, kPitch, a, b, d, ca, cb, cd,
                                                    kNoNear);
    const ClipRect cuts[] = {
        {40, 0, 200, 150}, {0, 30, 200, 150}, {0, 0, 120, 150}, {0, 0, 200, 90}, {41, 33, 117, 93}};
    for (const ClipRect& cut : cuts) {
      Canvas c(cut);
      (depth ? DrawTriangleDepth : DrawTriangleBlend)(c.origin(), cut, kPitch, a, b, d, ca, cb, cd,
                                                      kNoNear);
      for (int y = cut.top; y < cut.bottom; ++y)
        for (int x = cut.left; x < cut.right; ++x)
          ASSERT_EQ(c.at(x, y), ref.at(x, y)) << depth << " " << x << "," << y;
      EXPECT_EQ(c.WrittenOutside(), 0);
    }
  }
  // A triangle around the whole picture fills every pixel and nothing beyond.
  Canvas all;
  DrawTriangleDepth(all.origin(), all.clip(), kPitch, V(-500, -500), V(900, -400), V(-400, 900),
                    0x405060, 0x405060, 0x405060, kNoNear);
  EXPECT_EQ(all.CountNonZero(), 48 * 40);
  EXPECT_EQ(all.WrittenOutside(), 0);
}

TEST(TriangleTest, FarAwayVerticesStayInsideThePicture) {
  Canvas c;
  const float far[] = {1e7f, -1e7f, 3e9f, -3e9f, 1e30f};
  for (float f : far) {
    DrawTriangleDepth(c.origin(), c.clip(), kPitch, V(10, 10), V(f, 20), V(30, -f), 0xFFFFFF,
                      0x00FF00, 0xFF0000, kNoNear);
    DrawTriangleBlend(c.origin(), c.clip(), kPitch, V(f, f), V(20, 20), V(-f, 30), 0xFFFFFF,
                      0x00FF00, 0xFF0000, kNoNear);
  }
  EXPECT_EQ(c.WrittenOutside(), 0);
}

TEST(MiddleLeftOfEdgeTest, SideOfTheLongEdge) {
  EXPECT_TRUE(MiddleLeftOfEdge(10, 0, 0, 5, 10, 10));
  EXPECT_FALSE(MiddleLeftOfEdge(10, 0, 20, 5, 10, 10));
  EXPECT_FALSE(MiddleLeftOfEdge(10, 0, 10, 5, 10, 10));  // on the edge
}

TEST(StampDotTest, ReachAndSaturatedCross) {
  Canvas c({10, 10, 50, 40}, 0x808080);
  StampDot(c.origin(), c.clip(), kPitch, 12, 20, 0xA0A0A0);  // left + 2: outside its reach
  StampDot(c.origin(), c.clip(), kPitch, 20, 12, 0xA0A0A0);  // top + 2
  StampDot(c.origin(), c.clip(), kPitch, 47, 20, 0xA0A0A0);  // right - 3
  StampDot(c.origin(), c.clip(), kPitch, 20, 37, 0xA0A0A0);  // bottom - 3
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) ASSERT_EQ(c.at(x, y), 0x808080u);
  StampDot(c.origin(), c.clip(), kPitch, 13, 13, 0xA0A0A0);
  StampDot(c.origin(), c.clip(), kPitch, 46, 36, 0xA0A0A0);
  const int cross[8][2] = {{0, -2}, {0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 2}};
  int changed = 0;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) changed += c.at(x, y) != 0x808080u;
  EXPECT_EQ(changed, 16);
  for (const auto& d : cross) {
    EXPECT_EQ(c.at(13 + d[0], 13 + d[1]), 0xFFFFFFu);
    EXPECT_EQ(c.at(46 + d[0], 36 + d[1]), 0xFFFFFFu);
  }
  EXPECT_EQ(c.at(11, 13), 0xFFFFFFu);  // reaches clip left + 1
  // The sum is taken from the centre pixel alone and overwrites the arms.
  Canvas d({0, 0, 20, 20}, 0);
  d.at(10, 10) = 0x102030;
  d.at(10, 8) = 0xFFFFFF;
  StampDot(d.origin(), d.clip(), kPitch, 10, 10, 0x01F0E0);
  EXPECT_EQ(d.at(10, 8), 0x11FFFFu);
  EXPECT_EQ(d.at(8, 10), 0x11FFFFu);
}

TEST(DepthLineTest, HorizontalLineTakesTheShallowPath) {
  Canvas c({0, 0, 40, 30}, 0x000000);
  DrawDepthLine(c.origin(), c.clip(), kPitch, {10, 10, 5}, {20, 10, 5}, 0xC08040);
  for (int x = 0; x < 40; ++x) {
    const bool on = x >= 10 && x < 20;                // the end column is not covered
    EXPECT_EQ(c.at(x, 9), on ? 0xC08040u : 0u) << x;  // fringe with weight 0 on the old pixel
    EXPECT_EQ(c.at(x, 10), on ? 0xC08040u : 0u) << x;
    EXPECT_EQ(c.at(x, 11), on ? 0xC08040u : 0u) << x;
    EXPECT_EQ(c.at(x, 12), 0u) << x;  // fringe keeping the whole old pixel
    EXPECT_EQ(Depth(x, 12), on ? 5 : kDepthFar) << x;
  }
  Canvas p({0, 0, 40, 30});
  DrawDepthLine(p.origin(), p.clip(), kPitch, {10, 10, 5}, {10, 10, 5}, 0xFFFFFF);
  EXPECT_EQ(p.CountNonZero(), 0);
}

// A steep line from (10, 10) to (11, 14): x moves 64/256 of a pixel per row.
TEST(DepthLineTest, SteepLineFringeWeights) {
  Canvas c({0, 0, 40, 30}, 0x000000);
  DrawDepthLine(c.origin(), c.clip(), kPitch, {11, 14, 0}, {10, 10, 0}, 0xFFFFFF);
  // Row 11 is a quarter of the way: f = 64.
  EXPECT_EQ(c.at(9, 11), 0xBFBFBFu);  // 255 * 192 / 256
  EXPECT_EQ(c.at(10, 11), 0xFFFFFFu);
  EXPECT_EQ(c.at(11, 11), 0xFFFFFFu);
  EXPECT_EQ(c.at(12, 11), 0x3F3F3Fu);  // 255 * 64 / 256
  EXPECT_EQ(c.at(12, 13), 0xBFBFBFu);  // row 13: f = 192
  EXPECT_EQ(c.at(9, 13), 0x3F3F3Fu);
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(c.at(x, 9), 0u);
    EXPECT_EQ(c.at(x, 14), 0u);  // the end row is not covered
  }
}

TEST(DepthLineTest, DepthTestedAndClipped) {
  Canvas c({0, 0, 40, 30});
  DrawDepthLine(c.origin(), c.clip(), kPitch, {5, 20, 10}, {35, 20, 10}, 0x00FF00);
  DrawDepthLine(c.origin(), c.clip(), kPitch, {5, 20, 11}, {35, 20, 11}, 0xFF0000);
  EXPECT_EQ(c.at(20, 20), 0x00FF00u);
  DrawDepthLine(c.origin(), c.clip(), kPitch, {5, 20, 9}, {35, 20, 9}, 0x0000FF);
  EXPECT_EQ(c.at(20, 20), 0x0000FFu);
  // Lines through and beyond every edge keep one pixel inside the left and top edges and two
  // inside the right and bottom ones.
  Canvas e({0, 0, 40, 30});
  DrawDepthLine(e.origin(), e.clip(), kPitch, {-50, 15, 0}, {90, 15, 0}, 0xFFFFFF);
  DrawDepthLine(e.origin(), e.clip(), kPitch, {20, -50, 0}, {20, 90, 0}, 0xFFFFFF);
  DrawDepthLine(e.origin(), e.clip(), kPitch, {-1000000, -20, 0}, {1000000, 40, 0}, 0xFFFFFF);
  EXPECT_EQ(e.WrittenOutside(), 0);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(e.at(0, y), 0u);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(e.at(x, 0), 0u);
  EXPECT_NE(e.at(1, 16), 0u);
  EXPECT_NE(e.at(37, 16), 0u);
  EXPECT_EQ(e.at(38, 16), 0u);
  EXPECT_NE(e.at(21, 27), 0u);
  EXPECT_EQ(e.at(21, 28), 0u);
}

// Grids in the x-y plane: columns along +x and rows along +y face +z; mirrored in x they
// face -z.
std::vector<MeshVertex> PlaneGrid(int columns, int rows, float xSign) {
  std::vector<MeshVertex> v;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) v.push_back(V(xSign * 10.0f * c, 10.0f * r, 0));
  return v;
}

TEST(LightTest, AmbientOnlyWhenFacingAwayOrDegenerate) {
  const MeshLight light{{0.0f, 0.0f, 1.0f}, 90, 90, 90, 4.0f, 6};
  const LightTerms terms = PrepareLight(light);
  EXPECT_EQ(terms.ambient, 155);
  EXPECT_EQ(terms.specularPeak, 1024);
  EXPECT_EQ(PrepareLight({{0.2f, 0.2f, -0.8f}, 50, 50, 50, 4.0f, 6}).ambient, 86);

  const std::vector<MeshVertex> away = PlaneGrid(3, 3, -1.0f);
  const std::vector<MeshVertex> collapsed(9, V(7, 7, 7));  // zero-normal faces
  for (const auto* grid : {&away, &collapsed}) {
    std::vector<std::uint32_t> colours(9, 0x804020);
    LightMesh(grid->data(), colours.data(), 3, 3, light);
    for (std::uint32_t c : colours) EXPECT_EQ(c, 0x4D2613u);  // channel * 155 >> 8
  }
  // Facing the light head-on: full diffuse and the whole specular peak.
  const std::vector<MeshVertex> facing = PlaneGrid(3, 3, 1.0f);
  std::vector<std::uint32_t> colours(9, 0x102030);
  LightMesh(facing.data(), colours.data(), 3, 3, light);
  for (std::uint32_t c : colours) EXPECT_EQ(c, 0xFFFFFFu);
}

TEST(LightTest, TiltedLightDiffuseAndSpecular) {
  // Normal (0, 0, 1), direction (0, 0.6, 0.8): diffuse trunc(204.8) = 204, I = 359; the half
  // vector's z is 1.8 / 1.8974 = 0.94868 and 0.94868^64 * 1024 = 35.2.
  const MeshLight light{{0.0f, 0.6f, 0.8f}, 90, 90, 90, 4.0f, 6};
  const VertexLight l = LightVertex(light, PrepareLight(light), Point3f{0, 0, 1});
  EXPECT_EQ(l.intensity, 359);
  EXPECT_EQ(l.specular, 35);
  const std::vector<MeshVertex> facing = PlaneGrid(2, 2, 1.0f);
  std::vector<std::uint32_t> colours(4, 0x80FF00);
  LightMesh(facing.data(), colours.data(), 2, 2, light);
  EXPECT_EQ(colours[3], std::uint32_t((214 << 16) | (255 << 8) | 35));
}

TEST(LightTest, VertexNormalsAverageTheNeighbouringFaces) {
  // A 3 x 4 grid with a bump, so every face differs.
  std::vector<MeshVertex> v;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) v.push_back(V(10.0f * c, 10.0f * r, float((r * 7 + c * c) % 5)));
  std::vector<Point3f> n(12);
  VisitVertexNormals(v.data(), 4, 3, [&](int i, const Point3f& p) { n[i] = p; });
  const auto fn = [&](int a, int b, int c) {
    Point3f out;
    FaceNormal(&out, {v[a].x, v[a].y, v[a].z}, {v[b].x, v[b].y, v[b].z}, {v[c].x, v[c].y, v[c].z});
    return out;
  };
  const auto same = [](const Point3f& a, const Point3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  };
  const auto mid = [](Point3f a, Point3f b) {
    Point4f m;
    Midpoint3(&m, a, b);
    return Point3f{m.x, m.y, m.z};
  };
  // Corners: the first triangle of the corner cell.
  EXPECT_TRUE(same(n[0], fn(0, 1, 4)));
  EXPECT_TRUE(same(n[3], fn(2, 3, 6)));
  EXPECT_TRUE(same(n[8], fn(4, 5, 8)));
  EXPECT_TRUE(same(n[11], fn(6, 7, 10)));
  // Edges: two faces.
  EXPECT_TRUE(same(n[1], mid(fn(1, 2, 5), fn(0, 1, 4))));
  EXPECT_TRUE(same(n[4], mid(fn(4, 5, 8), fn(0, 1, 4))));
  EXPECT_TRUE(same(n[7], mid(fn(6, 7, 10), fn(2, 3, 6))));
  EXPECT_TRUE(same(n[10], mid(fn(6, 7, 10), fn(5, 6, 9))));
  // Inside: U(c - 1), U(c), L(c), L(c - 1) in that order.
  Point4f m;
  Centroid4(&m, fn(0, 1, 4), fn(1, 2, 5), fn(5, 6, 9), fn(4, 5, 8));
  EXPECT_TRUE(same(n[5], Point3f{m.x, m.y, m.z}));
  Centroid4(&m, fn(1, 2, 5), fn(2, 3, 6), fn(6, 7, 10), fn(5, 6, 9));
  EXPECT_TRUE(same(n[6], Point3f{m.x, m.y, m.z}));
}

// The drawing modes over one small grid: Dot stamps every vertex, Alpha and Surface cover
// the same cells, wrapping adds the seams, Line draws the grid edges only.
TEST(MeshModesTest, GridDrawnInEachMode) {
  ResetCamera();
  SetViewport(0, 0, 64, 48);
  SetPerspective(60.0f, 1000.0f);  // near limit far in front of everything
  std::vector<MeshVertex> grid;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) grid.push_back(V(8.0f + 10.0f * c, 8.0f + 10.0f * r, 50));
  const MeshLight light{{0.0f, 0.0f, 1.0f}, 90, 90, 90, 4.0f, 6};
  const ClipRect clip{0, 0, 64, 48};

  Canvas dots(clip);
  std::vector<std::uint32_t> colours(12, 0x203040);
  DrawMeshDots(dots.origin(), clip, kPitch, grid.data(), colours.data(), 4, 3);
  EXPECT_EQ(dots.CountNonZero(), 12 * 8);

  Canvas alpha(clip);
  DrawMeshAlpha(alpha.origin(), clip, kPitch, grid.data(), colours.data(), 4, 3, false, false);
  EXPECT_EQ(alpha.CountNonZero(), 30 * 20);  // [8, 38) x [8, 28)
  EXPECT_EQ(alpha.at(20, 20), 0x101820u);

  Canvas surface(clip);
  std::vector<std::uint32_t> lit = colours;
  DrawMeshSurface(surface.origin(), clip, kPitch, grid.data(), lit.data(), false, false, 4, 3,
                  light);
  EXPECT_EQ(surface.CountNonZero(), 30 * 20);
  EXPECT_EQ(surface.at(20, 20), 0xFFFFFFu);  // facing the light: the specular peak
  EXPECT_EQ(Depth(20, 20), 50);

  // Wrapping joins the far row and column back to the first; on this flat grid the row seam,
  // the column seam and the corner cell each span the whole grid, so four layers stack.
  Canvas wrapped(clip);
  DrawMeshAlpha(wrapped.origin(), clip, kPitch, grid.data(), colours.data(), 4, 3, true, true);
  EXPECT_EQ(wrapped.at(20, 20), 0x1E2D3Cu);
  EXPECT_EQ(wrapped.CountNonZero(), 30 * 20);

  Canvas lines(clip);
  lit = colours;
  DrawMeshLines(lines.origin(), clip, kPitch, grid.data(), lit.data(), false, false, 4, 3, light);
  EXPECT_EQ(lines.at(13, 13), 0u);  // inside a cell
  EXPECT_EQ(lines.at(13, 8), 0xFFFFFFu);
  EXPECT_EQ(lines.at(8, 13), 0xFFFFFFu);
  EXPECT_EQ(lines.at(38, 13), 0xFFFFFFu);  // last column's edges
  EXPECT_EQ(lines.at(13, 28), 0xFFFFFFu);  // last row's edges
  EXPECT_EQ(lines.WrittenOutside(), 0);

  // A grid entirely in front of the near limit draws nothing in the triangle modes.
  SetPerspective(60.0f, -60.0f);
  Canvas hidden(clip);
  DrawMeshAlpha(hidden.origin(), clip, kPitch, grid.data(), colours.data(), 4, 3, true, true);
  EXPECT_EQ(hidden.CountNonZero(), 0);
}

// A 3 x 3 grid bent both ways, so the seams that wrapping adds lie apart from every grid
// edge: the row seam runs straight down column 0 at x = 10 (the column bends out to x = 18
// at row 1), the column seam straight along row 0 at y = 10 (the row bumps down to y = 16
// at column 1).
TEST(MeshModesTest, LineSeamsFollowTheWrapFlags) {
  std::vector<MeshVertex> grid;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      grid.push_back(V(10.0f + 20.0f * c + (r == 1 ? 8.0f : 0.0f),
                       10.0f + 15.0f * r + (c == 1 ? 6.0f : 0.0f), 0));
  const MeshLight light{{0.0f, 0.0f, 1.0f}, 90, 90, 90, 4.0f, 6};
  const ClipRect clip{0, 0, 80, 60};
  for (int flags = 0; flags < 4; ++flags) {
    const bool rowsWrap = flags & 1, columnsWrap = flags & 2;
    Canvas c(clip);
    std::vector<std::uint32_t> colours(9, 0x808080);
    DrawMeshLines(c.origin(), clip, kPitch, grid.data(), colours.data(), rowsWrap, columnsWrap, 3,
                  3, light);
    EXPECT_EQ(c.at(10, 25) != 0, rowsWrap) << flags;
    EXPECT_EQ(c.at(30, 10) != 0, columnsWrap) << flags;
    EXPECT_NE(c.at(18, 24), 0u);  // a grid edge is always there
  }
}

// A picture and its depth buffer, drawn by `draw` with the vector walk on or off.
struct Drawing {
  Canvas canvas;
  std::vector<std::int16_t> depth;
};

template <class Draw>
Drawing Drawn(bool wide, const ClipRect& clip, std::uint32_t background, Draw&& draw) {
  MeshRaster().wideSpans = wide;
  Drawing d{Canvas(clip, background), {}};
  draw(d.canvas);
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x) d.depth.push_back(Depth(x, y));
  MeshRaster().wideSpans = true;
  return d;
}

// The vector walk's drawing against the plain walk's: the same pixels and depths, at least
// `minDrawn` pixels off the background, nothing outside the clip rectangle.
void ExpectSameDrawing(Drawing& plain, Drawing& wide, std::uint32_t background, int minDrawn) {
  const ClipRect& clip = plain.canvas.clip();
  int differ = 0, drawn = 0;
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x) {
      differ += plain.canvas.at(x, y) != wide.canvas.at(x, y);
      drawn += plain.canvas.at(x, y) != background;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn, minDrawn);
  EXPECT_TRUE(plain.depth == wide.depth);
  EXPECT_EQ(wide.canvas.WrittenOutside(), 0);
}

// The vector spans against the plain ones: many random triangles of every size, partly
// off the picture, with depths around the near limit, in both fillers, over the same start.
// The vector walk is the 256-bit build's; processors without it walk spans plainly.
TEST(TriangleTest, WideSpansMatchThePlainOnes) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % std::uint32_t(range));
  };
  const ClipRect clip{3, 2, 203, 151};
  const auto draw = [&](Canvas& c) {
    seed = 12345;
    for (int i = 0; i < 400; ++i) {
      const int size = 1 + next(3) * next(120);
      const float x = float(next(260) - 30), y = float(next(220) - 30);
      MeshVertex v[3];
      for (MeshVertex& p : v)
        p = V(x + float(next(2 * size + 1) - size) + 0.25f * float(next(4)),
              y + float(next(2 * size + 1) - size), float(next(600) - 300));
      const std::uint32_t colour[3] = {std::uint32_t(next(1 << 24)), std::uint32_t(next(1 << 24)),
                                       std::uint32_t(next(1 << 24))};
      (i % 3 == 0 ? DrawTriangleBlend : DrawTriangleDepth)(
          c.origin(), clip, kPitch, v[0], v[1], v[2], colour[0], colour[1], colour[2], -200);
    }
  };
  Drawing plain = Drawn(false, clip, 0x203040, draw);
  EXPECT_EQ(plain.canvas.WrittenOutside(), 0);
  Drawing wide = Drawn(true, clip, 0x203040, draw);
  ExpectSameDrawing(plain, wide, 0x203040, 10000);
}

// Whole grids go through the vector walk in one call per grid: a wavy, partly clipped,
// self-overlapping grid in Alpha and Surface modes, wrapped both ways, gives the plain
// walk's picture and depth.
TEST(MeshModesTest, WideGridsMatchThePlainOnes) {
  ResetCamera();
  SetViewport(0, 0, 160, 120);
  SetPerspective(60.0f, 300.0f);  // near limit -300, inside the grid's depth range
  const int columns = 13, rows = 9;
  std::vector<MeshVertex> grid;
  std::vector<std::uint32_t> colours;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      grid.push_back(V(-20.0f + 15.5f * c + 9.0f * std::sin(0.7f * r),
                       -12.0f + 17.25f * r + 7.0f * std::cos(0.9f * c),
                       -400.0f + 37.0f * c + 50.0f * std::sin(1.3f * r)));
      colours.push_back(0x010203u * std::uint32_t(7 * r + 11 * c) ^ 0x00C08040u);
    }
  const MeshLight light{{0.2f, 0.2f, -0.8f}, 50, 50, 50, 4.0f, 6};
  const ClipRect clip{2, 3, 150, 111};
  for (const bool surface : {false, true}) {
    SCOPED_TRACE(surface ? "Surface" : "Alpha");
    const auto draw = [&](Canvas& c) {
      std::vector<std::uint32_t> lit = colours;
      if (surface)
        DrawMeshSurface(c.origin(), clip, kPitch, grid.data(), lit.data(), true, true, columns,
                        rows, light);
      else
        DrawMeshAlpha(c.origin(), clip, kPitch, grid.data(), lit.data(), columns, rows, true, true);
    };
    Drawing plain = Drawn(false, clip, 0x405060, draw);
    EXPECT_GT(plain.canvas.CountNonZero(), 0);
    Drawing wide = Drawn(true, clip, 0x405060, draw);
    ExpectSameDrawing(plain, wide, 0x405060, 5000);
  }
}

// A clear after triangles fills only the rows they wrote, so it has to leave exactly what a
// full clear leaves: far inside the rectangle, untouched outside it. A clear of another
// rectangle, or after a drawer that writes the buffer directly, fills all of it.
TEST(DepthBufferTest, ClearAfterDrawingLeavesWhatAFullClearLeaves) {
  const ClipRect small{10, 20, 90, 70}, large{0, 0, 120, 100};
  // Reads that leave the buffer's record of written rows as it is.
  const auto peek = [](int x, int y) { return TrackedDepthOrigin()[y * kPitch + x]; };
  const auto allFar = [&peek](const ClipRect& r) {
    int notFar = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) notFar += peek(x, y) != kDepthFar;
    return notFar;
  };
  std::vector<std::uint32_t> px(kRawPixels, 0);
  std::uint32_t* origin = px.data() + kOriginOffset;
  const auto triangle = [&](const ClipRect& clip, float x, float y, float z) {
    DrawTriangleDepth(origin, clip, kPitch, V(x, y, z), V(x + 60, y + 5, z), V(x + 10, y + 40, z),
                      0xFFFFFF, 0xFFFFFF, 0xFFFFFF, kNoNear);
  };

  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 130; ++x) Depth(x, y) = 500;
  ClearDepthBuffer(small, kPitch);
  EXPECT_EQ(allFar(small), 0);
  // Drawn with the larger rectangle, rows 40 .. 79 are written inside and outside `small`.
  triangle(large, 50, 40, 100);
  EXPECT_EQ(peek(60, 50), 100);
  EXPECT_EQ(peek(95, 50), 100);
  ClearDepthBuffer(small, kPitch);
  EXPECT_EQ(allFar(small), 0);
  EXPECT_EQ(peek(95, 50), 100);  // outside the rectangle: left alone
  EXPECT_EQ(peek(5, 5), 500);

  // Two draws between clears: the rows of both are filled.
  triangle(small, 12, 21, 30);
  triangle(small, 40, 60, 40);
  EXPECT_GT(allFar(small), 0);
  ClearDepthBuffer(small, kPitch);
  EXPECT_EQ(allFar(small), 0);

  // Another rectangle: all of it, including what the last clear did not cover.
  triangle(small, 12, 21, 30);
  ClearDepthBuffer(large, kPitch);
  EXPECT_EQ(allFar(large), 0);

  // A depth line writes through the buffer directly; the next clear fills everything.
  DrawDepthLine(origin, large, kPitch, {5, 90, 10}, {110, 92, 10}, 0xFFFFFF);
  EXPECT_EQ(peek(50, 91), 10);
  ClearDepthBuffer(large, kPitch);
  EXPECT_EQ(allFar(large), 0);
}

}  // namespace
}  // namespace tarvelo
