#include "draw/mesh/depth_buffer.h"

#include <algorithm>

#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo {
namespace {

alignas(64) std::int16_t gDepth[kRawPixels];

// A plain fill the compiler turns into wide stores; the rows of the clip rectangle are the
// only part a frame uses, so the guard margin and anything outside are never touched.
TARVELO_KERNEL void FillRows(std::int16_t* first, std::int32_t pitch, std::int32_t width,
                             std::int32_t rows) {
  for (std::int32_t y = 0; y < rows; ++y) {
    std::int16_t* row = first + std::ptrdiff_t(y) * pitch;
    for (std::int32_t x = 0; x < width; ++x) row[x] = kDepthFar;
  }
}

}  // namespace

std::int16_t* DepthOrigin() {
  return gDepth + kOriginOffset;
}

void ClearDepthBuffer(const ClipRect& clip, std::int32_t pitch) {
  const std::int32_t width = clip.right - clip.left;
  const std::int32_t rows = clip.bottom - clip.top;
  if (width <= 0 || rows <= 0) return;
  std::int16_t* first = DepthOrigin() + std::ptrdiff_t(clip.top) * pitch + clip.left;
  RunKernel<FillRows>(first, pitch, width, rows);
}

}  // namespace tarvelo
