// Spectrum rays: every ray is a line from its outer end in to a centre, as long as one
// spectrum value says, added onto (or, for Moxel, lightening) the picture so overlapping
// bursts glow. CDI's three suns and the six flowers and stars of HappyPlimo and HappyVandu
// wander on slow Lissajous paths; Moxel is one rainbow star at the centre.
#include "animations/rays.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/line_walk.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

struct Frame {
  std::int32_t level;  // sound level truncated, 0..255
  bool beat;
  std::int32_t width, height, cx, cy, w6, h6;
  std::int32_t scale;  // ((W + H) * 256) / 1120: 256 at 640 x 480
};

// The centre includes the clip's left and top, so it is a buffer coordinate, as are all ray ends
// derived from it.
Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.level = std::int32_t(ctx.soundLevel);
  f.beat = ctx.beat == 1;
  f.width = ctx.clip.right - ctx.clip.left;
  f.height = ctx.clip.bottom - ctx.clip.top;
  f.cx = ctx.clip.left + f.width / 2;
  f.cy = ctx.clip.top + f.height / 2;
  // A sixth of the picture is how far a centre wanders each way: at 640 x 480 up to 106 pixels
  // across and 80 down.
  f.w6 = f.width / 6;
  f.h6 = f.height / 6;
  f.scale = (f.width + f.height) * 256 / 1120;
  return f;
}

struct Point {
  std::int32_t x, y;
};

// A wandering centre: the offsets are a cosine or sine of the time scaled by a sixth of the
// picture, the whole coordinate truncated.
std::int32_t Wander(std::int32_t centre, double wave, std::int32_t reach) {
  return std::int32_t(double(centre) + wave * double(reach));
}

// The six centres of HappyPlimo and HappyVandu at time T.
void FlowerCentres(const Frame& f, std::int32_t time, Point out[6]) {
  // T is signed and may have wrapped; cosine and sine accept a negative time, though the centres
  // jump at the wrap.
  const double t = double(time);
  out[0] = {Wander(f.cx, math::Cos(0.0151 * t), f.w6), Wander(f.cy, math::Cos(0.0056 * t), f.h6)};
  out[1] = {Wander(f.cx, math::Cos(0.0082 * t), f.w6), Wander(f.cy, math::Sin(0.0055 * t), f.h6)};
  out[2] = {Wander(f.cx, math::Sin(0.0053 * t), f.w6), Wander(f.cy, math::Cos(0.0054 * t), f.h6)};
  out[3] = {Wander(f.cx, math::Sin(0.0021 * t), f.w6), Wander(f.cy, math::Cos(0.0072 * t), f.h6)};
  out[4] = {Wander(f.cx, math::Sin(0.0033 * t), f.w6), Wander(f.cy, math::Cos(0.0064 * t), f.h6)};
  // The last flower borrows the first one's row, so out[0] must be filled before this line.
  out[5] = {Wander(f.cx, math::Sin(0.0045 * t), f.w6), out[0].y};
}

// Dark flower colours with one channel following the level.
void FlowerColours(std::int32_t level, std::uint32_t out[6]) {
  // Halving keeps h within 0..127, so it fits its byte and cannot spill into a neighbouring
  // channel.
  const std::uint32_t h = std::uint32_t(level & 255) >> 1;
  const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
  };
  out[0] = rgb(h, 10, 30);
  out[1] = rgb(10, h, 30);
  out[2] = rgb(30, h, 10);
  out[3] = rgb(h, 30, 10);
  out[4] = rgb(10, 30, h);
  out[5] = rgb(30, 10, h);
}

// T advances by the truncated kick; a beat kicks it to 64, otherwise it decays by 15/16.
void AdvanceTime(std::int32_t* time, float* kick, bool beat) {
  *time = AddWrap(*time, std::int32_t(*kick));
  *kick = beat ? 64.0f : *kick * 0.9375f;
}

