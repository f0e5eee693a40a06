// Scanner, particle drops and Taeguk.
#include "animations/drops.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/in_buffer.h"
#include "draw/random_batch.h"
#include "draw/saturated_add.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

std::int32_t Level(const RenderContext* ctx) {
  return std::int32_t(ctx->soundLevel);
}

}  // namespace

DropFamilyState& DropState() {
  static DropFamilyState state;
  return state;
}

void ScannerDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                 const std::uint8_t* spectrum, std::int32_t level) {
  DropFamilyState& st = DropState();
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  const std::int32_t step = level / 8 + 1;
  st.scanPosition += step;
  st.scanFrame = AddWrap(st.scanFrame, 1);
  if (st.scanPosition > w - step - 1) st.scanPosition = 0;
  const double n = st.scanFrame;
  const std::int32_t fB = std::int32_t((math::Sin(0.03273 * n) + 1) * 10);
  const std::int32_t fG = std::int32_t(10 - math::Cos(0.042151 * n) * 10);
  const std::int32_t fR = std::int32_t((math::Cos(0.02993 * n) + 1) * 10);
  if (h - 2 < 3) return;
  const std::int32_t p = st.scanPosition;
  LocalRandom rng;
  std::int32_t k = h / 4 + 1;
  for (std::int32_t y = 2; y < h - 2; y += 4, --k) {
    const std::int32_t band = spectrum[k];
    const std::int32_t a = band * k;
    const std::uint32_t colour = std::uint32_t(std::min(a * fR, 255)) << 16 |
                                 std::uint32_t(std::min(a * fG, 255)) << 8 |
                                 std::uint32_t(std::min(a * fB, 255));
    const std::int32_t sparks = 2 * band + 1;
    for (std::int32_t i = 0; i < sparks; ++i) {
      std::int32_t x = p + rng.RangeAvg<5>(-4 * step, step);
      if (x < 0) x = 0;
      if (x > w - 2) x = w - 1;
      std::int32_t yy = y + rng.RangeAvg<5>(-8, 8);
      if (yy < 0) yy = 0;
      if (yy > h - 2) yy = h - 1;
      std::uint32_t* row = destination + std::ptrdiff_t(clip.top + yy) * pitch;
      // The mirror is taken inside the picture: column x from the left edge pairs with
      // column x from the right edge, so the last column is reachable and the column just
      // past the picture is never written.
      row[clip.left + x] = AddSaturated(row[clip.left + x], colour);
      row[clip.right - 1 - x] = AddSaturated(row[clip.right - 1 - x], colour);
    }
  }
}

void DropsDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
               std::int32_t level, int mode) {
  DropFamilyState& st = DropState();
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  st.dropFrame = AddWrap(st.dropFrame, 1);
  const double m = st.dropFrame;
  const std::int32_t ex = std::int32_t(math::Cos(0.036 * m) * (w / 2) + clip.left + w / 2);
  const std::int32_t ey =
      std::int32_t(math::Sin(0.025 * m) * ((h / 2) / 2) + clip.top + (h / 2) / 2);
  std::uint32_t colour;
  if (mode == 0) {
    colour = 0x3C2408;  // gold (60, 36, 8)
  } else if (mode == 1) {
    colour = 0x5A1808;  // fire (90, 24, 8)
  } else {
    colour = std::uint32_t((math::Cos(0.016 * m) + 1) * 64) << 16 |
             std::uint32_t((math::Cos(0.011 * m) + 1) * 64) << 8 |
             std::uint32_t((math::Cos(0.007 * m) + 1) * 64);
  }

  // Spawn into free slots in table order; the quota counts the free slots seen, so one slot
  // fewer than the quota is filled.
  const std::int32_t quota = (level * (((w + h) * 256) / 1120)) >> 9;
  LocalRandom rng;
  std::int32_t seen = 0;
  for (DropSlot& d : st.drops) {
    if (d.y != 0) continue;
    if (++seen >= quota) break;
    d.x = std::int16_t(rng.RangeAvg<4>(ex - 16, ex + 16));
    d.y = std::int16_t(rng.RangeAvg<4>(ey - 16, ey + 16));
  }

  // Move and draw. A drop is drawn only while its whole stamp (arms of 3) lies at least one
  // pixel inside the picture, so the stamps need no clipping.
  for (DropSlot& d : st.drops) {
    const std::int32_t x = d.x, y = d.y;
    if (!(clip.top + 4 < y && y < clip.bottom - 4 && clip.left + 4 < x && x < clip.right - 4)) {
      d.y = 0;
      continue;
    }
    std::uint32_t* c = destination + std::ptrdiff_t(y) * pitch + x;
    const std::uint32_t v = AddSaturated(*c, colour);
    for (std::int32_t k = -3; k <= 3; ++k) {
      c[std::ptrdiff_t(k) * pitch] = v;
      c[k] = v;
    }
    d.x = std::int16_t(x + rng.Draw() % 9 - 4);
    d.y = std::int16_t(y + rng.Draw() % 4);
  }
}

