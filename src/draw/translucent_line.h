#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

namespace tarvelo {

// A line of the same geometry as DrawLineSmooth (width across the minor axis, both end
// points drawn, never on the clip rectangle's outermost pixel ring) that only tints: the
// edge pixels take at most an eighth of the colour by coverage, the inner pixels become
// seven eighths of themselves plus an eighth of the colour. Repeated lines add up slowly.
void DrawLineTranslucent(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                         std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, std::int32_t width);

}  // namespace tarvelo