inline std::uint32_t MaxChannels(std::uint32_t a, std::uint32_t b) {
  // Each mask leaves a channel in place, so the comparison needs no shifting; the top byte comes
  // out zero. Taking a maximum makes the result independent of the order in which rays are drawn.
  return std::max(a & 0xFF0000u, b & 0xFF0000u) | std::max(a & 0xFF00u, b & 0xFF00u) |
         std::max(a & 0xFFu, b & 0xFFu);
}

// Per channel (channel * weight) >> 8, weight 0..256; red and blue share one product.
inline std::uint32_t ScaleColour(std::uint32_t colour, std::uint32_t weight) {
  // At weight 256 blue's product is at most 0xFF00, just below red's bits, and red's still fits in
  // 32 bits. A larger weight would break both.
  return ((((colour & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu) |
         ((((colour & 0x00FF00u) * weight) >> 8) & 0x00FF00u);
}

inline void Lighten(std::uint32_t* buffer, std::int32_t pitch, std::int64_t x, std::int64_t y,
                    std::uint32_t light) {
  std::uint32_t* p = buffer + std::ptrdiff_t(y * pitch + x);
  *p = MaxChannels(*p, light);
}

}  // namespace

RayFamilyState& RayState() {
  static RayFamilyState state;
  return state;
}

void DrawLineLighten(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t colour, std::int32_t width) {
  colour &= 0xFFFFFFu;
  WalkSmoothLine(
      clip, x0, y0, x1, y1, width,
      [&](std::int64_t x, std::int64_t y, std::uint32_t weight) {
        Lighten(buffer, pitch, x, y, ScaleColour(colour, weight));
      },
      [&](std::int64_t x, std::int64_t y) { Lighten(buffer, pitch, x, y, colour); });
}

// The square root flattens the spectrum: four times the bin value only doubles the ray. For i =
// 64, bin = 100 and sizeSum = 1120 it is sqrt(2 * 100 * 1120), truncated to 473.
std::int32_t CdiRayLength(int i, std::uint8_t bin, std::int32_t sizeSum) {
  // The upper bins are boosted: up to twice the weight at the high end.
  return std::int32_t(std::sqrt((double(i) * 0.015625 + 1.0) * double(bin) * double(sizeSum)));
}

std::int32_t MoxelRayLength(int i, std::uint8_t bin, std::int32_t sizeSum) {
  // Linear in the bin, with a weight rising from 32 to 287. At sizeSum 1120 a full bin of 255
  // gives 139 for ray 0 and 1250 for ray 255.
  return (std::int32_t(bin) * (i + 32) * sizeSum) >> 16;
}

std::int32_t PlimoRayLength(int i, const std::uint8_t* spectrum, std::int32_t scale) {
  const int odd = i & 1;
  // v is twice the interpolated value: an even i doubles its bin, an odd i adds two neighbours.
  // With bins 2 and 3 at 100 and 60, ray 5 has v = 160 and length (160 * 37) >> 8 = 23 at scale
  // 256. Ray 254 also reads bin 128, though with factor 0.
  const std::int32_t v =
      std::int32_t(spectrum[i >> 1]) * (2 - odd) + std::int32_t(spectrum[(i >> 1) + 1]) * odd;
  return (((v * (i + 32)) >> 8) * scale) >> 8;
}

void VanduBandLengths(const std::uint8_t* spectrum, std::int32_t scale, std::int16_t out[6]) {
  // The weight runs on from band to band, 32..51 in the first and 132..151 in the last, so higher
  // bands reach further for equal bins.
  std::int32_t weight = 32;
  for (int band = 0; band < 6; ++band) {
    std::int32_t sum = 0;
    for (int bin = 20 * band; bin < 20 * band + 20; ++bin, ++weight)
      sum += std::int32_t(spectrum[bin]) * weight;
    // Any product that fits in 32 bits is at most 16383 after the shift, so the narrowing loses
    // nothing. Full bins at scale 256 give 413 for the first band and 1409 for the last.
    out[band] = std::int16_t((sum * scale) >> 17);
  }
}

std::int32_t CdiLineWidth(std::int32_t level, bool beat) {
  if (beat) return 4;
  // Levels 0..179 give width 1 and 180..255 give 2.
  return std::max<std::int32_t>((level & 255) / 90, 1);
}

std::uint32_t MoxelColour(std::uint32_t t, int i) {
  // A full turn is 65536 here, so a ray is 256 apart from the next, and the shift by 3 below turns
  // the angle into one of 8192 table indices. For t = 250 and i = 10, phi is 66560, which wraps to
  // 1024 and reads entry 128.
  const std::uint32_t phi = ((t & 255u) + std::uint32_t(i)) * 256u;
  const auto channel = [](std::int32_t table) { return std::uint32_t((table >> 8) + 128) & 255u; };
  // Half a turn is added, so red reads the cosine 4096 entries away from blue.
  const std::uint32_t r = channel(gTables.cosine[((phi + 32768u) & 0xFFFFu) >> 3]);
  const std::uint32_t g = channel(gTables.sine[(phi & 0xFFFFu) >> 3]);
  const std::uint32_t b = channel(gTables.cosine[(phi & 0xFFFFu) >> 3]);
  return (r << 16) | (g << 8) | b;
}

void CDI(RenderContext* ctx) {
  RayFamilyState& s = RayState();
  const Frame f = ReadFrame(*ctx);
  const std::int32_t width = CdiLineWidth(f.level, f.beat);
  s.cdiFrame += 1u;
  const std::uint32_t t = s.cdiFrame;
  // The suns turn at different rates. The second moves 64 a frame, exactly one ray spacing, so its
  // rays keep the same directions while the lengths pass from one to the next.
  std::uint32_t angle[3] = {(53u * t) & 8191u, (64u * t) & 8191u, (75u * t) & 8191u};
  const double tt = double(std::int32_t(t));
  // These rates are ten times those of the first three flower centres, as this time grows by just
  // one a frame.
  const Point sun[3] = {
      {Wander(f.cx, math::Cos(0.151 * tt), f.w6), Wander(f.cy, math::Cos(0.056 * tt), f.h6)},
      {Wander(f.cx, math::Cos(0.082 * tt), f.w6), Wander(f.cy, math::Sin(0.055 * tt), f.h6)},
      {Wander(f.cx, math::Sin(0.053 * tt), f.w6), Wander(f.cy, math::Cos(0.054 * tt), f.h6)}};
  // The same three channel values in rotated order; together they sum to the grey 0xA0A0A0.
  static constexpr std::uint32_t kColour[3] = {0x781E0Au, 0x1E0A78u, 0x0A781Eu};
  const std::int32_t sizeSum = f.width + f.height;
  for (int i = 0; i < 128; ++i) {
    const std::int32_t r = CdiRayLength(i, ctx->spectrum[64 + i], sizeSum);
    for (int k = 0; k < 3; ++k) {
      // The shift is 16 where the other bursts use 15, so a CDI ray reaches half its computed
      // length.
      const std::int32_t ex = sun[k].x + ((gTables.cosine[angle[k]] * r) >> 16);
      const std::int32_t ey = sun[k].y + ((gTables.sine[angle[k]] * r) >> 16);
      DrawLineAdd(ctx->destination, ctx->clip, ctx->pitch, ex, ey, sun[k].x, sun[k].y, kColour[k],
                  width);
    }
    // Stepped only after all three suns have used this bin; 128 steps of 64 make one full turn.
    for (std::uint32_t& a : angle) a = (a + 64u) & 8191u;
  }
}

void Moxel(RenderContext* ctx) {
  RayFamilyState& s = RayState();
  const Frame f = ReadFrame(*ctx);
  s.moxelFrame += 1u;
  const std::uint32_t t = s.moxelFrame;
  const std::int32_t sizeSum = f.width + f.height;
  for (int i = 0; i < 256; ++i) {
    const std::int32_t r = MoxelRayLength(i, ctx->spectrum[i], sizeSum);
    // 256 rays spaced 32 apart fill the 8192 entries. Unsigned wrapping does no harm, because 8192
    // divides 2^32.
    const std::uint32_t a = (6u * t + 32u * std::uint32_t(i)) & 8191u;
    const std::int32_t ex = f.cx + ((gTables.cosine[a] * r) >> 15);
    const std::int32_t ey = f.cy + ((gTables.sine[a] * r) >> 15);
    // All 256 rays meet at the centre, where lightening keeps the brightest channels instead of
    // adding them up.
    DrawLineLighten(ctx->destination, ctx->clip, ctx->pitch, ex, ey, f.cx, f.cy, MoxelColour(t, i),
                    3);
  }
}

void HappyPlimo(RenderContext* ctx) {
  RayFamilyState& s = RayState();
  const Frame f = ReadFrame(*ctx);
  // Time moves by the kick left from the previous frame, so a beat shows one frame later. Without
  // further beats the steps go 64, 60, 56, 52 and so on, until the kick drops below 1 and the
  // flowers stand still.
  AdvanceTime(&s.plimoTime, &s.plimoKick, f.beat);
  Point centre[6];
  FlowerCentres(f, s.plimoTime, centre);
  std::uint32_t colour[6];
  FlowerColours(f.level, colour);
  const std::int32_t width = f.beat ? 3 : 1;
  // Each flower turns at its own rate; T * 8192 wraps as a 32-bit product before the
  // (signed) division.
  static constexpr std::int32_t kPeriod[6] = {2560, 3000, 2000, 1900, 1810, 1770};
  const std::int32_t wrapped = std::int32_t(std::uint32_t(s.plimoTime) * 8192u);
  std::int32_t angle[6];
  // The mask also brings a negative quotient into the table's range. T = 2560 takes the first
  // flower through one full turn.
  for (int k = 0; k < 6; ++k) angle[k] = (wrapped / kPeriod[k]) & 8191;
  // 255 rays at steps of 32 stop one short of a full turn, leaving a double gap before the first
  // ray.
  for (int i = 0; i < 255; ++i) {
    const std::int32_t r = PlimoRayLength(i, ctx->spectrum, f.scale);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t ex = centre[k].x + ((gTables.cosine[angle[k]] * r) >> 15);
      const std::int32_t ey = centre[k].y + ((gTables.sine[angle[k]] * r) >> 15);
      DrawLineAdd(ctx->destination, ctx->clip, ctx->pitch, ex, ey, centre[k].x, centre[k].y,
                  colour[k], width);
      angle[k] = (angle[k] + 32) & 8191;
    }
  }
}

void HappyVandu(RenderContext* ctx) {
  RayFamilyState& s = RayState();
  const Frame f = ReadFrame(*ctx);
  AdvanceTime(&s.vanduTime, &s.vanduKick, f.beat);
  Point centre[6];
  FlowerCentres(f, s.vanduTime, centre);
  std::uint32_t colour[6];
  FlowerColours(f.level, colour);
  const std::int32_t width = f.beat ? 3 : 1;
  // Flower k uses band k's length for all its rays, so each is an even star that wanders without
  // turning.
  std::int16_t length[6];
  VanduBandLengths(ctx->spectrum, f.scale, length);
  for (int j = 0; j < 100; ++j) {
    // Multiplying before dividing keeps rounding from building up: the spacing is 81 or 82 and the
    // last ray lies at 8110.
    const std::int32_t idx = j * 8192 / 100;
    for (int k = 0; k < 6; ++k) {
      const std::int32_t ex = centre[k].x + ((gTables.cosine[idx] * length[k]) >> 15);
      const std::int32_t ey = centre[k].y + ((gTables.sine[idx] * length[k]) >> 15);
      DrawLineAdd(ctx->destination, ctx->clip, ctx->pitch, ex, ey, centre[k].x, centre[k].y,
                  colour[k], width);
    }
  }
}

}  // namespace tarvelo::animations
