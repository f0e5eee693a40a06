// Pulsing shapes at the picture's centre: Brumbo's swelling bubble, Quirl's three circling
// discs and Zephi's ring with its trail of the seven previous radii. Each follows the level
// with its own peak holder: instant rise, geometric fall.
#include "animations/pulses.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "pipeline/portable_math.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

struct Frame {
  std::int32_t width, height, cx, cy;
  std::int32_t size;  // PulseSize
};

Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.width = ctx.clip.right - ctx.clip.left;
  f.height = ctx.clip.bottom - ctx.clip.top;
  f.cx = ctx.clip.left + f.width / 2;
  f.cy = ctx.clip.top + f.height / 2;
  f.size = PulseSize(f.width, f.height);
  return f;
}

// A colour channel swinging between 1 and 255 with the frame counter.
std::uint32_t Swing(double rate, std::uint32_t frame) {
  return std::uint32_t(std::int32_t(math::Cos(rate * double(std::int32_t(frame))) * 127.0 + 128.0));
}

inline std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r << 16) | (g << 8) | b;
}

// floor(sqrt(n)) for any 64-bit n. The estimate comes from a signed conversion, which every
// build rounds alike (an unsigned 64-bit one takes a double rounding on 32-bit x86), and the
// root of a 64-bit number fits in 32 bits, so the corrections never overflow.
std::uint64_t IntegerSqrt(std::uint64_t n) {
  constexpr std::uint64_t kMaxRoot = 0xffffffffu;
  std::uint64_t x = std::uint64_t(std::sqrt(double(std::int64_t(n >> 1)) * 2.0));
  if (x > kMaxRoot) x = kMaxRoot;
  while (x > 0 && x * x > n) --x;
  while (x < kMaxRoot && (x + 1) * (x + 1) <= n) ++x;
  return x;
}

// The square-root rule extended past the shared table, for rings up to about 510 pixels
// (every radius a 1024 x 768 picture allows); built once, on the first ring that needs it.
constexpr std::uint32_t kWideSqrtSize = 1u << 17;
const std::int32_t* WideSqrtTable() {
  static const std::vector<std::int32_t> table = [] {
    std::vector<std::int32_t> t(kWideSqrtSize);
    for (std::uint32_t i = 0; i < kWideSqrtSize; ++i)
      t[i] = std::int32_t(IntegerSqrt(std::uint64_t(i) << 20));
    return t;
  }();
  return table.data();
}

}  // namespace

PulseFamilyState& PulseState() {
  static PulseFamilyState state;
  return state;
}

std::int32_t PulseSize(std::int32_t width, std::int32_t height) {
  const std::int32_t byWidth = std::int32_t(256.0 * double(width) * 0.4) >> 8;
  const std::int32_t byHeight = (256 * height * 8 / 15) >> 8;
  return std::min(byWidth, byHeight);
}

std::int32_t RingSqrt(std::uint32_t i) {
  if (i < std::uint32_t(kTableSize)) return gTables.sqrt[i];
  if (i < kWideSqrtSize) return WideSqrtTable()[i];
  return std::int32_t(IntegerSqrt(std::uint64_t(i) << 20));
}

void DrawRing(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
              std::int32_t r, std::int32_t t, std::uint32_t colour) {
  const std::int64_t reach = std::int64_t(r) + 2 * std::int64_t(t);
  const std::int64_t centre = 512 * std::int64_t(r), band = 1024 * std::int64_t(t);
  const std::int64_t slope = 32768 / (2 * std::int64_t(t));
  const std::int32_t* wide = (reach * reach * 2) / 4 >= kTableSize ? WideSqrtTable() : nullptr;
  const std::uint32_t rb = colour & 0xFF00FFu, g = colour & 0x00FF00u;

  // The box is mostly empty: only distances d with |d - r| < 2t are touched. s = Sqr[q / 4]
  // lies between 512 sqrt(q - 3) - 1 and 512 sqrt(q) (q = dx^2 + dy^2), so on each row the
  // touched pixels lie in [inner, outer] from the centre line with
  //   q > (r - 2t)^2  and  q <= reach^2 + reach + 4;
  // those spans are walked and each pixel still gets the exact test.
  const std::int64_t qMax = reach * reach + reach + 4;
  const std::int64_t innerRadius = std::int64_t(r) - 2 * std::int64_t(t);
  const std::int64_t qMin = innerRadius > 0 ? innerRadius * innerRadius + 1 : 0;
  for (std::int64_t dy = -reach; dy <= reach; ++dy) {
    const std::int64_t dy2 = dy * dy;
    const std::int64_t outer =
        std::min<std::int64_t>(reach, IntegerSqrt(std::uint64_t(qMax - dy2)));
    const std::int64_t inner =
        qMin > dy2 ? std::min<std::int64_t>(IntegerSqrt(std::uint64_t(qMin - dy2)), outer + 1) : 0;
    std::uint32_t* row = buffer + std::ptrdiff_t((cy + dy) * pitch + cx);
    const auto visit = [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t dx = from; dx <= to; ++dx) {
        const std::uint32_t q = std::uint32_t((dx * dx + dy2) >> 2);
        const std::int64_t s = q < std::uint32_t(kTableSize)            ? gTables.sqrt[q]
                               : (wide != nullptr && q < kWideSqrtSize) ? wide[q]
                                                                        : RingSqrt(q);
        const std::int64_t e = s > centre ? s - centre : centre - s;
        if (e >= band) continue;
        const std::uint32_t a = std::uint32_t(((band - e) * slope) >> 16);
        const std::uint32_t keep = 256u - a;
        std::uint32_t* p = row + dx;
        const std::uint32_t old = *p;
        *p = ((((old & 0xFF00FFu) * keep + rb * a) >> 8) & 0xFF00FFu) |
             ((((old & 0x00FF00u) * keep + g * a) >> 8) & 0x00FF00u);
      }
    };
    if (inner == 0) {
      visit(-outer, outer);
    } else {
      visit(-outer, -inner);
      visit(inner, outer);
    }
  }
}

