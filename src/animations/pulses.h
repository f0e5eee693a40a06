#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// State and helpers of the pulsing shapes (Brumbo, Quirl, Zephi). Every peak holder, counter
// and the ring trail live as long as the library; nothing is reset when an entry is selected.
namespace tarvelo::animations {

struct PulseFamilyState {
  double brumboPeak = 0.0;
  std::uint32_t brumboFrame = 0;
  double quirlPeak = 0.0;
  std::uint32_t quirlFrame = 0;
  std::int32_t quirlStyle = 0;  // 0 shaded discs, 1 rim discs; a beat toggles it
  double zephiPeak = 0.0;
  std::uint32_t zephiFrame = 0;
  std::int32_t ringRadius[8] = {};  // Zephi's current radius first, then the last seven
  std::uint32_t ringColour[8] = {};
};
PulseFamilyState& PulseState();

// min(trunc(0.4 W), trunc(8/15 H)) in the fixed point the family uses: 256 at 640 x 480.
std::int32_t PulseSize(std::int32_t width, std::int32_t height);

// trunc(sqrt(i) * 1024) for any i >= 0: the square-root table below its 8192 entries, the
// same rule beyond (large rings form indices past the table).
std::int32_t RingSqrt(std::uint32_t i);

// Blends an anti-aliased ring of radius r (>= 0) with a triangular profile onto the buffer:
// weight 256 on the radius, falling linearly to 0 at 2t pixels (t >= 1) from it. Unclipped:
// the square of half-side r + 2t around the centre must lie in the buffer.
void DrawRing(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
              std::int32_t r, std::int32_t t, std::uint32_t colour);

}  // namespace tarvelo::animations
