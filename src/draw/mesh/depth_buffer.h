#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

namespace tarvelo {

// One depth value per frame-buffer pixel, shared by every depth-tested mesh drawer. It has
// the frame buffer's shape, guard margin included, so the entry of picture pixel (x, y) sits
// at DepthOrigin() + y * pitch + x, the same offset as the pixel from the picture origin.
// Smaller values are nearer; kDepthFar is the value a clear leaves.
inline constexpr std::int16_t kDepthFar = 32767;

std::int16_t* DepthOrigin();

// Sets every entry of the clip rectangle (right and bottom exclusive) to kDepthFar. The
// depth holds no meaning across frames: each depth-tested animation clears it first.
void ClearDepthBuffer(const ClipRect& clip, std::int32_t pitch);

}  // namespace tarvelo
