/*
 * Draws lines, glows, discs, shaded balls and text straight into a 32-bit frame with integer and
 * fixed-point arithmetic. Small helpers find a pixel's address, split and pack its channels, and
 * blend or add with saturation; the shape routines loop over a bounding box and hand each covered
 * pixel to them. MakeBallTexture bakes highlight, rim ramp and body brightness into the red, green
 * and blue of a sprite, and DrawTexturedBall and DrawLensBall read the channels back in those
 * roles. Clipping differs by routine: those without a clip argument write wherever the coordinates
 * lead, so the caller must keep the shape inside the buffer.
 */
#include "draw/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "draw/line_walk.h"
#include "draw/saturated_add.h"
#include "draw/text_renderer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

inline std::uint32_t* PixelAt(std::uint32_t* buffer, std::int32_t pitch, std::int64_t x,
                              std::int64_t y) {
  // y is 64-bit, so the product with pitch is formed in 64 bits and cannot wrap at 32. No bounds
  // are tested here.
  return buffer + std::ptrdiff_t(y * pitch + x);
}

// Per channel floor(channel * weight / 256), weight 0..256. Red and blue share one product:
// blue * weight stays below bit 16, so it never reaches red.
inline std::uint32_t ScaleColour(std::uint32_t colour, std::uint32_t weight) {
  return ((((colour & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu) |
         ((((colour & 0x00FF00u) * weight) >> 8) & 0x00FF00u);
}

// Per channel (old * (256 - a) + colour * a) >> 8, a = 0..256.
inline std::uint32_t Blend(std::uint32_t old, std::uint32_t colour, std::uint32_t a) {
  // The two weights sum to 256, so a channel total is at most 255 * 256 = 65280 and blue stays
  // below red in the shared word. With old 100, colour 200 and a = 64 the result is (19200 +
  // 12800) >> 8 = 125. The top byte of both inputs is dropped.
  const std::uint32_t keep = 256u - a;
  const std::uint32_t rb = (((old & 0xFF00FFu) * keep + (colour & 0xFF00FFu) * a) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((old & 0x00FF00u) * keep + (colour & 0x00FF00u) * a) >> 8) & 0x00FF00u;
  return rb | g;
}

// Channels are held in 32 bits each so that they can be multiplied by a light weight before being
// shifted back down.
struct Channels {
  std::uint32_t r, g, b;
};
inline Channels Split(std::uint32_t colour) {
  return {(colour >> 16) & 0xFFu, (colour >> 8) & 0xFFu, colour & 0xFFu};
}
// Nothing is masked: a value above 255 would spill into the next channel, so callers clamp first.
inline std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r << 16) | (g << 8) | b;
}

// Adds add = floor(channel * v / 2^shift) to each channel of *p, saturating.
inline void AddScaledLight(std::uint32_t* p, const Channels& c, std::uint32_t v, int shift) {
  // The product c * v must fit 32 bits, which the weights built by Glow and DrawStarGlow have to
  // respect. With channel 200, v = 128 and shift 8 the addition is 100, so an old value of 200
  // ends at 255 rather than wrapping.
  const Channels old = Split(*p);
  const std::uint32_t r = std::min(old.r + ((c.r * v) >> shift), 255u);
  const std::uint32_t g = std::min(old.g + ((c.g * v) >> shift), 255u);
  const std::uint32_t b = std::min(old.b + ((c.b * v) >> shift), 255u);
  *p = Pack(r, g, b);
}

// Partly covered line pixels. The additive rule dims the colour by the weight before adding it,
// the other rule mixes it with the old pixel; both need a weight of 0..256.
template <bool kAdd>
inline void LineEdge(std::uint32_t* p, std::uint32_t colour, std::uint32_t weight) {
  if constexpr (kAdd) {
    *p = AddSaturated(*p, ScaleColour(colour, weight));
  } else {
    *p = Blend(*p, colour, weight);
  }
}

// Fully covered line pixels, where the opaque rule can overwrite without reading the old value.
template <bool kAdd>
inline void LineInner(std::uint32_t* p, std::uint32_t colour) {
  if constexpr (kAdd) {
    *p = AddSaturated(*p, colour);
  } else {
    *p = colour;
  }
}

// Both line rules on the shared walk.
template <bool kAdd>
void DrawLine(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int64_t x0,
              std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t colour,
              std::int32_t width) {
  // The walk supplies the coordinates and the two callbacks only turn them into addresses. They do
  // no clipping of their own, so they rely on the walk to apply the clip rectangle.
  WalkSmoothLine(
      clip, x0, y0, x1, y1, width,
      [&](std::int64_t x, std::int64_t y, std::uint32_t weight) {
        LineEdge<kAdd>(PixelAt(buffer, pitch, x, y), colour, weight);
      },
      [&](std::int64_t x, std::int64_t y) {
        LineInner<kAdd>(PixelAt(buffer, pitch, x, y), colour);
      });
}

// The round light, with or without the strict clip test. Rows are weighted once (rowF) and
// reused across the row; both weights are products of unsigned 32-bit values that fit for
// radius <= 362 and intensity <= 1023.
void Glow(std::uint32_t* buffer, std::int32_t pitch, const ClipRect* clip, std::int32_t cx,
          std::int32_t cy, std::int32_t r, std::uint32_t colour, std::int32_t intensity) {
  const Channels c = Split(colour);
  const std::int32_t r2 = r * r;
  // Reciprocal of the squared radius with 20 fractional bits, which replaces a division per pixel.
  // The radius must not be 0.
  const std::uint32_t k = (1u << 20) / std::uint32_t(r2);
  const std::uint32_t level = std::uint32_t(intensity);
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t y = cy + dy;
    // The test is strict at the top: row clip->top itself is skipped and the last row drawn is
    // bottom - 1. The column limits below follow the same rule, from left + 1 to right - 1.
    if (clip && (y <= clip->top || y >= clip->bottom)) continue;
    const std::uint32_t a = std::uint32_t(r - std::abs(dy));
    // The row weight is the squared fall-off ((r - |dy|) / r)^2 times four times the intensity: a
    // * a * k is at most 2^20, and the shift removes only 18 of those bits.
    const std::uint32_t rowF = (a * a * k * level) >> 18;
    // Half the width of the circle at this row comes from the square root table, so no pixel needs
    // a distance test.
    const std::int32_t w = gTables.sqrt[(r2 - dy * dy) >> 4] / 256;
    std::int32_t dxLo = -w, dxHi = w - 1;
    if (clip) {
      dxLo = std::max(dxLo, clip->left + 1 - cx);
      dxHi = std::min(dxHi, clip->right - 1 - cx);
    }
    std::uint32_t* row = PixelAt(buffer, pitch, cx, y);
    for (std::int32_t dx = dxLo; dx <= dxHi; ++dx) {
      const std::uint32_t b = std::uint32_t(r - std::abs(dx));
      // The column fall-off multiplies the row's, giving a peak of about 4 * intensity. For r = 16
      // and intensity 64, k is 4096, rowF at the centre is 256 and v is 256, so the shift by 8
      // adds the colour exactly once.
      const std::uint32_t v = (b * b * rowF * k) >> 20;
      AddScaledLight(row + dx, c, v, 8);
    }
  }
}

}  // namespace

