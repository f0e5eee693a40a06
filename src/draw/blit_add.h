#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Additive blits of light sprites: every channel is added with saturation at 255, so
// overlapping sprites burn to white while the three channels never carry into each other.
namespace tarvelo {

// Per channel min(a + b, 255) on whole 0x00RRGGBB words: the low seven bits of each
// channel are summed apart from the top bit, then channels that carried out of their top bit
// are filled with ones.
inline std::uint32_t AddSaturated(std::uint32_t a, std::uint32_t b) {
  a &= 0xFFFFFFu;
  b &= 0xFFFFFFu;
  const std::uint32_t low = (a & 0x7F7F7Fu) + (b & 0x7F7F7Fu);
  const std::uint32_t top = (a ^ b) & 0x808080u;
  const std::uint32_t carry = ((a & b) | (low & top)) & 0x808080u;
  return (low ^ top) | ((carry >> 7) * 0xFFu);
}

// Adds the source rectangle of the sprite onto the destination with its top-left pixel at
// (x, y). No clipping: the caller keeps the rectangle inside the destination.
void BlitAdd(std::uint32_t* destination, const std::uint32_t* sprite, std::int32_t x,
             std::int32_t y, const ClipRect& source, std::int32_t destinationPitch,
             std::int32_t spritePitch);
// The same blit one pixel at a time, the reference the vector path is held to.
void BlitAddPlain(std::uint32_t* destination, const std::uint32_t* sprite, std::int32_t x,
                  std::int32_t y, const ClipRect& source, std::int32_t destinationPitch,
                  std::int32_t spritePitch);

}  // namespace tarvelo