void TaegukDraw(std::uint32_t* destination, std::int32_t pitch, const ClipRect& clip,
                std::int32_t level, std::int32_t beat) {
  DropFamilyState& st = DropState();
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  const std::int32_t cx = clip.left + w / 2, cy = clip.top + h / 2;
  const std::int32_t q = ((w + h) * 256) / 1120;
  if (level >= st.taegukLevel) {
    st.taegukLevel = level;
  } else {
    st.taegukLevel *= 0.92;
  }
  const std::int32_t R = (((std::int32_t(st.taegukLevel) / 3) * q) >> 8) + 1;
  const std::int32_t D = 2 * R;
  // The spin only ever grows by beats and shrinks by eighths; the product is taken wide so a
  // long run of beats cannot overflow it.
  st.taegukSpin =
      beat ? AddWrap(st.taegukSpin, 10000) : std::int32_t(std::int64_t(st.taegukSpin) * 7 / 8);
  st.taegukAngle = std::uint16_t(st.taegukAngle - std::uint32_t(st.taegukSpin));
  const std::int32_t Co = gTables.cosine[st.taegukAngle >> 3];
  const std::int32_t Sn = gTables.sine[st.taegukAngle >> 3];
  const std::int32_t cR = (Co * R) >> 15, sR = (Sn * R) >> 15;
  const std::int32_t R2 = R * R, D2 = D * D;
  // In flat, wide pictures the disc can reach past the top and bottom of the raster: rows
  // outside it are skipped (columns always fit, the disc being at most half the height).
  const std::int32_t yLo = std::max(-D, kBufferBounds.top - cy);
  const std::int32_t yHi = std::min(D, kBufferBounds.bottom - 1 - cy);
  const std::int32_t xLo = std::max(-D, kBufferBounds.left - cx);
  const std::int32_t xHi = std::min(D, kBufferBounds.right - 1 - cx);
  for (std::int32_t y = yLo; y <= yHi; ++y) {
    std::uint32_t* row = destination + std::ptrdiff_t(cy + y) * pitch + cx;
    for (std::int32_t x = xLo; x <= xHi; ++x) {
      if (x * x + y * y >= D2) continue;
      const std::int32_t ax = x + cR, ay = y + sR, bx = x - cR, by = y - sR;
      bool blue;
      if (y * Co >= x * Sn && ax * ax + ay * ay >= R2) {
        blue = true;
      } else {
        blue = bx * bx + by * by <= R2;
      }
      const std::uint32_t half = (row[x] >> 1) & 0x7F7F7Fu;
      row[x] = half + (blue ? 0x00007Fu : 0x7F0000u);
    }
  }
}

void Scanner(RenderContext* ctx) {
  ScannerDraw(ctx->destination, ctx->pitch, ctx->clip, ctx->spectrum, Level(ctx));
}
void Gold_Particle_Drop(RenderContext* ctx) {
  DropsDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), 0);
}
void Fire_Particle_Drop(RenderContext* ctx) {
  DropsDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), 1);
}
void Color_Particle_Drop(RenderContext* ctx) {
  DropsDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), 2);
}
void Taeguk(RenderContext* ctx) {
  TaegukDraw(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat);
}

}  // namespace tarvelo::animations
