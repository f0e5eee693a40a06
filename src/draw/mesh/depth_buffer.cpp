#include "draw/mesh/depth_buffer.h"

#include <algorithm>
#include <limits>

#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo {
namespace {

alignas(64) std::int16_t gDepth[kRawPixels];

// What the buffer is known to hold: after a clear every entry of its rectangle is far,
// except in the rows tracked drawers have reported since. A drawer that took DepthOrigin()
// may have written anywhere, which makes it unknown again.
struct CleanState {
  bool known = false;
  ClipRect clip{0, 0, 0, 0};
  std::int32_t pitch = 0;
  std::int32_t dirtyTop = std::numeric_limits<std::int32_t>::max();
  std::int32_t dirtyBottom = std::numeric_limits<std::int32_t>::min();
};
CleanState gClean;

// A plain fill the compiler turns into wide stores; the rows of the clip rectangle are the
// only part a frame uses, so the guard margin and anything outside are never touched.
TARVELO_KERNEL void FillRows(std::int16_t* first, std::int32_t pitch, std::int32_t width,
                             std::int32_t rows) {
  for (std::int32_t y = 0; y < rows; ++y) {
    std::int16_t* row = first + std::ptrdiff_t(y) * pitch;
    for (std::int32_t x = 0; x < width; ++x) row[x] = kDepthFar;
  }
}

bool SameRect(const ClipRect& a, const ClipRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

std::int16_t* DepthOrigin() {
  gClean.known = false;
  return gDepth + kOriginOffset;
}

std::int16_t* TrackedDepthOrigin() {
  return gDepth + kOriginOffset;
}

void MarkDepthRows(std::int32_t top, std::int32_t bottom) {
  if (top >= bottom) return;
  gClean.dirtyTop = std::min(gClean.dirtyTop, top);
  gClean.dirtyBottom = std::max(gClean.dirtyBottom, bottom);
}

void ClearDepthBuffer(const ClipRect& clip, std::int32_t pitch) {
  const std::int32_t width = clip.right - clip.left;
  if (width <= 0 || clip.bottom <= clip.top) return;
  std::int32_t top = clip.top, bottom = clip.bottom;
  if (gClean.known && gClean.pitch == pitch && SameRect(gClean.clip, clip)) {
    // Only the rows written since the last clear of this rectangle can hold anything else.
    top = std::max(top, gClean.dirtyTop);
    bottom = std::min(bottom, gClean.dirtyBottom);
  }
  if (top < bottom) {
    std::int16_t* first = gDepth + kOriginOffset + std::ptrdiff_t(top) * pitch + clip.left;
    RunKernel<FillRows>(first, pitch, width, bottom - top);
  }
  gClean = CleanState{true, clip, pitch};  // and no rows written yet
}

}  // namespace tarvelo
