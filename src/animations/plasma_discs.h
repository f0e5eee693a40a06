#pragma once
#include <cstdint>

#include "effects/plasma_palette.h"
#include "pipeline/render_context.h"

// Plasma discs: moving plasma from the plasma effects' shared palette and wave tables, shown
// through discs over whatever the effect drew. Each animation has its own counter, phase
// walker and level envelope, kept while the library is loaded; firstFrame only sets up the
// walker afresh.
namespace tarvelo::animations {

struct PlasmaDisc {
  std::int32_t k = 0;  // level-driven counter of the moving wave (and palette)
  PhaseWalker walker;  // phases set at random on the first frame
  double level = 0.0;  // level envelope
};
struct PlasmaDiscState {
  PlasmaDisc plasma, plasma2, plasma3;
  double band[4] = {};  // Plasma3's four band envelopes
};
PlasmaDiscState& PlasmaDiscs();

// How a disc pixel meets the picture under it.
enum class DiscBlend { kOpaque, kAddHalf, kAverage };

// One disc of radius r centred at (dx, dy) from the clip's top-left corner: the walker runs
// over the 2r x 2r square around it, a column phase step per pixel and the row phases per
// row, and only pixels strictly inside the circle are written. Pixels outside the frame
// buffer are skipped without disturbing the walk. The caller begins and ends the walker's
// frame.
void PaintPlasmaDisc(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                     PhaseWalker& walker, std::int32_t dx, std::int32_t dy, std::int32_t r,
                     DiscBlend blend);

void PlasmaDiscDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                    std::int32_t level, std::int32_t beat, std::int32_t firstFrame);
void PlasmaFourDiscsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                         std::int32_t level, std::int32_t beat, std::int32_t firstFrame,
                         const std::uint8_t* spectrum);

}  // namespace tarvelo::animations
