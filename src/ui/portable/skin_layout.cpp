/*
 * Computes the geometry of a skinned window: button positions, frame tiles, region outline, size
 * limits and hit areas. Nothing here draws or keeps state; results go into objects the caller
 * owns. HoldWindowSize bounds a size before the window takes it, while ApplyClientSize turns an
 * arrived size into picture settings.
 */
#include "ui/portable/skin_layout.h"

#include "pipeline/frame_buffer.h"

namespace tarvelo {

Point ButtonPosition(int index, int clientWidth) {
  switch (index) {
    case 0:
      return {30, 5};
    case 1:
      return {clientWidth - 36, 8};
    default:
      return {clientWidth - 21, 8};
  }
}

namespace {

void Add(SkinTiles* out, int id, int x, int y, int w, int h) {
  // Tiles past the array's end are dropped. A 1074 x 818 area needs 174 of the 260 slots: 4
  // corners, 43 top, 51 bottom, 38 per side.
  if (out->count < kMaxTileBlits) out->blits[out->count++] = TileBlit{id, x, y, w, h};
}

// Whole tiles along one edge and then the cut piece (a piece of 0 pixels is still listed, so
// the layout mirrors the arithmetic; drawing it copies nothing).
void Edge(SkinTiles* out, int id, int span, bool horizontal, int start, int fixed, int tile,
          int across) {
  const int n = span / tile;
  const int rest = span % tile;
  for (int k = 0; k < n; ++k) {
    const int along = start + tile * k;
    if (horizontal)
      Add(out, id, along, fixed, tile, across);
    else
      Add(out, id, fixed, along, across, tile);
  }
  // At W = 500 the top edge spans 270: 13 tiles reach 430 and a 10-pixel piece ends at 440, where
  // the top-right corner starts. A negative span can make n negative; the guard then keeps along
  // at start.
  const int along = start + tile * (n > 0 ? n : 0);
  if (horizontal)
    Add(out, id, along, fixed, rest, across);
  else
    Add(out, id, fixed, along, across, rest);
}

}  // namespace

void LayOutSkin(int W, int H, SkinTiles* out) {
  out->count = 0;
  Add(out, kSkinTopLeft, 0, 0, 170, 30);
  Add(out, kSkinTopRight, W - 60, 0, 60, 30);
  Add(out, kSkinBottomLeft, 0, H - 30, 30, 30);
  Add(out, kSkinBottomRight, W - 30, H - 30, 30, 30);
  Edge(out, kSkinTopEdge, W - 230, true, 170, 0, 20, 25);
  Edge(out, kSkinBottomEdge, W - 60, true, 30, H - 25, 20, 25);
  Edge(out, kSkinRightEdge, H - 60, false, 30, W - 25, 20, 25);
  Edge(out, kSkinLeftEdge, H - 60, false, 30, 0, 20, 25);
}

void SkinRegionPoints(int W, int H, Point out[kRegionPoints]) {
  static constexpr Point A[6] = {{0, 9}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {9, 0}};
  // b walks A backwards so the corners join clockwise into one outline: (0, 9) to (9, 0), then (W
  // - 9, 0) to (W, 9), and on.
  for (int i = 0; i < 6; ++i) {
    const Point a = A[i];
    const Point b = A[5 - i];
    out[i] = a;
    out[6 + i] = {W - b.x, b.y};
    out[12 + i] = {W - a.x, H - a.y};
    out[18 + i] = {b.x, H - b.y};
  }
}

void HoldWindowSize(bool windowed, int* width, int* height) {
  if (!windowed) return;
  if (*width < kMinTrackWidth) *width = kMinTrackWidth;
  if (*height < kMinTrackHeight) *height = kMinTrackHeight;
  if (*width > kMaxTrackWidth) *width = kMaxTrackWidth;
  if (*height > kMaxTrackHeight) *height = kMaxTrackHeight;
}

HitArea HitTest(int x, int y, int W, int H) {
  // Tested first, so the title strip wins where a short window makes it overlap the grip.
  if (y >= 0 && y < kFrameBorder) return HitArea::kTitle;
  if (x >= W - kFrameBorder && y >= H - kFrameBorder) return HitArea::kGrip;
  return HitArea::kNone;
}

bool ApplyClientSize(int W, int H, Settings& s, PictureSize* picture) {
  std::int32_t w = W - 2 * kFrameBorder;
  std::int32_t h = H - 2 * kFrameBorder;
  // Compared before clamping, so an out-of-range size reports a change even when the clamped
  // values equal the stored ones.
  const bool changed = w != s.Window_Screen_width || h != s.Window_Screen_height;
  if (w > kMaxWidth) w = kMaxWidth;
  if (h > kMaxHeight) h = kMaxHeight;
  // The window refuses to become smaller than 250 x 200, but a size forced on it from
  // outside can still arrive here; the picture never goes below 200 x 150.
  if (w < kMinWidth) w = kMinWidth;
  if (h < kMinHeight) h = kMinHeight;
  s.Window_Screen_width = w;
  s.Window_Screen_height = h;
  picture->width = w;
  picture->height = h;
  return changed;
}

}  // namespace tarvelo