void AddPixelSaturated(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                       std::uint32_t colour) {
  std::uint32_t* p = PixelAt(buffer, pitch, x, y);
  *p = AddSaturated(*p, colour);
}

void DrawLineSmooth(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint32_t colour, std::int32_t width) {
  DrawLine<false>(buffer, clip, pitch, x0, y0, x1, y1, colour, width);
}

void DrawLineAdd(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t x0,
                 std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                 std::int32_t width) {
  DrawLine<true>(buffer, clip, pitch, x0, y0, x1, y1, colour, width);
}

// Unclipped: the caller keeps the whole circle inside the buffer and the radius within the limits
// given at Glow.
void DrawGlow(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
              std::int32_t radius, std::uint32_t colour, std::int32_t intensity) {
  Glow(buffer, pitch, nullptr, cx, cy, radius, colour, intensity);
}

void DrawGlowClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                     std::int32_t cx, std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                     std::int32_t intensity) {
  // Capping the radius at 256 keeps the square root index at 4096 or below. A larger request is
  // drawn as a light of radius 256.
  Glow(buffer, pitch, &clip, cx, cy, std::min(radius, 256), colour, intensity);
}

void DrawStarGlow(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                  std::int32_t radius, std::uint32_t colour, std::int32_t intensity) {
  const Channels c = Split(colour);
  const std::int32_t r = radius;
  // Whole-number reciprocal of the radius, so the radius must be at least 1; above 1024 it becomes
  // 0 and no light is added.
  const std::uint32_t k = std::uint32_t(1024 / r);
  // Below radius 5 this is 0, so neither spike branch is taken and only the plain tent remains.
  const std::int32_t t = r / 5;
  const std::uint32_t level = std::uint32_t(intensity);
  // Each axis profile is a tent (r - d) with a spike four times steeper inside r / 5.
  for (std::int32_t dy = -r; dy < r; ++dy) {
    const std::int32_t a = std::abs(dy);
    const std::int32_t w = r - a;
    // The two branches meet at the spike's edge. With r = 20 and t = 4, the spike gives 4 * 20 =
    // 80 at the centre and 4 * (20 - 12) = 32 at a = 3, while the tent starts with 20 - 4 = 16 at
    // a = 4, just what the spike formula would give there.
    const std::uint32_t rowF =
        a < t ? 4u * std::uint32_t(r - 4 * a) * k * level : std::uint32_t(r - a) * k * level;
    const std::uint32_t rf = rowF >> 10;
    std::uint32_t* row = PixelAt(buffer, pitch, cx, cy + dy);
    // The row narrows by one pixel on each side per step away from the centre, so the light covers
    // a diamond, not a circle.
    for (std::int32_t dx = -w; dx < w; ++dx) {
      const std::int32_t b = std::abs(dx);
      // Shifting by 6 instead of 8 supplies the spike's factor of four. For r = 16 and intensity
      // 32, k is 64, rf at the centre is 128 and v is 2048, so the shift by 11 adds the colour
      // exactly once there.
      const std::uint32_t v =
          b < t ? (std::uint32_t(r - 4 * b) * rf * k) >> 6 : (std::uint32_t(r - b) * rf * k) >> 8;
      AddScaledLight(row + dx, c, v, 11);
    }
  }
}

