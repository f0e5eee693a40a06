#pragma once
#include <cstdint>

#include "pipeline/settings.h"

namespace tarvelo {

// Skin bitmap resources and their sizes.
enum SkinBitmap : int {
  kSkinTopLeft = 104,      // 170 x 30, carries the product's name
  kSkinBottomRight = 110,  // 30 x 30, resize grip
  kSkinBottomLeft = 112,   // 30 x 30
  kSkinTopEdge = 113,      // 20 x 25
  kSkinRightEdge = 114,    // 25 x 20
  kSkinLeftEdge = 115,     // 25 x 20
  kSkinBottomEdge = 116,   // 20 x 25
  kSkinTopRight = 119,     // 60 x 30, glyphs under the full-screen and close buttons
};
inline constexpr int kSkinBitmapCount = 8;
struct BitmapSize {
  int id, width, height;
};
inline constexpr BitmapSize kSkinBitmaps[kSkinBitmapCount] = {
    {kSkinTopLeft, 170, 30},    {kSkinTopRight, 60, 30}, {kSkinBottomLeft, 30, 30},
    {kSkinBottomRight, 30, 30}, {kSkinTopEdge, 20, 25},  {kSkinBottomEdge, 20, 25},
    {kSkinRightEdge, 25, 20},   {kSkinLeftEdge, 25, 20},
};

// Button images: normal, pressed, hover.
struct SkinButtonInfo {
  int id;
  int normal, pressed, hover;
  int width, height;
};
inline constexpr int kButtonCount = 3;
inline constexpr SkinButtonInfo kButtons[kButtonCount] = {
    {0, 120, 121, 122, 135, 15},  // logo: the web page
    {2, 126, 127, 128, 10, 11},   // full screen
    {3, 123, 124, 125, 10, 11},   // close
};

inline constexpr int kFrameBorder = 25;  // the picture sits at (25, 25)

// Where the picture sits in the window's client area, and whether the skin (frame, region,
// buttons) is shown: in the window, inside the skin at (25, 25); while full screen is on
// but shown in the window (the display refused the mode), alone at (0, 0) in a window of
// the picture's size, with no skin.
inline constexpr int PictureOffset(bool fullScreen) {
  return fullScreen ? 0 : kFrameBorder;
}
inline constexpr bool SkinShown(bool fullScreen) {
  return !fullScreen;
}
inline constexpr int kMinTrackWidth = 250;
inline constexpr int kMinTrackHeight = 200;
inline constexpr int kMaxTrackWidth = 1074;
inline constexpr int kMaxTrackHeight = 818;

struct Point {
  int x, y;
  bool operator==(const Point&) const = default;
};

// Where each button sits in a client area W wide.
Point ButtonPosition(int index, int clientWidth);

// One copy of (part of) a skin bitmap: the top-left `width` x `height` of bitmap `id` goes to
// (x, y).
struct TileBlit {
  int id, x, y, width, height;
};
// Enough for the largest window a client area can have (any size: tiles beyond this are
// dropped, the window is clamped long before).
inline constexpr int kMaxTileBlits = 4 + 2 * 64 + 2 * 64;
struct SkinTiles {
  int count = 0;
  TileBlit blits[kMaxTileBlits];
};
// The skin frame of a W x H client area, in drawing order (after a black fill).
void LayOutSkin(int clientWidth, int clientHeight, SkinTiles* out);

// The 24 points of the rounded-corner region.
inline constexpr int kRegionPoints = 24;
void SkinRegionPoints(int clientWidth, int clientHeight, Point out[kRegionPoints]);

// A size about to be given to the window (by the user, the system or another program):
// in windowed mode between the smallest window, 250 x 200, and the largest, 1074 x 818
// (the largest picture with its frame: a larger window would show black beside and under
// the picture, or nothing at all); full screen and its fallback size the window
// themselves.
void HoldWindowSize(bool windowed, int* width, int* height);

// Where a left press lands in windowed mode.
enum class HitArea { kNone, kTitle, kGrip };
HitArea HitTest(int x, int y, int clientWidth, int clientHeight);

// The size message: updates the windowed size (clamped to 200 x 150 .. 1024 x 768) and the
// picture size,
// and tells whether the stages must restart (the unclamped size differs from the stored one).
struct PictureSize {
  std::int32_t width, height;
};
bool ApplyClientSize(int clientWidth, int clientHeight, Settings& s, PictureSize* picture);

}  // namespace tarvelo
