// Plasma discs over the effect's picture: Plasma (one opaque disc swelling with the level),
// Plasma2 (the same disc adding itself to a darkened picture) and Plasma3 (four discs around
// the centre sized by four bands of the spectrum). They rebuild the shared tables every frame
// after the effect has run, so a plasma effect that rebuilds them only on beats reads the
// animation's tables on the next frame.
#include "animations/plasma_discs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/in_buffer.h"
#include "draw/vector3d.h"

namespace tarvelo::animations {
namespace {

inline std::uint32_t AddHalf(std::uint32_t colour, std::uint32_t old) {
  const std::uint32_t r = std::min(((colour >> 16) & 0xFFu) + (((old >> 16) & 0xFFu) >> 1), 255u);
  const std::uint32_t g = std::min(((colour >> 8) & 0xFFu) + (((old >> 8) & 0xFFu) >> 1), 255u);
  const std::uint32_t b = std::min((colour & 0xFFu) + ((old & 0xFFu) >> 1), 255u);
  return (r << 16) | (g << 8) | b;
}

template <DiscBlend kBlend>
void DiscSpan(std::uint32_t* row, std::int32_t from, std::int32_t to, std::uint8_t xp,
              std::int32_t dx, unsigned base) {
  const std::uint8_t* wave = PlasmaWave();
  const std::uint32_t* palette = PlasmaPalette();
  for (std::int32_t x = from; x <= to; ++x, xp = std::uint8_t(xp + dx)) {
    const std::uint32_t c = palette[(wave[xp] + base) & 0xFFu];
    if constexpr (kBlend == DiscBlend::kOpaque) {
      row[x] = c;
    } else if constexpr (kBlend == DiscBlend::kAddHalf) {
      row[x] = AddHalf(c, row[x]);
    } else {
      row[x] = ((c >> 1) & 0x7F7F7Fu) + ((row[x] >> 1) & 0x7F7F7Fu);
    }
  }
}

// Radius of the single disc: 1 at silence, about a quarter of the smaller side at full level.
std::int32_t DiscRadius(std::int32_t hw, std::int32_t hh, double level) {
  const std::int32_t m = hw > hh ? hh : hw;
  return (m / 2 - 1) * std::int32_t(level) / 255 + 1;
}

}  // namespace

PlasmaDiscState& PlasmaDiscs() {
  static PlasmaDiscState state;
  return state;
}

void PaintPlasmaDisc(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                     PhaseWalker& walker, std::int32_t dx, std::int32_t dy, std::int32_t r,
                     DiscBlend blend) {
  const std::int32_t ox = clip.left + dx, oy = clip.top + dy;  // centre from the origin
  const std::int64_t r2 = std::int64_t(r) * r;
  for (std::int32_t v = -r; v < r; ++v, walker.NextRow()) {
    const std::int32_t y = oy + v;
    if (y < kBufferBounds.top || y >= kBufferBounds.bottom) continue;
    // The widest u with u^2 + v^2 < r^2; the square's columns run from -r to r - 1.
    const std::int64_t room = r2 - std::int64_t(v) * v;
    if (room <= 0) continue;
    std::int32_t u = std::int32_t(std::sqrt(double(room)));
    while (std::int64_t(u) * u >= room) --u;
    while (std::int64_t(u + 1) * (u + 1) < room) ++u;
    const std::int32_t uLo = -u, uHi = std::min(u, r - 1);
    const std::int32_t from = std::max(ox + uLo, kBufferBounds.left);
    const std::int32_t to = std::min(ox + uHi, kBufferBounds.right - 1);
    if (from > to) continue;
    // Column phase of the square's first column plus one step per column up to `from`.
    const std::uint8_t xp =
        std::uint8_t(walker.x + std::uint32_t(walker.dx) * std::uint32_t(from - (ox - r)));
    std::uint32_t* row = destination + std::ptrdiff_t(y) * pitch;
    const unsigned base = walker.RowBase(PlasmaWave());
    switch (blend) {
      case DiscBlend::kOpaque:
        DiscSpan<DiscBlend::kOpaque>(row, from, to, xp, walker.dx, base);
        break;
      case DiscBlend::kAddHalf:
        DiscSpan<DiscBlend::kAddHalf>(row, from, to, xp, walker.dx, base);
        break;
      case DiscBlend::kAverage:
        DiscSpan<DiscBlend::kAverage>(row, from, to, xp, walker.dx, base);
        break;
    }
  }
}

void PlasmaDiscDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                    std::int32_t level, std::int32_t beat, std::int32_t firstFrame) {
  PlasmaDisc& st = PlasmaDiscs().plasma;
  const std::int32_t hw = (clip.right - clip.left) / 2, hh = (clip.bottom - clip.top) / 2;
  st.k = AddWrap(st.k, level / 64);
  BuildDiscPalette();
  BuildMovingWave(st.k);
  if (beat || firstFrame) st.walker.SetUp();
  if (level >= st.level) {
    st.level = level;
  } else {
    st.level *= 0.95;
  }
  st.walker.BeginFrame();
  PaintPlasmaDisc(destination, pitch, clip, st.walker, hw, hh, DiscRadius(hw, hh, st.level),
                  DiscBlend::kOpaque);
  st.walker.EndFrame();
}

void PlasmaFourDiscsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                         std::int32_t level, std::int32_t beat, std::int32_t firstFrame,
                         const std::uint8_t* spectrum) {
  PlasmaDiscState& all = PlasmaDiscs();
  PlasmaDisc& st = all.plasma3;
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  const std::int32_t hw = w / 2, hh = h / 2;
  st.k = AddWrap(st.k, level / 64);
  BuildDiscPalette();
  BuildMovingWave(st.k);
  if (beat || firstFrame) st.walker.SetUp();
  const std::int32_t q = ((w + h) * 256) / 1120;
  static constexpr std::int32_t kWeight[4] = {1, 2, 4, 5};
  std::int32_t r[4];
  for (int k = 0; k < 4; ++k) {
    std::int32_t sum = 0;
    for (int i = 0; i < 32; ++i) sum += spectrum[32 * k + i];
    const std::int32_t v = (kWeight[k] * sum * q) >> 12;
    double& e = all.band[k];
    if (v >= e) {
      e = v;
    } else {
      e *= 0.92;
    }
    r[k] = std::int32_t(std::min(double(hh / 2 - 1), e + 1));
  }
  // Bass above the centre, low mids below, high mids to the left, treble to the right; the
  // walker runs on from disc to disc.
  st.walker.BeginFrame();
  PaintPlasmaDisc(destination, pitch, clip, st.walker, hw, hh - r[0], r[0], DiscBlend::kOpaque);
  PaintPlasmaDisc(destination, pitch, clip, st.walker, hw, hh + r[1], r[1], DiscBlend::kOpaque);
  PaintPlasmaDisc(destination, pitch, clip, st.walker, hw - r[2], hh, r[2], DiscBlend::kAverage);
  PaintPlasmaDisc(destination, pitch, clip, st.walker, hw + r[3], hh, r[3], DiscBlend::kAverage);
  st.walker.EndFrame();
}

void Plasma(RenderContext* ctx) {
  PlasmaDiscDraw(ctx->destination, ctx->pitch, ctx->clip, std::int32_t(ctx->soundLevel), ctx->beat,
                 ctx->firstFrame);
}

void Plasma2(RenderContext* ctx) {
  PlasmaDisc& st = PlasmaDiscs().plasma2;
  const ClipRect& clip = ctx->clip;
  const std::int32_t hw = (clip.right - clip.left) / 2, hh = (clip.bottom - clip.top) / 2;
  const std::int32_t level = std::int32_t(ctx->soundLevel);
  st.k = AddWrap(st.k, std::int32_t(ctx->soundLevel * 0.015625));
  // The moving palette with the green phase turning faster than the effects' one.
  BuildMovingPalette(st.k, 0.063);
  BuildMovingWave(st.k);
  if (ctx->beat || ctx->firstFrame) st.walker.SetUp();
  if (ctx->soundLevel < st.level) {
    st.level *= 0.95;
  } else {
    st.level = level;
  }
  st.walker.BeginFrame();
  PaintPlasmaDisc(ctx->destination, ctx->pitch, clip, st.walker, hw, hh,
                  DiscRadius(hw, hh, st.level), DiscBlend::kAddHalf);
  st.walker.EndFrame();
}

void Plasma3(RenderContext* ctx) {
  PlasmaFourDiscsDraw(ctx->destination, ctx->pitch, ctx->clip, std::int32_t(ctx->soundLevel),
                      ctx->beat, ctx->firstFrame, ctx->spectrum);
}

}  // namespace tarvelo::animations