// Tints a disc from nothing at its centre to the full colour at its rim, so the picture shows
// through the middle. The weight grows with the squared distance.
void DrawRimDisc(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t cx,
                 std::int32_t cy, std::int32_t radius, std::uint32_t colour) {
  const std::int64_t r = radius, r2 = r * r;
  // Maps a squared distance of r2 to at most 65536, which keeps the blend weight within 0..256.
  // With radius 16 it is 256, so d2 = 64 gives weight 64, a quarter of the colour. The radius must
  // not be 0, and above 256 the quotient is 0.
  const std::int64_t scale = 65536 / r2;
  const std::int64_t dyLo = std::max<std::int64_t>(-r, std::int64_t(clip.top) - cy);
  // The loop bounds are inclusive, hence the - 1 on the exclusive bottom and right edges. If the
  // disc misses the clip rectangle, the low bound passes the high one and nothing is drawn.
  const std::int64_t dyHi = std::min<std::int64_t>(r, std::int64_t(clip.bottom) - cy - 1);
  const std::int64_t dxLo = std::max<std::int64_t>(-r, std::int64_t(clip.left) - cx);
  const std::int64_t dxHi = std::min<std::int64_t>(r, std::int64_t(clip.right) - cx - 1);
  for (std::int64_t dy = dyLo; dy <= dyHi; ++dy) {
    std::uint32_t* row = PixelAt(buffer, pitch, cx, std::int64_t(cy) + dy);
    for (std::int64_t dx = dxLo; dx <= dxHi; ++dx) {
      const std::int64_t d2 = dx * dx + dy * dy;
      if (d2 > r2) continue;
      std::uint32_t* p = row + dx;
      *p = Blend(*p, colour, std::uint32_t((d2 * scale) >> 8));
    }
  }
}

// Paints an opaque disc that runs from white at the centre to the colour at the rim. There is no
// clipping, and the square from centre - radius to centre + radius must lie inside the buffer.
void DrawShadedDisc(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                    std::int32_t radius, std::uint32_t colour) {
  const std::int32_t r = radius, r2 = r * r;
  const std::int32_t scale = 65536 / r2;
  // Signed distance from white to the colour, 0 or negative. For channel 55 it is -200: with
  // radius 16, d2 = 64 gives 255 - 50 = 205 and the rim, d2 = 256, gives 55.
  const std::int32_t cr = std::int32_t((colour >> 16) & 0xFF) - 255;
  const std::int32_t cg = std::int32_t((colour >> 8) & 0xFF) - 255;
  const std::int32_t cb = std::int32_t(colour & 0xFF) - 255;
  // One quarter is computed and mirrored into the other three.
  for (std::int32_t dy = -r; dy <= 0; ++dy) {
    // Both loops include 0, so pixels on the axes are written more than once. That is harmless
    // because they are overwritten with the same value, but it would show if the write became
    // additive.
    for (std::int32_t dx = -r; dx <= 0; ++dx) {
      const std::int32_t d2 = dx * dx + dy * dy;
      if (d2 > r2) continue;
      const std::uint32_t pixel = Pack(std::uint32_t(255 + ((d2 * cr * scale) >> 16)),
                                       std::uint32_t(255 + ((d2 * cg * scale) >> 16)),
                                       std::uint32_t(255 + ((d2 * cb * scale) >> 16)));
      *PixelAt(buffer, pitch, cx + dx, cy + dy) = pixel;
      *PixelAt(buffer, pitch, cx - dx, cy + dy) = pixel;
      *PixelAt(buffer, pitch, cx + dx, cy - dy) = pixel;
      *PixelAt(buffer, pitch, cx - dx, cy - dy) = pixel;
    }
  }
}

