#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

namespace tarvelo {

// One depth value per frame-buffer pixel, shared by every depth-tested mesh drawer. It has
// the frame buffer's shape, guard margin included, so the entry of picture pixel (x, y) sits
// at DepthOrigin() + y * pitch + x, the same offset as the pixel from the picture origin.
// Smaller values are nearer; kDepthFar is the value a clear leaves.
inline constexpr std::int16_t kDepthFar = 32767;

// The buffer for any reader or writer. Whoever takes it this way may write anywhere, so the
// next clear fills its whole rectangle; take it again for every frame rather than keep it.
std::int16_t* DepthOrigin();

// The buffer for a drawer that reports every row it writes with MarkDepthRows, which lets
// the next clear of the same rectangle skip the rows nobody wrote.
std::int16_t* TrackedDepthOrigin();
void MarkDepthRows(std::int32_t top, std::int32_t bottom);  // rows top .. bottom - 1

// Sets every entry of the clip rectangle (right and bottom exclusive) to kDepthFar. The
// depth holds no meaning across frames: each depth-tested animation clears it first.
void ClearDepthBuffer(const ClipRect& clip, std::int32_t pitch);

}  // namespace tarvelo
