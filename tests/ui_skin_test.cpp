/*
 * Checks the skin's geometry as plain numbers, with no window opened. LayOutSkin fills a SkinTiles
 * list for a window size, and the two helpers search that list by tile id, so an edge is tested by
 * counting its whole tiles and then looking at the piece that closes it. The other tests pass
 * sizes or points straight to one function and compare with literal values. Two sets of limits
 * recur: windows run from 250 x 200 to 1074 x 818, and pictures, 50 smaller each way, from 200 x
 * 150 to 1024 x 768.
 */
#include <gtest/gtest.h>

#include "ui/portable/skin_layout.h"

namespace tarvelo {
namespace {

// Matches both dimensions exactly, so a cut piece isn't taken for a whole tile: the 10-pixel piece
// of the bottom edge stays out of its 31.
int CountTiles(const SkinTiles& t, int id, int width, int height) {
  int n = 0;
  for (int i = 0; i < t.count; ++i)
    if (t.blits[i].id == id && t.blits[i].width == width && t.blits[i].height == height) ++n;
  return n;
}

// Returns a pointer into t, or null when no tile has the id; the tests dereference it at once, so
// the id must have been laid out. The last match is the closing piece only because tiles are
// stored in order along their edge.
const TileBlit* LastOf(const SkinTiles& t, int id) {
  const TileBlit* last = nullptr;
  for (int i = 0; i < t.count; ++i)
    if (t.blits[i].id == id) last = &t.blits[i];
  return last;
}

TEST(SkinLayout, DefaultWindow) {
  SkinTiles t;
  LayOutSkin(690, 530, &t);
  // Corners first, at the window's corners.
  EXPECT_EQ(t.blits[0].id, kSkinTopLeft);
  EXPECT_EQ(t.blits[1].x, 630);
  EXPECT_EQ(t.blits[2].y, 500);
  EXPECT_EQ(t.blits[3].x, 660);
  EXPECT_EQ(t.blits[3].y, 500);
  // Top: 23 whole tiles and a 0-pixel piece at 170 + 460.
  EXPECT_EQ(CountTiles(t, kSkinTopEdge, 20, 25), 23);
  EXPECT_EQ(LastOf(t, kSkinTopEdge)->width, 0);
  EXPECT_EQ(LastOf(t, kSkinTopEdge)->x, 630);
  // Bottom: (690 - 60) / 20 = 31 tiles, a 10-pixel piece at 30 + 620, at y = 505.
  EXPECT_EQ(CountTiles(t, kSkinBottomEdge, 20, 25), 31);
  EXPECT_EQ(LastOf(t, kSkinBottomEdge)->width, 10);
  EXPECT_EQ(LastOf(t, kSkinBottomEdge)->x, 650);
  EXPECT_EQ(LastOf(t, kSkinBottomEdge)->y, 505);
  // Right and left: 23 tiles and a 10-pixel piece at y = 30 + 460.
  for (int id : {kSkinRightEdge, kSkinLeftEdge}) {
    EXPECT_EQ(CountTiles(t, id, 25, 20), 23);
    EXPECT_EQ(LastOf(t, id)->height, 10);
    EXPECT_EQ(LastOf(t, id)->y, 490);
  }
  EXPECT_EQ(LastOf(t, kSkinRightEdge)->x, 665);
  EXPECT_EQ(LastOf(t, kSkinLeftEdge)->x, 0);
}

TEST(SkinLayout, SmallestAndLargestWindowsFit) {
  for (auto [w, h] : {std::pair{250, 200}, std::pair{1074, 818}}) {
    SkinTiles t;
    LayOutSkin(w, h, &t);
    // Strictly less: at least one entry of the blit array stays unused.
    EXPECT_LT(t.count, kMaxTileBlits);
    for (int i = 0; i < t.count; ++i) {
      EXPECT_GE(t.blits[i].x, 0);
      EXPECT_LE(t.blits[i].x + t.blits[i].width, w);
      EXPECT_LE(t.blits[i].y + t.blits[i].height, h);
    }
  }
}

TEST(SkinLayout, RegionPoints) {
  Point p[kRegionPoints];
  SkinRegionPoints(690, 530, p);
  // The outline runs clockwise from the left side, and its corners mirror each other through 690 -
  // x and 530 - y: {2, 5} at the top left returns as {688, 525} at the bottom right.
  const Point want[kRegionPoints] = {
      {0, 9},     {2, 5},     {3, 4},   {4, 3},   {5, 2},     {9, 0},     {681, 0},   {685, 2},
      {686, 3},   {687, 4},   {688, 5}, {690, 9}, {690, 521}, {688, 525}, {687, 526}, {686, 527},
      {685, 528}, {681, 530}, {9, 530}, {5, 528}, {4, 527},   {3, 526},   {2, 525},   {0, 521},
  };
  for (int i = 0; i < kRegionPoints; ++i) EXPECT_EQ(p[i], want[i]) << i;
}

TEST(SkinLayout, HitAreasAndButtons) {
  const int W = 690, H = 530;
  EXPECT_EQ(HitTest(5, 10, W, H), HitArea::kTitle);
  EXPECT_EQ(HitTest(W - 10, H - 10, W, H), HitArea::kGrip);
  EXPECT_EQ(HitTest(W / 2, H / 2, W, H), HitArea::kNone);
  EXPECT_EQ(HitTest(W - 26, H - 10, W, H), HitArea::kNone);
  EXPECT_EQ(HitTest(W / 2, 25, W, H), HitArea::kNone);
  EXPECT_EQ(ButtonPosition(0, W), (Point{30, 5}));
  // At this width buttons 1 and 2 stand 36 and 21 pixels from the right edge.
  EXPECT_EQ(ButtonPosition(1, W), (Point{654, 8}));
  EXPECT_EQ(ButtonPosition(2, W), (Point{669, 8}));
}

TEST(SkinLayout, WindowedSizeIsHeldBetweenTheSmallestAndLargestWindow) {
  struct Case {
    bool windowed;
    int w, h, wantW, wantH;
  };
  // Each axis is held on its own: 952 x 893 keeps its width and loses only height.
  const Case cases[] = {
      {true, 690, 530, 690, 530},
      {true, 100, 80, 250, 200},
      {true, 1, 1, 250, 200},
      {true, -40, 300, 250, 300},
      {true, 250, 199, 250, 200},
      {true, 1200, 900, 1074, 818},
      {true, 5000, 5000, 1074, 818},
      {true, 1075, 819, 1074, 818},
      {true, 952, 893, 952, 818},
      {true, 1074, 818, 1074, 818},
      {true, 2147483647, -2147483647 - 1, 1074, 200},
      {false, 100, 80, 100, 80},  // full screen sizes the window to the mode itself
      {false, 1280, 1024, 1280, 1024},
  };
  for (const Case& c : cases) {
    int w = c.w, h = c.h;
    HoldWindowSize(c.windowed, &w, &h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

TEST(SkinLayout, SizeMessageClampsAndRestarts) {
  struct Case {
    int W, H, storedW, storedH;
    bool restart;
    int wantW, wantH;
  };
  // The picture is the client size less 50 each way, and the restart is decided before clamping.
  // 2050 gives 2000, equal to the stored width, so there is no restart although 1024 is then
  // stored; 1200 gives 1150, which differs from 1024 and restarts although the stored size ends up
  // the same.
  const Case cases[] = {
      {690, 530, 640, 480, false, 640, 480},    {700, 530, 640, 480, true, 650, 480},
      {2050, 530, 2000, 480, false, 1024, 480},  // hand-edited 2000: clamped, no restart
      {1200, 900, 1024, 768, true, 1024, 768},   // larger from outside: restarts every time
      {100, 80, 640, 480, true, 200, 150},       // smaller from outside: the smallest picture
      {1, 1, 200, 150, true, 200, 150},         {0, 0, 640, 480, true, 200, 150},
  };
  for (const Case& c : cases) {
    Settings s;
    s.Window_Screen_width = c.storedW;
    s.Window_Screen_height = c.storedH;
    PictureSize pic{};
    EXPECT_EQ(ApplyClientSize(c.W, c.H, s, &pic), c.restart) << c.W;
    EXPECT_EQ(s.Window_Screen_width, c.wantW);
    EXPECT_EQ(s.Window_Screen_height, c.wantH);
    EXPECT_EQ(pic.width, c.wantW);
    EXPECT_EQ(pic.height, c.wantH);
  }
}

}  // namespace
}  // namespace tarvelo
