#include "draw/translucent_line.h"

#include <cstddef>

#include "draw/line_walk.h"

namespace tarvelo {
namespace {

// Per channel (old * (256 - a) + colour * a) >> 8, a = 0..256.
inline std::uint32_t Blend(std::uint32_t old, std::uint32_t colour, std::uint32_t a) {
  const std::uint32_t keep = 256u - a;
  const std::uint32_t rb = (((old & 0xFF00FFu) * keep + (colour & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((old & 0x00FF00u) * keep + (colour & 0x00FF00u) * a) >> 8) & 0x00FF00u;
  return rb | g;
}

struct Tint {
  std::uint32_t colour;
  std::uint32_t eighth;  // (colour >> 3) per channel
  void Edge(std::uint32_t* p, std::uint32_t weight) const { *p = Blend(*p, colour, weight >> 3); }
  // 7 * 31 + 31 stays below 256, so the channels never carry.
  void Inner(std::uint32_t* p) const { *p = 7u * ((*p >> 3) & 0x1F1F1Fu) + eighth; }
};

inline std::uint32_t* PixelAt(std::uint32_t* buffer, std::int32_t pitch, std::int64_t x,
                              std::int64_t y) {
  return buffer + std::ptrdiff_t(y * pitch + x);
}

}  // namespace

// The smooth line's walk, with an eighth of the colour over seven eighths of the picture.
void DrawLineTranslucent(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                         std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, std::int32_t width) {
  const Tint tint{colour, (colour >> 3) & 0x1F1F1Fu};
  WalkSmoothLine(
      clip, x0, y0, x1, y1, width,
      [&](std::int64_t x, std::int64_t y, std::uint32_t weight) {
        tint.Edge(PixelAt(buffer, pitch, x, y), weight);
      },
      [&](std::int64_t x, std::int64_t y) { tint.Inner(PixelAt(buffer, pitch, x, y)); });
}

}  // namespace tarvelo
