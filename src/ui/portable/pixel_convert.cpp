/*
 * Picks the pixel format that matches a display's depth and green mask, then copies a picture into
 * a surface of that format row by row, packing pixels to 16 bits where needed.
 */
#include "ui/portable/pixel_convert.h"

#include <cstring>

namespace tarvelo {

// Both 16-bit layouts report the same depth, so the green mask decides: 0x03E0 has five bits set,
// 0x07E0 six.
SurfaceFormat ChooseSurfaceFormat(std::uint32_t bits, std::uint32_t greenMask) {
  if (bits == 32) return SurfaceFormat::kRgb32;
  if (bits == 16 && greenMask == 0x03E0) return SurfaceFormat::kRgb555;
  if (bits == 16 && greenMask == 0x07E0) return SurfaceFormat::kRgb565;
  return SurfaceFormat::kNone;
}

void ConvertPicture(const std::uint32_t* src, int srcPitch, int width, int height,
                    SurfaceFormat format, void* surface, long pitchBytes) {
  auto* rowBytes = static_cast<unsigned char*>(surface);
  // The source pitch counts pixels and the surface pitch bytes, so each pointer steps in its own
  // unit.
  for (int y = 0; y < height; ++y, src += srcPitch, rowBytes += pitchBytes) {
    switch (format) {
      case SurfaceFormat::kRgb32:
        std::memcpy(rowBytes, src, std::size_t(width) * 4);
        break;
      case SurfaceFormat::kRgb555: {
        auto* d = reinterpret_cast<std::uint16_t*>(rowBytes);
        for (int x = 0; x < width; ++x) d[x] = ToRgb555(src[x]);
        break;
      }
      case SurfaceFormat::kRgb565: {
        auto* d = reinterpret_cast<std::uint16_t*>(rowBytes);
        for (int x = 0; x < width; ++x) d[x] = ToRgb565(src[x]);
        break;
      }
      case SurfaceFormat::kNone:
        return;
    }
  }
}

}  // namespace tarvelo
