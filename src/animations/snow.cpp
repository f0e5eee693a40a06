// Snow and Snow_Small: far flakes are single white pixels that fall slowly and wander
// little; middle and near flakes are soft discs that fall faster and sway more. Snow_Small
// draws smaller discs.
#include "animations/snow.h"

#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

struct SnowArgs {
  std::int32_t a1, a2, a3;
};

inline std::int32_t CosAt(std::uint32_t n, std::uint32_t rate) {
  return gTables.cosine[(n * rate) & std::uint32_t(kTableSize - 1)];
}

void UpdateFlake(RenderContext* ctx, ParticleRecord* r) {
  SnowFamilyState& s = SnowState();
  FlakeParticle& f = r->flake;
  const std::uint32_t n = std::uint32_t(ctx->frameCount);
  switch (f.kind) {
    case 0:
      f.x += (RandomDraw() % 3) + ((CosAt(n, 7) * s.wind) >> 22) - 1;
      break;
    case 1:
      f.x += ((CosAt(n, 12) * s.wind * 3) >> 22) + (RandomDraw() % 5) - 2;
      break;
    default:
      f.x += ((CosAt(n, 10) * s.wind * 7) >> 22) + (RandomDraw() % 7) - 3;
      break;
  }
  f.y += f.speed;
  if (f.y >= ctx->clip.bottom - ctx->clip.top) s.list.Remove(r);
}

void SnowFrame(RenderContext* ctx, const SnowArgs& args) {
  SnowFamilyState& s = SnowState();
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  if (ctx->firstFrame == 1) {
    s.list.Clear();
    s.fall = (h * args.a1) / 1024;
    s.wind = args.a2;
    s.size = std::int32_t(std::sqrt(double(h)) * args.a3 * 0.027777777777777776);
    ctx->frameCount = 0;
  }
  SmoothSoundLevel(ctx, 0.9, 1.0);
  AdvanceFrameCount(ctx);
  s.list.UpdateAll(ctx);
  if (ctx->soundLevel > 32.0f) {
    for (int i = 0; i < 16; ++i) {
      ParticleRecord* r = s.list.Allocate();
      if (!r) break;
      FlakeParticle& f = r->flake;
      f.x = RandomDraw() % (2 * w) - (w >> 1);
      f.kind = RandomDraw() % 3;
      const std::int32_t spread = f.kind == 0 ? 3 : (f.kind == 1 ? 5 : 7);
      f.speed = (RandomRange(0, spread) * s.fall) / 128 + 1;
      r->colour = 0xFFFFFFu;
      r->update = &UpdateFlake;
      s.list.Append(r);
    }
  }
  std::uint32_t* origin = ctx->destination + std::ptrdiff_t(c.top) * ctx->pitch + c.left;
  const std::int32_t middle = (s.size * w * 3) / 32768 + 2;
  const std::int32_t near = (s.size * w * 6) / 32768 + 2;
  s.list.DrawAll([&](const ParticleRecord& r) {
    const FlakeParticle& f = r.flake;
    if (f.kind == 0) {
      if (1 < f.x && f.x < w - 2 && 1 < f.y && f.y < h - 2)
        origin[std::ptrdiff_t(f.y) * ctx->pitch + f.x] = 0xFFFFFFu;
      return;
    }
    const std::int32_t size = f.kind == 1 ? middle : near;
    if (size > kMaxFlakeSize) return;
    if (size < f.x && f.x < w - size && size < f.y && f.y < h - size)
      DrawSnowFlake(origin, f.x, f.y, ctx->pitch, size);
  });
}

}  // namespace

SnowFamilyState& SnowState() {
  static SnowFamilyState state;
  return state;
}

void BuildFlakeMasks(std::uint8_t* masks) {
  for (int s = 1; s <= kMaxFlakeSize; ++s) {
    std::uint8_t* m = masks + FlakeMaskOffset(s);
    const double c = s / 2.0;
    const double peak = 255 - 4 * (s - 1);
    for (int r = 0; r < s; ++r) {
      for (int q = 0; q < s; ++q) {
        const double d2 = (q - c) * (q - c) + (r - c) * (r - c);
        const double a = peak - d2 * peak / (c * c);
        m[r * s + q] = a > 0.0 ? std::uint8_t(a) : 0;
      }
    }
  }
}

void DrawSnowFlake(std::uint32_t* buffer, std::int32_t x, std::int32_t y, std::int32_t pitch,
                   std::int32_t s) {
  const std::uint8_t* m = SnowState().masks + FlakeMaskOffset(s);
  const std::int32_t half = (s - 1) >> 1;
  for (std::int32_t r = 0; r < s; ++r) {
    std::uint32_t* row = buffer + std::ptrdiff_t(y - half + r) * pitch + (x - half);
    for (std::int32_t q = 0; q < s; ++q) {
      const std::uint32_t a = m[r * s + q];
      if (a == 0) continue;
      // (old (256 - a) + 255 a) >> 8 per channel.
      const std::uint32_t old = row[q], keep = 256u - a;
      const std::uint32_t rb = (((old & 0xFF00FFu) * keep + 0xFF00FFu * a) >> 8) & 0xFF00FFu;
      const std::uint32_t g = (((old & 0x00FF00u) * keep + 0x00FF00u * a) >> 8) & 0x00FF00u;
      row[q] = rb | g;
    }
  }
}

void SnowStart() {
  SnowFamilyState& s = SnowState();
  s.list.Clear();
  BuildFlakeMasks(s.masks);
}
void SnowStop() {
  SnowState().list.Release();
}

void Snow(RenderContext* ctx) {
  SnowFrame(ctx, {128, 128, 128});
}
void Snow_Small(RenderContext* ctx) {
  SnowFrame(ctx, {128, 128, 64});
}

}  // namespace tarvelo::animations
