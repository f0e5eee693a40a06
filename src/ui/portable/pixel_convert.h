#pragma once
#include <cstdint>

namespace tarvelo {

// How a 0x00RRGGBB picture goes into a full-screen surface of the display's format.
enum class SurfaceFormat { kNone, kRgb32, kRgb555, kRgb565 };
SurfaceFormat ChooseSurfaceFormat(std::uint32_t bitsPerPixel, std::uint32_t greenMask);

inline std::uint16_t ToRgb555(std::uint32_t p) {
  return std::uint16_t((((p >> 16) & 0xFF) >> 3) << 10 | (((p >> 8) & 0xFF) >> 3) << 5 |
                       ((p & 0xFF) >> 3));
}
inline std::uint16_t ToRgb565(std::uint32_t p) {
  return std::uint16_t((((p >> 16) & 0xFF) >> 3) << 11 | (((p >> 8) & 0xFF) >> 2) << 5 |
                       ((p & 0xFF) >> 3));
}

// Converts width x height pixels (source row pitch in pixels) into a locked surface (row
// pitch in bytes). kNone copies nothing.
void ConvertPicture(const std::uint32_t* source, int sourcePitch, int width, int height,
                    SurfaceFormat format, void* surface, long surfacePitchBytes);

}  // namespace tarvelo
