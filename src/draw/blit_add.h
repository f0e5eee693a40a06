#pragma once
#include <cstdint>

#include "draw/saturated_add.h"
#include "pipeline/render_context.h"

// Additive blits of light sprites: every channel is added with saturation at 255, so
// overlapping sprites burn to white while the three channels never carry into each other.
namespace tarvelo {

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