void MakeBallTexture(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                     std::int32_t size, bool secondHighlight) {
  constexpr double kPi = 3.14159265358979323846;
  const std::int32_t n = size, h = n >> 1;
  // Light positions as fractions of the half size. The main highlight sits at column p2, row p1,
  // up and right of the centre; the second is mirrored to the lower left; the broad body light
  // lies further out at column q2, row q1.
  const std::int32_t p1 = h - h / 3, p2 = h + h / 3;
  const std::int32_t q1 = h - (2 * h) / 3, q2 = h + (2 * h) / 3;
  const auto sq = [](std::int32_t v) { return v * v; };
  // The argument is a squared distance, and the cosine reaches 0 at 512, the limit tested by the
  // callers, so a spot fades out without an edge. Its radius is therefore about 22 pixels whatever
  // the sprite size.
  const auto spot = [](double scale, std::int32_t d) {
    double c = math::Cos(double(d) * kPi / 1024.0);
    c *= c;  // c^2
    c *= c;  // c^4
    c *= c;  // c^8
    c *= c;  // c^16
    return std::uint32_t(scale * c);
  };
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t* row = PixelAt(buffer, pitch, x, std::int64_t(y) + i);
    for (std::int32_t j = 0; j < n; ++j) {
      // Squared distance from the sprite's centre, which becomes the green ramp: 0 at the centre
      // and 128 at distance h. With h = 32, dC = 256 gives 32.
      const std::int32_t dC = sq(j - h) + sq(i - h);
      const std::int32_t d1 = sq(j - p2) + sq(i - p1);
      const std::int32_t d2 = sq(j - p1) + sq(i - p2);
      const std::int32_t d3 = sq(j - q2) + sq(i - q1);
      std::uint32_t red = 0;
      if (d1 < 512) red = spot(200.0, d1);
      // Where the two spots overlap, the second replaces the first instead of adding to it.
      if (secondHighlight && d2 < 512) red = spot(64.0, d2);
      std::uint32_t blue = 55;
      // Body brightness falls from 255 to a floor of 55, reached at a squared distance of 8192.
      // The max keeps a negative cosine from being converted to unsigned.
      if (d3 < 8192) blue += std::uint32_t(std::max(0.0, 200.0 * math::Cos(d3 * kPi / 16384.0)));
      // A sprite smaller than two pixels has no ramp to speak of (and h would be 0).
      const std::uint32_t green = h > 0 ? std::uint32_t((dC * 128) / (h * h)) : 0u;
      row[j] = (red << 16) | (green << 8) | blue;
    }
  }
}