void Brumbo(RenderContext* ctx) {
  PulseFamilyState& s = PulseState();
  const Frame f = ReadFrame(*ctx);
  const double level = double(ctx->soundLevel);
  s.brumboPeak = level < s.brumboPeak ? s.brumboPeak * 0.96 : level;
  const std::int32_t p = std::int32_t(s.brumboPeak);
  const std::int32_t radius = p * f.size / 700 + 1;
  const std::uint32_t t = s.brumboFrame;
  std::uint32_t r = Swing(0.0553, t);
  std::uint32_t g =
      std::uint32_t(std::int32_t(128.0 - math::Cos(0.0234 * double(std::int32_t(t))) * 127.0));
  std::uint32_t b = Swing(0.0415, t);
  if (ctx->beat == 1) {
    const std::uint32_t flash = std::uint32_t(p);
    r = std::min(r + flash, 255u);
    g = std::min(g + flash, 255u);
    b = std::min(b + flash, 255u);
  }
  DrawRimDisc(ctx->destination, ctx->clip, ctx->pitch, f.cx, f.cy, radius, Rgb(r, g, b));
  s.brumboFrame = t + 1u;
}

void Quirl(RenderContext* ctx) {
  PulseFamilyState& s = PulseState();
  const Frame f = ReadFrame(*ctx);
  const std::int32_t level = std::int32_t(ctx->soundLevel);
  // The peak holds a quarter of the level, yet is compared with the whole level.
  s.quirlPeak = double(level) < s.quirlPeak ? s.quirlPeak * 0.95 : double(level >> 2);
  const std::int32_t radius = std::int32_t(double(f.size) * s.quirlPeak * 0.00390625 + 1.0);
  const std::uint32_t t = s.quirlFrame;
  const double a = 0.1 * double(std::int32_t(t));
  const std::uint32_t ca = Swing(0.1, t), cb = Swing(0.32, t), cc = Swing(0.01, t);
  const std::uint32_t colour[3] = {Rgb(ca, cb, cc), Rgb(cc, ca, cb), Rgb(cb, cc, ca)};
  if (ctx->beat == 1) s.quirlStyle ^= 1;
  // Three discs 120 degrees apart at distance R from the centre, touching there.
  for (int k = 0; k < 3; ++k) {
    const double offset = a + double(k) * 2.094393333333333;
    const std::int32_t x = std::int32_t(double(f.cx) + math::Cos(offset) * double(radius));
    const std::int32_t y = std::int32_t(double(f.cy) + math::Sin(offset) * double(radius));
    if (s.quirlStyle == 0)
      DrawShadedDisc(ctx->destination, ctx->pitch, x, y, radius, colour[k]);
    else
      DrawRimDisc(ctx->destination, ctx->clip, ctx->pitch, x, y, radius, colour[k]);
  }
  s.quirlFrame = t + 1u;
}

void Zephi(RenderContext* ctx) {
  PulseFamilyState& s = PulseState();
  const Frame f = ReadFrame(*ctx);
  const std::int32_t level = std::int32_t(ctx->soundLevel) & 255;
  s.zephiPeak = double(level) < s.zephiPeak ? s.zephiPeak * 0.9 : double(level);
  const std::int32_t limit = std::min(f.width >> 1, f.height >> 1);
  // Older rings first, each moved one place down the trail.
  for (int k = 6; k >= 0; --k) {
    s.ringRadius[k + 1] = s.ringRadius[k];
    s.ringColour[k + 1] = s.ringColour[k];
    if (s.ringRadius[k] + 1 < limit)
      DrawRing(ctx->destination, ctx->pitch, f.cx, f.cy, s.ringRadius[k] + 1, 2, s.ringColour[k]);
  }
  const std::uint32_t t = s.zephiFrame;
  s.ringRadius[0] = std::int32_t(double(f.size) * s.zephiPeak * 0.00234375);
  s.ringColour[0] = Rgb(Swing(0.1, t), Swing(0.032, t), Swing(0.21, t));
  if (s.ringRadius[0] + 1 < limit)
    DrawRing(ctx->destination, ctx->pitch, f.cx, f.cy, s.ringRadius[0] + 1, 4, 0xFFFFFFu);
  s.zephiFrame = t + 1u;
}

}  // namespace tarvelo::animations
