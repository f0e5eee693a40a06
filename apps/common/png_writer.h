#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvelo {

// Writes width x height pixels of 0x00RRGGBB, rows `pitch` pixels apart, as an 8-bit RGB
// PNG to an open stream. The bytes depend only on the pixels (no time stamp, fixed
// compression settings), so the same picture always gives the same file. On failure returns
// false and says why in one line; the stream is left open either way.
bool WritePng(std::FILE* out, const std::uint32_t* pixels, int width, int height, int pitch,
              std::string* error);

}  // namespace tarvelo
