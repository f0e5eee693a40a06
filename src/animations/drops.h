#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Scanner, the particle drops and Taeguk: small additive sparks and a tinting disc. The state
// lives as long as the library and is not reset by firstFrame; the three drop animations share
// their drops, so switching between them keeps the drops in flight and only changes colour.
namespace tarvelo::animations {

inline constexpr int kDropSlots = 8000;

struct DropSlot {
  std::int16_t x, y;  // y == 0: the slot is free
};

struct DropFamilyState {
  std::int32_t scanPosition = 0;  // Scanner: column of the scan line
  std::int32_t scanFrame = 0;     // Scanner: frame counter for the colour drift
  std::int32_t dropFrame = 0;     // drops: frame counter for the emitter's path
  DropSlot drops[kDropSlots] = {};
  double taegukLevel = 0.0;       // Taeguk: level envelope
  std::int32_t taegukSpin = 0;    // Taeguk: spin speed in Angle16 units per frame
  std::uint16_t taegukAngle = 0;  // Taeguk: Angle16
};
DropFamilyState& DropState();

void ScannerDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                 const std::uint8_t* spectrum, std::int32_t level);
// mode 0 gold, 1 fire, 2 slowly changing colour.
void DropsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
               std::int32_t level, int mode);
void TaegukDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                std::int32_t level, std::int32_t beat);

}  // namespace tarvelo::animations
