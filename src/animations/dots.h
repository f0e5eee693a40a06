#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// State and helpers of the dot families (Dot, Dot2, Dot3 and the spectrum dot ring). The
// state lives as long as the library and is never reset by firstFrame, so an animation
// resumes where it left off when it is selected again.
namespace tarvelo::animations {

struct DotFamilyState {
  std::int32_t dotPhase = 0;   // Dot: grows by level / 16 per frame
  std::int32_t dot2Phase = 0;  // Dot2: likewise
  std::int32_t dot3Counter = 0;
  float rosetteX = 1.0f, rosetteY = 1.0f, rosetteZ = 1.0f;  // Dot3's tumbling vector
};
DotFamilyState& DotState();

inline constexpr int kRingBins = 128;
struct SpectrumDotState {
  float current[kRingBins] = {};  // this frame's magnitudes
  float held[kRingBins] = {};     // peak-held magnitudes, shared by all four modes
  float phase = 0.0f;             // ring turn in radians, 0 .. 6.283184
};
SpectrumDotState& SpectrumDotRing();

// Adds the colour with saturation to the nine pixels of a plus sign with arms of 2. No
// clipping.
void AddPlusSaturated(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                      std::uint32_t colour);
// The same plus sign with every pixel outside the clip rectangle left out.
void AddPlusSaturatedClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                             std::int32_t x, std::int32_t y, std::uint32_t colour);

// Additive cross with arms of r (>= 1) fading linearly from the full colour at the centre;
// drawn only when the centre lies in [left, right - 1) x [top, bottom - 1).
void AddFadingCross(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip, std::int32_t x,
                    std::int32_t y, std::int32_t r, std::int32_t red, std::int32_t green,
                    std::int32_t blue);

// One dot of the spectrum ring: where it goes, how big it is and its colour.
struct RingDot {
  std::int32_t x, y;
  float size;
  std::uint32_t colour;
};
// Dot i of the ring in mode 0..3 for this frame: reads the spectrum (channel 0), updates the
// dot's peak hold and uses the current ring phase.
RingDot NextRingDot(int mode, int i, const std::uint8_t* spectrum, const ClipRect& clip);

}  // namespace tarvelo::animations
