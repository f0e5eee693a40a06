/*
 * Adds the colours of a sprite rectangle onto a destination buffer row by row, through two
 * routines held to the same pixels. With SSE2, BlitAdd works in groups of four and finishes each
 * row with AddSaturated; otherwise it hands the whole job to BlitAddPlain. Neither keeps state
 * between calls.
 */
#include "draw/blit_add.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo {

void BlitAddPlain(std::uint32_t* destination, const std::uint32_t* sprite, std::int32_t x,
                  std::int32_t y, const ClipRect& source, std::int32_t destinationPitch,
                  std::int32_t spritePitch) {
  const std::int32_t w = source.right - source.left;
  for (std::int32_t row = 0; row < source.bottom - source.top; ++row) {
    // The pitch counts pixels, not bytes. Widening before the multiplication keeps the row offset
    // from overflowing 32 bits.
    std::uint32_t* d = destination + std::ptrdiff_t(y + row) * destinationPitch + x;
    const std::uint32_t* s = sprite + std::ptrdiff_t(source.top + row) * spritePitch + source.left;
    for (std::int32_t i = 0; i < w; ++i) d[i] = AddSaturated(d[i], s[i]);
  }
}

// Bytewise saturating adds, four pixels at a time: the pixels' top bytes are zero on both
// sides, so they stay zero, and each colour byte saturates on its own.
void BlitAdd(std::uint32_t* destination, const std::uint32_t* sprite, std::int32_t x,
             std::int32_t y, const ClipRect& source, std::int32_t destinationPitch,
             std::int32_t spritePitch) {
#if defined(__SSE2__)
  const std::int32_t w = source.right - source.left;
  // A row of 10 pixels gives wide = 8: two groups of four, then two single pixels, so no store
  // passes the row's end.
  const std::int32_t wide = w & ~3;
  for (std::int32_t row = 0; row < source.bottom - source.top; ++row) {
    std::uint32_t* d = destination + std::ptrdiff_t(y + row) * destinationPitch + x;
    const std::uint32_t* s = sprite + std::ptrdiff_t(source.top + row) * spritePitch + source.left;
    std::int32_t i = 0;
    for (; i < wide; i += 4) {
      // Unaligned loads, because x and source.left may start a row at any pixel.
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(a, b));
    }
    for (; i < w; ++i) d[i] = AddSaturated(d[i], s[i]);
  }
#else
  BlitAddPlain(destination, sprite, x, y, source, destinationPitch, spritePitch);
#endif
}

}  // namespace tarvelo