void DrawTexturedBall(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                      std::int32_t diameter, const std::uint32_t* sprite, std::int32_t spriteSize,
                      std::uint32_t colour, std::int32_t clipW, std::int32_t clipH) {
  const std::int32_t d = diameter;
  if (d == 0) return;
  // Sprite texels per screen pixel with 20 fractional bits. A 128-texel sprite on a diameter of 64
  // steps by 2, so column 10 reads texel 20. Rounding down keeps the last index below spriteSize.
  const std::int64_t step = (std::int64_t(spriteSize) << 20) / d;
  const std::int32_t h = d >> 1;
  const std::int64_t h2 = std::int64_t(h) * h;
  const std::int32_t x0 = cx - h, y0 = cy - h;
  const std::int32_t yA = std::max(y0, 0), yB = std::min(y0 + d, clipH);
  const std::int32_t xA = std::max(x0, 0), xB = std::min(x0 + d, clipW);
  const Channels c = Split(colour);
  for (std::int32_t y = yA; y < yB; ++y) {
    const std::int64_t dy = y - cy;
    // The sprite's rows are pitch apart, as in the destination, so it must be stored in a surface
    // with the same row length.
    const std::uint32_t* spriteRow = sprite + std::ptrdiff_t((((y - y0) * step) >> 20) * pitch);
    std::uint32_t* row = PixelAt(buffer, pitch, 0, y);
    for (std::int32_t x = xA; x < xB; ++x) {
      const std::int64_t dx = x - cx;
      if (dx * dx + dy * dy > h2) continue;
      const std::uint32_t s = spriteRow[((x - x0) * step) >> 20];
      const std::uint32_t bl = s & 0xFFu, hi = (s >> 16) & 0xFFu;
      // Blue 128 leaves the ball colour unchanged, and higher values brighten it; the highlight is
      // then added equally to all three channels, which makes it white. Blue 255, colour 100 and
      // highlight 20 give 199 + 20 = 219.
      row[x] = Pack(std::min((bl * c.r) / 128 + hi, 255u), std::min((bl * c.g) / 128 + hi, 255u),
                    std::min((bl * c.b) / 128 + hi, 255u));
    }
  }
}

// Draws a ball that bends the picture behind it, in two passes through temporary. That buffer
// needs room for every visible pixel of the ball, at most the clipped bounding box.
void DrawLensBall(std::uint32_t* buffer, std::uint32_t* temporary, std::int32_t pitch,
                  std::int32_t cx, std::int32_t cy, std::int32_t diameter,
                  const std::uint32_t* sprite, std::int32_t spriteSize, std::uint32_t colour,
                  std::int32_t clipW, std::int32_t clipH) {
  const std::int32_t d = diameter;
  if (d == 0) return;
  const std::int64_t step = (std::int64_t(spriteSize) << 15) / d;
  const std::int32_t h = d >> 1;
  const std::int64_t h2 = std::int64_t(h) * h;
  // Scales squared distances so that the rim comes to at most 16384 whatever the diameter. Above
  // diameter 256 it is 0, and the bending factor then stays at 48 throughout.
  const std::int64_t k = 65536 / (std::int64_t(d) * d);
  const std::int32_t x0 = cx - h, y0 = cy - h;
  const std::int32_t yA = std::max(y0, 0), yB = std::min(y0 + d, clipH);
  const std::int32_t xA = std::max(x0, 0), xB = std::min(x0 + d, clipW);
  const Channels c = Split(colour);
  const auto mix = [](std::uint32_t back, std::uint32_t col, std::uint32_t bl, std::uint32_t g,
                      std::uint32_t hi) {
    // The sprite's green sets how much tint covers the background: 0 shows the background alone,
    // 64 takes a quarter of the tint, so back 100 and tint 200 give 125. The highlight is added
    // after the mix, so the tint does not weaken it.
    const std::uint32_t tint = std::min((bl * col) / 128, 255u);
    return std::min(((back * (256u - g) + tint * g) >> 8) + hi, 255u);
  };
  // The ball reads the picture it covers, so every output is made before any is written.
  std::size_t next = 0;
  for (std::int32_t y = yA; y < yB; ++y) {
    const std::int64_t dy = y - cy;
    const std::uint32_t* spriteRow = sprite + std::ptrdiff_t((((y - y0) * step) >> 15) * pitch);
    for (std::int32_t x = xA; x < xB; ++x) {
      const std::int64_t dx = x - cx;
      const std::int64_t dist2 = dx * dx + dy * dy;
      if (dist2 >= h2) continue;
      const std::int64_t t = dist2 * k;
      // Displacement factor in 1/128, with the quotient rounded up: 48 at the centre enlarges what
      // lies behind, and values above 128 near the rim fetch from beyond the pixel's own distance.
      // For d = 64 and dx = 16, dy = 0, t is 4096 and f is 77, so the pixel 9 to the right of the
      // centre is read.
      const std::int64_t f = 48 + (29 * t + 4095) / 4096;
      const std::int64_t sx = cx + ((dx * f) >> 7), sy = cy + ((dy * f) >> 7);
      // The bent position can fall outside the picture even for a visible pixel; black is used
      // there.
      const std::uint32_t back =
          (sx >= 0 && sx < clipW && sy >= 0 && sy < clipH) ? *PixelAt(buffer, pitch, sx, sy) : 0u;
      const Channels b = Split(back);
      const std::uint32_t s = spriteRow[((x - x0) * step) >> 15];
      const std::uint32_t hi = (s >> 16) & 0xFFu, g = (s >> 8) & 0xFFu, bl = s & 0xFFu;
      temporary[next++] =
          Pack(mix(b.r, c.r, bl, g, hi), mix(b.g, c.g, bl, g, hi), mix(b.b, c.b, bl, g, hi));
    }
  }
  // The results are packed without gaps, so this pass must visit the same pixels in the same
  // order, with the same circle test, as the first. A change to one loop's bounds or test has to
  // be made in the other.
  next = 0;
  for (std::int32_t y = yA; y < yB; ++y) {
    const std::int64_t dy = y - cy;
    std::uint32_t* row = PixelAt(buffer, pitch, 0, y);
    for (std::int32_t x = xA; x < xB; ++x) {
      const std::int64_t dx = x - cx;
      if (dx * dx + dy * dy < h2) row[x] = temporary[next++];
    }
  }
}

