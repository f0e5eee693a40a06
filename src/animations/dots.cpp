// Dot sprays and the dot rosette: loose points driven only by the sound level. Each frame
// only adds new points; whatever the running effect keeps of earlier frames forms the trails.
#include "animations/dots.h"

#include <algorithm>
#include <cmath>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"

namespace tarvelo::animations {
namespace {

struct Frame {
  std::int32_t level;  // 0..255
  std::int32_t left, top, right, bottom, width, height;
  std::int32_t scale;  // 256 at 640 x 480
};

Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.level = std::int32_t(ctx.soundLevel) & 255;
  f.left = ctx.clip.left;
  f.top = ctx.clip.top;
  f.right = ctx.clip.right;
  f.bottom = ctx.clip.bottom;
  f.width = f.right - f.left;
  f.height = f.bottom - f.top;
  f.scale = std::min(f.width * 256 / 640, f.height * 256 / 480);
  return f;
}

struct Cloud {
  std::uint32_t colour;
  std::int32_t cx, cy;
};

// Colour and centre of a spray cloud from its phase: the centre wanders on a Lissajous path
// within a quarter of the picture around its middle, and louder music runs the phase faster.
Cloud CloudAt(const Frame& f, std::int32_t phase) {
  const double p = double(phase);
  const auto channel = [](double v) { return std::uint32_t(std::int32_t(v) & 255); };
  Cloud c;
  c.colour = (channel(100.0 + 90.0 * math::Cos(0.00993 * p)) << 16) |
             (channel(100.0 + 90.0 * math::Cos(0.012151 * p)) << 8) |
             channel(100.0 + 90.0 * math::Sin(0.0273 * p));
  c.cx = std::int32_t(double(f.left + f.width / 2) + double(f.width / 4) * math::Cos(0.0161 * p));
  c.cy = std::int32_t(double(f.top + f.height / 2) + double(f.height / 4) * math::Sin(0.018 * p));
  return c;
}

}  // namespace

DotFamilyState& DotState() {
  static DotFamilyState state;
  return state;
}

void AddPlusSaturated(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                      std::uint32_t colour) {
  AddPixelSaturated(buffer, pitch, x, y - 2, colour);
  AddPixelSaturated(buffer, pitch, x, y - 1, colour);
  for (std::int32_t dx = -2; dx <= 2; ++dx) AddPixelSaturated(buffer, pitch, x + dx, y, colour);
  AddPixelSaturated(buffer, pitch, x, y + 1, colour);
  AddPixelSaturated(buffer, pitch, x, y + 2, colour);
}

void AddPlusSaturatedClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                             std::int32_t x, std::int32_t y, std::uint32_t colour) {
  if (x - 2 >= clip.left && x + 2 < clip.right && y - 2 >= clip.top && y + 2 < clip.bottom) {
    AddPlusSaturated(buffer, pitch, x, y, colour);
    return;
  }
  const auto add = [&](std::int32_t px, std::int32_t py) {
    if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom)
      AddPixelSaturated(buffer, pitch, px, py, colour);
  };
  add(x, y - 2);
  add(x, y - 1);
  for (std::int32_t dx = -2; dx <= 2; ++dx) add(x + dx, y);
  add(x, y + 1);
  add(x, y + 2);
}

void Dot(RenderContext* ctx) {
  DotFamilyState& s = DotState();
  const Frame f = ReadFrame(*ctx);
  s.dotPhase = AddWrap(s.dotPhase, f.level / 16);
  const Cloud cloud = CloudAt(f, s.dotPhase);
  const std::int32_t n = f.level * f.scale;
  const std::int32_t spread = n / 700, count = n / 4;
  // The cloud's wander and spread keep both it and its mirror inside the picture.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = cloud.cx + RandomRangeAvg(-spread, spread, 5);
    const std::int32_t y = cloud.cy + RandomRangeAvg(-spread, spread, 5);
    AddPixelSaturated(ctx->destination, ctx->pitch, x, y, cloud.colour);
    AddPixelSaturated(ctx->destination, ctx->pitch, f.right - x + f.left, f.bottom - y + f.top,
                      cloud.colour);
  }
}

void Dot2(RenderContext* ctx) {
  DotFamilyState& s = DotState();
  const Frame f = ReadFrame(*ctx);
  s.dot2Phase = AddWrap(s.dot2Phase, f.level / 16);
  const Cloud cloud = CloudAt(f, s.dot2Phase);
  const std::int32_t n = f.level * f.scale;
  const std::int32_t spread = n / 512, count = n / 64;
  // The spread plus the wander can carry the tail of the cloud past the picture's edge (and,
  // in the largest pictures, past the guard margin), so these plus signs are clipped.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t x = cloud.cx + RandomRangeAvg(-spread, spread, 5);
    const std::int32_t y = cloud.cy + RandomRangeAvg(-spread, spread, 5);
    AddPlusSaturatedClipped(ctx->destination, ctx->pitch, ctx->clip, x, y, cloud.colour);
  }
}

void Dot3(RenderContext* ctx) {
  DotFamilyState& s = DotState();
  const Frame f = ReadFrame(*ctx);
  const double c0 = double(s.dot3Counter);
  const std::uint32_t colour = (std::uint32_t(128.0 + 127.0 * math::Sin(0.0273 * c0)) << 16) |
                               (std::uint32_t(128.0 + 127.0 * math::Cos(0.012151 * c0)) << 8) |
                               std::uint32_t(128.0 + 127.0 * math::Cos(0.00993 * c0));
  s.dot3Counter = AddWrap(s.dot3Counter, 1);
  const double c = double(s.dot3Counter);
  const float a1 = float(0.08641 * math::Cos(0.02 * c));
  const float a2 = float(0.00123 * f.level);
  const float len = (2.0f * float(f.level) * (1.0f / 3.0f) + 1.0f) * float(f.scale) / 256.0f;

  // Rescale the tumbling vector to the level's length, then tumble it.
  float& x = s.rosetteX;
  float& y = s.rosetteY;
  float& z = s.rosetteZ;
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0f) {
    x = y = z = len;
  } else {
    const float k = len / length;
    x *= k;
    y *= k;
    z *= k;
  }
  RotatePairInverse(&y, &z, 0.032f);
  RotatePair(&x, &z, a1);
  RotatePairInverse(&x, &y, a2);

  const std::int32_t radius = std::max(1, (f.level * f.scale * 30 / 256) / 256);
  const float cx = float(f.left + f.width / 2), cy = float(f.top + f.height / 2);
  DrawShadedDisc(ctx->destination, ctx->pitch, std::int32_t(cx + x), std::int32_t(cy + y), radius,
                 colour);
  // The other six discs sit at steps of 2 pi / 7 on the same circle.
  float a = x, b = y;
  for (int i = 0; i < 6; ++i) {
    RotatePairInverse(&a, &b, 0.8975977f);
    DrawShadedDisc(ctx->destination, ctx->pitch, std::int32_t(cx + a), std::int32_t(cy + b), radius,
                   colour);
  }
}

}  // namespace tarvelo::animations
