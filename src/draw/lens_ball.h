#pragma once
#include <cstdint>

namespace tarvelo {

// The glass ball of DrawLensBall, pixel for pixel, walked as one span of the circle per row:
// both passes visit only the pixels inside the circle, the colours are mixed several pixels
// at a time, and the second pass copies each span whole. Same arguments and the same needs
// of `temporary` (diameter² pixels, apart from the ball's square).
void DrawLensBallSpans(std::uint32_t* buffer, std::uint32_t* temporary, std::int32_t pitch,
                       std::int32_t cx, std::int32_t cy, std::int32_t diameter,
                       const std::uint32_t* sprite, std::int32_t spriteSize, std::uint32_t colour,
                       std::int32_t clipW, std::int32_t clipH);

// The metal ball of DrawTexturedBall, pixel for pixel, walked the same way: one span of the
// circle per row, the tinted colours made several pixels at a time.
void DrawTexturedBallSpans(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx,
                           std::int32_t cy, std::int32_t diameter, const std::uint32_t* sprite,
                           std::int32_t spriteSize, std::uint32_t colour, std::int32_t clipW,
                           std::int32_t clipH);

}  // namespace tarvelo
