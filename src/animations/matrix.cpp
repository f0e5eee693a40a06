// Matrix: green digits 0 and 1 rain down the picture in 40 columns. A loud spectrum bin
// starts a digit at the top of its column, and every frame the whole rain moves down one
// row. The digits are rendered once, when the animation is selected, into a sheet of random
// glyphs; each frame copies the visible ones from random cells of that sheet.
#include "animations/matrix.h"

#include <cstddef>
#include <cstring>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "pipeline/random.h"

namespace tarvelo::animations {

MatrixState& MatrixRain() {
  static MatrixState state;
  return state;
}

void BlitKeyed(std::uint32_t* destination, const std::uint32_t* source, std::int32_t x,
               std::int32_t y, const ClipRect& sourceRect, std::int32_t destinationPitch,
               std::int32_t sourcePitch, std::uint32_t key) {
  const std::int32_t w = sourceRect.right - sourceRect.left;
  const std::int32_t h = sourceRect.bottom - sourceRect.top;
  for (std::int32_t row = 0; row < h; ++row) {
    const std::uint32_t* from =
        source + std::ptrdiff_t(sourceRect.top + row) * sourcePitch + sourceRect.left;
    std::uint32_t* to = destination + std::ptrdiff_t(y + row) * destinationPitch + x;
    for (std::int32_t col = 0; col < w; ++col)
      if (from[col] != key) to[col] = from[col];
  }
}

void Matrix(RenderContext* ctx) {
  // Reseeding every frame makes every draw within one second repeat from frame to frame.
  ReseedFromCalendar();
  const std::int32_t width = ctx->clip.right - ctx->clip.left;
  const std::int32_t height = ctx->clip.bottom - ctx->clip.top;
  const std::int32_t cellW = width / kMatrixColumns, cellH = height / kMatrixRows;

  if (ctx->firstFrame == 1) {
    ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
    if (ctx->workBuffer[0] != nullptr) {
      ctx->clearBuffer(ctx->workBuffer[0]);
      const std::int32_t fontSize = ((width + height) * 256 / 1120) / 18;
      for (std::int32_t r = 0; r < kMatrixRows; ++r)
        for (std::int32_t c = 0; c < kMatrixColumns; ++c) {
          const char digit[2] = {char('0' + RandomDraw() % 2), '\0'};
          DrawFontText(ctx->workBuffer[0], ctx->clip, ctx->pitch, digit, 0x00FF00u, c * cellW,
                       r * cellH, fontSize, nullptr);
        }
    }
  }
  std::uint32_t* sheet = ctx->workBuffer[0];
  if (sheet != nullptr) ctx->keepBuffer(ctx->workSlot[0]);

  // The rain moves down one row; the bottom row drops out.
  MatrixState& s = MatrixRain();
  std::memmove(&s.rain[1][0], &s.rain[0][0], sizeof(s.rain[0]) * (kMatrixRows - 1));
  for (int c = 0; c < kMatrixColumns; ++c)
    s.rain[0][c] = ctx->spectrum[10 + 2 * c] > 30 ? std::int16_t(RandomDraw() % 1200) : 0;

  // Without a sheet (the pool had no buffer) the rain still falls but nothing is drawn.
  if (sheet == nullptr) return;
  for (int r = 0; r < kMatrixRows; ++r)
    for (int c = 0; c < kMatrixColumns; ++c) {
      const std::int32_t v = s.rain[r][c];
      if (v == 0) continue;
      const std::int32_t x = std::int32_t(double(c) * double(width) * 0.025);
      const std::int32_t y = std::int32_t(double(r) * double(height) * 0.03333333333333333);
      const std::int32_t sx = cellW * (v % kMatrixColumns), sy = cellH * (v / kMatrixColumns);
      BlitKeyed(ctx->destination, sheet, x, y, ClipRect{sx, sy, sx + cellW, sy + cellH}, ctx->pitch,
                ctx->pitch, 0u);
    }
}

}  // namespace tarvelo::animations
