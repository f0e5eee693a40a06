// Colour lights and beat stars: additive light sprites placed on the picture. Six lights
// wander around the centre, each sized by its band of the spectrum and tinted by the
// loudness; a beat pushes the whole group along its paths. The beat stars scatter flares
// over the picture on each beat and draw nothing in between.
#include "animations/colour_lights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "animations/animations.h"
#include "draw/light_rows.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

std::uint32_t Rgb(std::int32_t r, std::int32_t g, std::int32_t b) {
  return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Both forms of the cross glow. The light is DrawGlow's; rows cy + a and cy - a and columns
// cx + b and cx - b are lit separately, so the centre row (a = 0) and column (b = 0) are
// lit twice. Saturating adds of non-negative amounts give the same result in any order, so
// each row is added whole and the centre column once more.
void GlowCross(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
               std::int32_t cy, std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  r = std::min(r, clip ? 256 : 362);
  if (r < 1) return;
  const std::uint32_t k = (1u << 20) / std::uint32_t(r * r);
  const std::uint32_t level = std::uint32_t(intensity);
  // (r - |dx|)^2 * k for dx = -(r - 1) .. r - 1, centred at r - 1.
  std::uint32_t column[2 * 362];
  for (std::int32_t dx = -(r - 1); dx < r; ++dx)
    column[dx + r - 1] = std::uint32_t((r - std::abs(dx)) * (r - std::abs(dx))) * k;
  for (std::int32_t a = 0; a < r; ++a) {
    const std::int32_t w = gTables.sqrt[(r * r - a * a) >> 4] / 256;
    if (w < 1) continue;
    const std::uint32_t rowF = (std::uint32_t((r - a) * (r - a)) * k * level) >> 18;
    std::int32_t lo = -(w - 1), hi = w - 1;
    if (clip) {
      lo = std::max(lo, clip->left + 1 - cx);
      hi = std::min(hi, clip->right - 1 - cx);
    }
    const std::int32_t n = hi - lo + 1;
    if (n <= 0) continue;
    const std::uint32_t* profile = column + (lo + r - 1);
    const bool centreIn = lo <= 0 && 0 <= hi;
    const std::int32_t rows[2] = {cy + a, cy - a};
    for (const std::int32_t y : rows) {
      if (clip && (y <= clip->top || y >= clip->bottom)) continue;
      std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch + cx;
      AddLightRowProduct(row + lo, profile, rowF, 20, n, colour, 8);
      if (centreIn) AddLightRowProduct(row, column + (r - 1), rowF, 20, 1, colour, 8);
    }
  }
}

// Both forms of the ring light. Only the pixels of the annulus ri^2 <= d^2 <= r^2 are
// visited: each row's inner and outer bounds come from exact square roots, and the
// distance d = floor(sqrt(dx^2 + dy^2)) is stepped along the row, so no table limits the
// radius.
void Ring(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
          std::int32_t cy, std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  r = std::min(r, clip ? 256 : kMaxLightRow / 2);
  if (r < 1) return;
  const std::int32_t ri = std::max(r / 2, r - 16);
  const std::int32_t m = (ri + r) / 2, hw = r - m;
  const std::uint32_t k = std::uint32_t(65536 / hw);
  const std::uint32_t level = std::uint32_t(intensity);
  const std::uint32_t r2 = std::uint32_t(r * r), ri2 = std::uint32_t(ri * ri);
  std::uint32_t light[kMaxLightRow / 2 + 1];  // by |dx|
  std::uint32_t v[kMaxLightRow];
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t y = cy + dy;
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::uint32_t q = std::uint32_t(dy * dy);
    const std::int32_t outer = std::int32_t(IntSqrt(r2 - q));
    const std::int32_t inner = ri2 > q ? std::int32_t(IntSqrt(ri2 - q - 1)) + 1 : 0;
    if (inner > outer) continue;
    std::uint32_t d = IntSqrt(std::uint32_t(inner * inner) + q);
    for (std::int32_t t = inner; t <= outer; ++t) {
      const std::uint32_t d2 = std::uint32_t(t * t) + q;
      while ((d + 1) * (d + 1) <= d2) ++d;
      const std::int32_t off = std::abs(m - std::int32_t(d));
      light[t] = (std::uint32_t(hw - off) * k * level) >> 16;
    }
    // The left part runs from -min(outer, r) to -inner, the right part from inner (or 1,
    // when the left part already holds dx = 0) to min(outer, r - 1).
    const std::int32_t parts[2][2] = {{-std::min(outer, r), -inner},
                                      {inner == 0 ? 1 : inner, std::min(outer, r - 1)}};
    std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch + cx;
    for (const auto& part : parts) {
      std::int32_t lo = part[0], hi = part[1];
      if (clip) {
        lo = std::max(lo, clip->left + 1 - cx);
        hi = std::min(hi, clip->right - 1 - cx);
      }
      const std::int32_t n = hi - lo + 1;
      if (n <= 0) continue;
      for (std::int32_t i = 0; i < n; ++i) v[i] = light[std::abs(lo + i)];
      AddLightRow(row + lo, v, n, colour, 7);
    }
  }
}