// Copies a source rectangle centred on (cx, cy), clipped to 0..clipW by 0..clipH. A pixel is
// transparent only when its whole 32-bit value is 0.
void BlitTransparentCentred(std::uint32_t* destination, const std::uint32_t* source,
                            std::int32_t cx, std::int32_t cy, const ClipRect& sourceRect,
                            std::int32_t destinationPitch, std::int32_t sourcePitch,
                            std::int32_t clipW, std::int32_t clipH) {
  const std::int32_t hw = (sourceRect.right - sourceRect.left) >> 1;
  const std::int32_t hh = (sourceRect.bottom - sourceRect.top) >> 1;
  const std::int32_t x0 = cx - hw, y0 = cy - hh;
  const std::int32_t xA = std::max(x0, 0), xB = std::min(cx + hw, clipW);
  const std::int32_t yA = std::max(y0, 0), yB = std::min(cy + hh, clipH);
  for (std::int32_t y = yA; y < yB; ++y) {
    // The pointer is offset by -x0 so that one index x serves both source and destination. With
    // sourceRect.left = 0 and x0 = -3, screen column 0 reads source column 3, which skips the part
    // cut off at the left.
    const std::uint32_t* from =
        source +
        std::ptrdiff_t(std::int64_t(sourceRect.top + y - y0) * sourcePitch + sourceRect.left - x0);
    std::uint32_t* to = PixelAt(destination, destinationPitch, 0, y);
    for (std::int32_t x = xA; x < xB; ++x)
      if (from[x] != 0) to[x] = from[x];
  }
}

std::int32_t DrawFontText(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                          const char* text, std::uint32_t colour, std::int32_t x, std::int32_t y,
                          std::int32_t fontHeight, const char* face) {
  // Text needs a current renderer; without one, or with null text, nothing is drawn and 0 is
  // returned. A return of 1 means the image reached the blit, even if clipping then hid it.
  TextRenderer* renderer = CurrentTextRenderer();
  if (renderer == nullptr || text == nullptr) return 0;
  // The colour is an OS colour value with red in the low byte; as a frame pixel its red and
  // blue therefore trade places.
  const std::uint32_t pixel =
      ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
  TextImage image;
  if (!renderer->Render(text, pixel, fontHeight, face, &image)) return 0;
  const std::int32_t w = image.width, h = image.height;
  // The blit trusts the stated size, so an image with fewer pixels than width * height is rejected
  // before it can be read past its end.
  if (w <= 0 || h <= 0 || image.pixels.size() < std::size_t(w) * std::size_t(h)) return 0;
  // Adding half the size turns the top-left position (x, y) into the centre the blit expects; its
  // own halving rounds the same way, so the image starts exactly at (x, y).
  BlitTransparentCentred(buffer, image.pixels.data(), x + w / 2, y + h / 2, ClipRect{0, 0, w, h},
                         pitch, w, clip.right - clip.left, clip.bottom - clip.top);
  return 1;
}

// Averages n draws before mapping them to the range, so results gather around the middle as n
// grows. n must be at least 1, since it is part of the divisor.
std::int32_t RandomRangeAvg(std::int32_t lo, std::int32_t hi, std::int32_t n) {
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < n; ++i) sum += RandomDraw();
  // Multiplying in 64 bits and dividing once at the end avoids rounding each draw. With lo = 10,
  // hi = 20, n = 2 and draws of 32767 and 0, the offset is 327670 / 65534 = 5 and the result 15.
  return lo + std::int32_t(sum * (std::int64_t(hi) - lo) / (std::int64_t(n) * 32767));
}

}  // namespace tarvelo
