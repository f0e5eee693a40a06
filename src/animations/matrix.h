#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// State and helpers of Matrix: green digits falling down a 40 x 30 grid. The rain grid lives
// as long as the library, so an old rain may still be falling when Matrix is chosen again.
namespace tarvelo::animations {

inline constexpr int kMatrixColumns = 40;
inline constexpr int kMatrixRows = 30;

struct MatrixState {
  // A non-zero value v names glyph-sheet cell (column v % 40, row v / 40); 0 is empty.
  std::int16_t rain[kMatrixRows][kMatrixColumns] = {};
};
MatrixState& MatrixRain();

// Copies every pixel of the source rectangle that differs from `key` to the destination,
// the rectangle's top-left going to (x, y). No clipping.
void BlitKeyed(std::uint32_t* destination, const std::uint32_t* source, std::int32_t x,
               std::int32_t y, const ClipRect& sourceRect, std::int32_t destinationPitch,
               std::int32_t sourcePitch, std::uint32_t key);

}  // namespace tarvelo::animations