struct Layout {
  std::int32_t left, top, width, height, cx, cy;
};
Layout LayoutOf(const RenderContext& ctx) {
  Layout l;
  l.left = ctx.clip.left;
  l.top = ctx.clip.top;
  l.width = ctx.clip.right - ctx.clip.left;
  l.height = ctx.clip.bottom - ctx.clip.top;
  l.cx = l.left + l.width / 2;
  l.cy = l.top + l.height / 2;
  return l;
}

}  // namespace

void DrawStarGlowRows(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip,
                      std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                      std::int32_t intensity) {
  r = std::min(r, clip ? 256 : kMaxLightRow / 2);
  if (r < 1) return;
  const std::uint32_t k = std::uint32_t(1024 / r);
  const std::int32_t t = r / 5;
  const std::uint32_t level = std::uint32_t(intensity);
  // Column weights by |dx|: the tent with its steeper spike inside r / 5, before rowF.
  std::uint32_t column[kMaxLightRow / 2 + 1];
  for (std::int32_t b = 0; b <= r; ++b)
    column[b] = b < t ? std::uint32_t(r - 4 * b) : std::uint32_t(r - b);
  std::uint32_t v[kMaxLightRow];
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t y = cy + dy;
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::int32_t a = std::abs(dy), w = r - a;
    const std::uint32_t rowF =
        a < t ? 4u * std::uint32_t(r - 4 * a) * k * level : std::uint32_t(r - a) * k * level;
    const std::uint32_t rf = rowF >> 10;
    std::int32_t lo = -w, hi = w - 1;
    if (clip) {
      lo = std::max(lo, clip->left + 1 - cx);
      hi = std::min(hi, clip->right - 1 - cx);
    }
    const std::int32_t n = hi - lo + 1;
    if (n <= 0) continue;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t b = std::abs(lo + i);
      v[i] = (column[b] * rf * k) >> (b < t ? 6 : 8);
    }
    AddLightRow(buffer + std::ptrdiff_t(y) * pitch + cx + lo, v, n, colour, 11);
  }
}

ColourLightState& ColourLights() {
  static ColourLightState state;
  return state;
}

void DrawGlowCross(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  GlowCross(buffer, pitch, nullptr, cx, cy, r, colour, intensity);
}
void DrawGlowCrossClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity) {
  GlowCross(buffer, pitch, &clip, cx, cy, r, colour, intensity);
}
void DrawRingLight(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  Ring(buffer, pitch, nullptr, cx, cy, r, colour, intensity);
}
void DrawRingLightClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity) {
  Ring(buffer, pitch, &clip, cx, cy, r, colour, intensity);
}

