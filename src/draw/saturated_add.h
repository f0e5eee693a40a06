#pragma once
#include <cstdint>

namespace tarvelo {

// Per channel min(a + b, 255) on whole 0x00RRGGBB words, the top byte of either word
// ignored: the low seven bits of each channel are summed apart from the top bit, so no carry
// crosses into the neighbour channel, then channels that carried out of their top bit are
// filled with ones.
inline std::uint32_t AddSaturated(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t low = (a & 0x7F7F7Fu) + (b & 0x7F7F7Fu);
  const std::uint32_t top = (a ^ b) & 0x808080u;
  const std::uint32_t carry = ((a & b) | (low & top)) & 0x808080u;
  return (low ^ top) | ((carry >> 7) * 0xFFu);
}

}  // namespace tarvelo
