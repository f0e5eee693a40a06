// The plain spectrum: one glowing horizontal bar per scan row, centred on the middle column,
// low frequencies at the bottom. A bar's width follows its bin; its light fades from a
// near-white core to the colour of the widest ramp at its ends.
#include "animations/basic_spectrum.h"

#include <algorithm>
#include <cstdlib>

#include "animations/animations.h"

namespace tarvelo::animations {
namespace {

// Which ramp goes to red, green and blue (0 = a, 1 = b, 2 = c) for each colour step.
constexpr int kRampOrder[6][3] = {{1, 2, 0}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1}, {0, 1, 2}, {0, 2, 1}};

std::uint32_t AddChannel(std::uint32_t pixel, int shift, std::int32_t amount) {
  const std::uint32_t c =
      std::min<std::uint32_t>(((pixel >> shift) & 255) + std::uint32_t(amount), 255);
  return (pixel & ~(255u << shift)) | (c << shift);
}

}  // namespace

BasicSpectrumState& BasicSpectrumShared() {
  static BasicSpectrumState state;
  return state;
}

void Basic_Spectrum(RenderContext* ctx) {
  BasicSpectrumState& s = BasicSpectrumShared();
  if (ctx->beat == 1 && ++s.colourStep == 6) s.colourStep = 0;
  const ClipRect& clip = ctx->clip;
  const std::int32_t W = clip.right - clip.left, H = clip.bottom - clip.top;
  if (H < 2) return;
  const std::int32_t amplitude = (W * 128) / 640;
  const std::int32_t cx = clip.left + (W >> 1);
  const int* order = kRampOrder[s.colourStep];
  for (std::int32_t i = 0; i < H; ++i) {
    const std::int32_t bin = 255 - (255 * i) / (H - 1);
    const std::int32_t value = ctx->spectrum[bin];
    const std::int32_t weight = std::min(6 * (H - i) + 122, 1024);
    const std::int32_t hw = (value * weight * amplitude) >> 15;
    const std::int32_t q = 65536 / (hw + 1);
    const std::int32_t first = std::max(cx - hw, clip.left);
    const std::int32_t end = std::min(cx + hw, clip.right);
    if (first >= end) continue;
    std::uint32_t* row = ctx->destination + std::ptrdiff_t(clip.top + i) * ctx->pitch;
    // (x - cx) * q * 255 stays below 2^24 in size; stepping it by q * 255 per pixel gives
    // the same values as the product.
    const std::int32_t stride = q * 255;
    std::int32_t along = (first - cx) * stride;
    for (std::int32_t x = first; x < end; ++x, along += stride) {
      const std::int32_t e = std::abs(along >> 16);
      const std::int32_t ramp[3] = {std::max(0, 255 - 2 * e), std::max(0, 255 - e),
                                    std::max(0, 255 - 4 * e)};
      std::uint32_t p = row[x];
      p = AddChannel(p, 16, ramp[order[0]]);
      p = AddChannel(p, 8, ramp[order[1]]);
      p = AddChannel(p, 0, ramp[order[2]]);
      row[x] = p;
    }
  }
}

}  // namespace tarvelo::animations
