// The spectrum as a slowly turning ring of dots around the picture's centre: each dot is one
// bin, pushed outward and grown by its peak-held magnitude, and coloured by its place on the
// ring, so the ring is a colour wheel. The four entries differ in the bins they use, the
// number of dots and how a dot is drawn.
#include <algorithm>
#include <cmath>

#include "animations/animations.h"
#include "animations/dots.h"
#include "draw/primitives.h"
#include "pipeline/portable_math.h"

namespace tarvelo::animations {
namespace {

constexpr float kTurn = 6.283184f;
constexpr int kSpriteSize = 129;  // built one wider than the 128 the lens reads
constexpr int kLensSpriteSize = 128;

int DotCount(int mode) {
  return (mode == 0 || mode == 3) ? 60 : 128;
}

void Ring(RenderContext* ctx, int mode) {
  const int count = DotCount(mode);
  std::uint32_t* sprite = nullptr;
  if (mode == 3) {
    if (ctx->firstFrame == 1) {
      ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
      if (ctx->workBuffer[0] != nullptr)
        MakeBallTexture(ctx->workBuffer[0], ctx->pitch, 0, 0, kSpriteSize, true);
    }
    // Without a sprite there is nothing to draw the balls with: skip the frame.
    if (ctx->workBuffer[0] == nullptr) return;
    ctx->keepBuffer(ctx->workSlot[0]);
    sprite = ctx->workBuffer[0];
  }

  SpectrumDotState& s = SpectrumDotRing();
  s.phase += 0.02f;
  if (s.phase > kTurn) s.phase = 0.0f;

  const ClipRect& clip = ctx->clip;
  const std::int32_t width = clip.right - clip.left, height = clip.bottom - clip.top;
  for (int i = 0; i < count; ++i) {
    const RingDot dot = NextRingDot(mode, i, ctx->spectrum, clip);
    const std::int32_t size = std::int32_t(dot.size);
    switch (mode) {
      case 0:
        DrawRimDisc(ctx->destination, clip, ctx->pitch, dot.x, dot.y, size, dot.colour);
        break;
      case 1:
        AddFadingCross(ctx->destination, ctx->pitch, clip, dot.x, dot.y, size,
                       std::int32_t((dot.colour >> 16) & 0xFF),
                       std::int32_t((dot.colour >> 8) & 0xFF), std::int32_t(dot.colour & 0xFF));
        break;
      case 2:
        DrawGlow(ctx->destination, ctx->pitch, dot.x, dot.y, size / 2, dot.colour, 32);
        break;
      default:
        // The rows below the sprite hold the lens's temporary copy.
        DrawLensBall(ctx->destination, sprite + std::ptrdiff_t(kLensSpriteSize) * ctx->pitch,
                     ctx->pitch, dot.x, dot.y, std::int32_t(2.0f * dot.size), sprite,
                     kLensSpriteSize, dot.colour, width, height);
        break;
    }
  }
}

}  // namespace

SpectrumDotState& SpectrumDotRing() {
  static SpectrumDotState state;
  return state;
}

RingDot NextRingDot(int mode, int i, const std::uint8_t* spectrum, const ClipRect& clip) {
  SpectrumDotState& s = SpectrumDotRing();
  const int count = DotCount(mode);
  const bool sparse = (mode == 0 || mode == 3);
  const std::int32_t width = clip.right - clip.left, height = clip.bottom - clip.top;
  const std::int32_t scale = std::min(width * 256 / 640, height * 256 / 480);
  const std::int32_t cx = clip.left + width / 2, cy = clip.top + height / 2;

  // The factor i + 4 lifts the higher bins, which carry less energy.
  const int bin = sparse ? i + 20 : i;
  const float mag = std::sqrt(float(std::int32_t(spectrum[bin]) * (i + 4))) * 4.0f + 16.0f;
  s.current[i] = mag;
  // Peaks fall by 8 % a frame but never below the live value.
  const float v = mag < s.held[i] ? s.held[i] * 0.92f : mag;
  s.held[i] = v;

  const float b = float(i) * kTurn / float(count);
  const float a = b + s.phase;
  const float rad = float(scale) * v / 256.0f;
  float size = sparse ? rad / 4.0f + 2.0f : rad / 3.0f + 2.0f;
  if (float(cy - 10) < size) size = float(cy - 10);

  // Loud bins press their dots against the picture's edges instead of leaving it; the clamp
  // also keeps the unclipped glows inside the picture.
  float x = float(cx) + rad * float(math::Cos(double(a)));
  if (x < float(clip.left) + size) x = float(clip.left) + size;
  if (x > float(clip.right) - size - 1.0f) x = float(clip.right) - size - 1.0f;
  float y = float(cy) + rad * float(math::Sin(double(a)));
  if (y < float(clip.top) + size) y = float(clip.top) + size;
  if (y > float(clip.bottom) - size - 1.0f) y = float(clip.bottom) - size - 1.0f;

  const double opposite = double(kTurn) * double(i + count / 2) / double(count);
  RingDot dot;
  dot.x = std::int32_t(x);
  dot.y = std::int32_t(y);
  dot.size = size;
  dot.colour = (std::uint32_t(128.0 + 127.0 * math::Cos(double(b))) << 16) |
               (std::uint32_t(128.0 + 127.0 * math::Sin(double(b))) << 8) |
               std::uint32_t(128.0 + 127.0 * math::Cos(opposite));
  return dot;
}

void AddFadingCross(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip, std::int32_t x,
                    std::int32_t y, std::int32_t r, std::int32_t red, std::int32_t green,
                    std::int32_t blue) {
  if (x < clip.left || x >= clip.right - 1 || y < clip.top || y >= clip.bottom - 1) return;
  const std::int32_t k = 65536 / r;
  const auto add = [&](std::uint32_t* p, std::int32_t d) {
    const std::uint32_t old = *p;
    const auto channel = [d](std::uint32_t now, std::int32_t col) {
      return std::uint32_t(std::min<std::int32_t>(
          std::int32_t(now) + col - std::int32_t((std::int64_t(d) * col) >> 16), 255));
    };
    *p = (channel((old >> 16) & 0xFF, red) << 16) | (channel((old >> 8) & 0xFF, green) << 8) |
         channel(old & 0xFF, blue);
  };
  std::uint32_t* row = buffer + std::ptrdiff_t(y) * pitch;
  for (std::int32_t px = std::max(x - r, clip.left); px <= std::min(x + r, clip.right - 1); ++px)
    add(row + px, std::abs(px - x) * k);
  for (std::int32_t py = std::max(y - r, clip.top); py <= std::min(y + r, clip.bottom - 1); ++py)
    add(buffer + std::ptrdiff_t(py) * pitch + x, std::abs(py - y) * k);
}

void SpectrumDot(RenderContext* ctx) {
  Ring(ctx, 0);
}
void SpectrumDot2(RenderContext* ctx) {
  Ring(ctx, 1);
}
void SpectrumDot3(RenderContext* ctx) {
  Ring(ctx, 2);
}
void SpectrumDot4(RenderContext* ctx) {
  Ring(ctx, 3);
}

}  // namespace tarvelo::animations
