// Snow and Snow_Small: far flakes are single white pixels that fall slowly and wander
// little; middle and near flakes are soft discs that fall faster and sway more. Snow_Small
// draws smaller discs.
#include "animations/snow.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "animations/animations.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr int kPrefetchFlakes = 8;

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
  // The flakes lie scattered over a picture far larger than the nearer caches, so each one's
  // rows are asked for a few flakes ahead, while the flakes before it are still blending.
  const auto size = [&](const FlakeParticle& f) { return f.kind == 1 ? middle : near; };
  const auto inside = [&](const FlakeParticle& f, std::int32_t n) {
    return n < f.x && f.x < w - n && n < f.y && f.y < h - n;
  };
  const auto prefetch = [&](const ParticleRecord* r) {
    if (!r) return;
    const FlakeParticle& f = r->flake;
    const std::int32_t n = size(f);
    if (f.kind == 0 || n > kMaxFlakeSize || !inside(f, n)) return;
    const std::int32_t half = (n - 1) >> 1;
    const std::uint32_t* p = origin + std::ptrdiff_t(f.y - half) * ctx->pitch + (f.x - half);
    for (std::int32_t row = 0; row < n; ++row, p += ctx->pitch) {
      __builtin_prefetch(p, 1);
      __builtin_prefetch(p + n - 1, 1);
    }
  };
  const ParticleRecord* ahead = s.list.head();
  for (int i = 0; i < kPrefetchFlakes && ahead; ++i, ahead = ahead->next) prefetch(ahead);
  s.list.DrawAll([&](const ParticleRecord& r) {
    if (ahead) {
      prefetch(ahead);
      ahead = ahead->next;
    }
    const FlakeParticle& f = r.flake;
    if (f.kind == 0) {
      if (1 < f.x && f.x < w - 2 && 1 < f.y && f.y < h - 2)
        origin[std::ptrdiff_t(f.y) * ctx->pitch + f.x] = 0xFFFFFFu;
      return;
    }
    const std::int32_t n = size(f);
    if (n > kMaxFlakeSize) return;
    if (inside(f, n)) DrawSnowFlake(origin, f.x, f.y, ctx->pitch, n);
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

namespace {

// (old (256 - a) + 255 a) >> 8 per channel: the flake's white laid over the picture with
// alpha a (1..255); the top byte comes out zero.
inline std::uint32_t BlendFlakePixel(std::uint32_t old, std::uint32_t a) {
  const std::uint32_t keep = 256u - a;
  const std::uint32_t rb = (((old & 0xFF00FFu) * keep + 0xFF00FFu * a) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((old & 0x00FF00u) * keep + 0x00FF00u * a) >> 8) & 0x00FF00u;
  return rb | g;
}

}  // namespace

void DrawSnowFlakePlain(std::uint32_t* buffer, std::int32_t x, std::int32_t y, std::int32_t pitch,
                        std::int32_t s) {
  const std::uint8_t* m = SnowState().masks + FlakeMaskOffset(s);
  const std::int32_t half = (s - 1) >> 1;
  for (std::int32_t r = 0; r < s; ++r) {
    std::uint32_t* row = buffer + std::ptrdiff_t(y - half + r) * pitch + (x - half);
    for (std::int32_t q = 0; q < s; ++q) {
      if (const std::uint32_t a = m[r * s + q]) row[q] = BlendFlakePixel(row[q], a);
    }
  }
}

// Four pixels a step on 16-bit channel lanes. Per channel (c (256 - a) + 255 a) >> 8 is
// c + ((255 - c) a >> 8), since 256 c drops out of the shift whole; (255 - c) a >> 8 is the
// high half of ((255 - c) << 8) a, and c plus it stays within 255, so a plain byte add ends
// it. The top byte gets no alpha, so a pixel the mask leaves out keeps its whole word; a
// blended one gets a zero top byte, as in the plain form.
void DrawSnowFlake(std::uint32_t* buffer, std::int32_t x, std::int32_t y, std::int32_t pitch,
                   std::int32_t s) {
#if defined(__SSE2__)
  const std::uint8_t* m = SnowState().masks + FlakeMaskOffset(s);
  const std::int32_t half = (s - 1) >> 1;
  const std::int32_t wide = s & ~3;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (std::int32_t r = 0; r < s; ++r) {
    std::uint32_t* row = buffer + std::ptrdiff_t(y - half + r) * pitch + (x - half);
    const std::uint8_t* mr = m + r * s;
    std::int32_t q = 0;
    for (; q < wide; q += 4) {
      std::uint32_t four;
      std::memcpy(&four, mr + q, 4);
      if (four == 0) continue;
      const __m128i bytes = _mm_cvtsi32_si128(std::int32_t(four));
      const __m128i twice = _mm_unpacklo_epi8(bytes, bytes);
      // Each pixel's alpha in its three colour bytes.
      const __m128i alpha = _mm_and_si128(_mm_unpacklo_epi16(twice, twice), colour);
      const __m128i aLo = _mm_unpacklo_epi8(alpha, zero), aHi = _mm_unpackhi_epi8(alpha, zero);
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + q));
      const __m128i inverse = _mm_xor_si128(old, ones);
      const __m128i dLo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, inverse), aLo);
      const __m128i dHi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, inverse), aHi);
      const __m128i blended = _mm_add_epi8(old, _mm_packus_epi16(dLo, dHi));
      const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(alpha, zero), colour);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + q), _mm_and_si128(blended, keep));
    }
    for (; q < s; ++q)
      if (const std::uint32_t a = mr[q]) row[q] = BlendFlakePixel(row[q], a);
  }
#else
  DrawSnowFlakePlain(buffer, x, y, pitch, s);
#endif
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