void DrawColourLights(RenderContext* ctx, ColourLightSprite sprite) {
  ColourLightState& st = ColourLights();
  const Layout l = LayoutOf(*ctx);
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  const std::int32_t s = (l.width + l.height) * 256 / 1120;
  const std::int32_t rmax = l.height / 3;
  const std::uint8_t* spectrum = ctx->spectrum;

  std::int32_t radius[6];
  for (int i = 0; i < 6; ++i) {
    std::int32_t e = 0;
    for (std::int32_t b = 20 * i; b < 20 * i + 20; ++b) e += std::int32_t(spectrum[b]) * (b + 16);
    if (double(e) < st.held[i]) {
      st.held[i] *= 0.96;
    } else {
      st.held[i] = double(e);
    }
    radius[i] = std::min(std::int32_t(double(s) * st.held[i] * 0.000008 + 1.0), rmax);
  }

  // The phase moves by the speed the last beat left; a beat sets it anew.
  st.phase = AddWrap(st.phase, std::int32_t(st.pushSpeed));
  st.pushSpeed = ctx->beat == 1 ? 64.0f : st.pushSpeed * 0.9375f;

  const double p = double(st.phase);
  const double ax = double(l.width / 6), ay = double(l.height / 6);
  const double cx = double(l.cx), cy = double(l.cy);
  const auto at = [](double v) { return std::int32_t(v); };
  const std::int32_t y0 = at(cy + ay * math::Cos(0.0056 * p));
  const std::int32_t x[6] = {
      at(cx + ax * math::Cos(0.0151 * p)), at(cx + ax * math::Cos(0.0082 * p)),
      at(cx + ax * math::Sin(0.0053 * p)), at(cx + ax * math::Sin(0.0021 * p)),
      at(cx + ax * math::Sin(0.0033 * p)), at(cx + ax * math::Sin(0.0045 * p))};
  const std::int32_t y[6] = {y0,
                             at(cy + ay * math::Sin(0.0055 * p)),
                             at(cy + ay * math::Cos(0.0054 * p)),
                             at(cy + ay * math::Cos(0.0072 * p)),
                             at(cy + ay * math::Cos(0.0064 * p)),
                             y0};
  // One channel of each light follows the loudness, the other two stay low.
  const std::int32_t q = level / 2;
  const std::uint32_t colour[6] = {Rgb(q, 10, 40), Rgb(10, q, 40), Rgb(q, 40, 10),
                                   Rgb(40, q, 10), Rgb(10, 40, q), Rgb(40, 10, q)};

  // The lights stay within the picture and its guard margin whenever the picture is at
  // least as wide as it is tall; in taller pictures a light can reach past the side, so it
  // is clipped there rather than spilling into the neighbouring rows.
  const ClipRect guard = GuardClip(ctx->clip);
  for (int i = 0; i < 6; ++i) {
    const std::int32_t r = radius[i];
    if (r < 1) continue;
    const bool fits = FitsInGuard(ctx->clip, x[i], y[i], r);
    std::uint32_t* dst = ctx->destination;
    switch (sprite) {
      case ColourLightSprite::Glow:
        DrawGlowRows(dst, ctx->pitch, fits ? nullptr : &guard, x[i], y[i], r, colour[i], 256);
        break;
      case ColourLightSprite::GlowCross:
        GlowCross(dst, ctx->pitch, fits ? nullptr : &guard, x[i], y[i], r, colour[i], 256);
        break;
      case ColourLightSprite::Star:
        DrawStarGlowRows(dst, ctx->pitch, fits ? nullptr : &guard, x[i], y[i], r, colour[i], 256);
        break;
      case ColourLightSprite::Ring:
        Ring(dst, ctx->pitch, fits ? nullptr : &guard, x[i], y[i], r, colour[i], 256);
        break;
    }
  }
}

void ColorLight(RenderContext* ctx) {
  DrawColourLights(ctx, ColourLightSprite::Glow);
}
void ColorLight2(RenderContext* ctx) {
  DrawColourLights(ctx, ColourLightSprite::GlowCross);
}
void ColorLight3(RenderContext* ctx) {
  DrawColourLights(ctx, ColourLightSprite::Star);
}
void RingLight(RenderContext* ctx) {
  DrawColourLights(ctx, ColourLightSprite::Ring);
}

void BeatStar(RenderContext* ctx) {
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  if (ctx->beat != 1 || level <= 0) return;
  const Layout l = LayoutOf(*ctx);
  const std::int32_t s = (l.width + l.height) * 256 / 1120;
  const std::int32_t n = level / 10 + 1;
  const ClipRect guard = GuardClip(ctx->clip);
  for (std::int32_t i = 0; i < level; ++i) {
    // The draws go colour, radius, x (two), y (two); the order is part of the picture.
    const std::int32_t theta = (2 * RandomDraw()) & 0xFFFF;
    const std::int32_t red = std::min(CosA(theta) / 256 + 128, 255);
    const std::int32_t green = std::min(SinA(theta) / 256 + 128, 255);
    const std::int32_t blue = std::min(CosA(theta + 32768) / 256 + 128, 255);
    const std::int32_t radius = (RandomDraw() % n) * s / 256 + 1;
    const std::int32_t gx = RandomDraw() + RandomDraw();
    const std::int32_t x = l.left + 35 + gx * (l.width - 70) / 65536;
    const std::int32_t gy = RandomDraw() + RandomDraw();
    const std::int32_t y = l.top + 35 + gy * (l.height - 70) / 65536;
    const std::uint32_t colour = Rgb(red, green, blue);
    // Stars keep 35 pixels from the edges and their radius stays under 41, so they always
    // fit; the clipped form is only a net.
    DrawStarGlowRows(ctx->destination, ctx->pitch,
                     FitsInGuard(ctx->clip, x, y, radius) ? nullptr : &guard, x, y, radius, colour,
                     200);
  }
}

}  // namespace tarvelo::animations
