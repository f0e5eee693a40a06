// The warp effects: the driver the eighteen single warps share, SmartEffect, and the
// samplers that fetch the new frame from the previous one through a map.
#include <cstring>
#include <utility>

#include "effects/effects.h"
#include "effects/warp_map.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo {
namespace {

constexpr std::uint32_t Half(std::uint32_t p) {
  return (p >> 1) & 0x7F7F7Fu;
}
constexpr std::uint32_t Quarter(std::uint32_t p) {
  return (p >> 2) & 0x3F3F3Fu;
}
constexpr std::uint32_t Eighth(std::uint32_t p) {
  return (p >> 3) & 0x1F1F1Fu;
}
constexpr std::uint32_t Sixteenth(std::uint32_t p) {
  return (p >> 4) & 0x0F0F0Fu;
}

// Every sampler works from a position in half pixels: its whole part and rounding bit give
// the nearest pixel ((h + 1) >> 1), and the other column and row of the enclosing pair lie
// one step toward the lower half (rounding bit 0: the next one, 1: the previous one). The
// nearest tap gets a half, the others a quarter each, or (fading) a quarter, an eighth and
// a sixteenth for the one across, the one below or above, and the diagonal one.
template <bool kFade, std::ptrdiff_t kStride>
inline std::uint32_t Taps(const std::uint32_t* src, std::ptrdiff_t pitch, std::int32_t hx,
                          std::int32_t hy) {
  const std::ptrdiff_t p = kStride ? kStride : pitch;
  const std::uint32_t* n = src + std::ptrdiff_t((hy + 1) >> 1) * p + ((hx + 1) >> 1);
  const std::ptrdiff_t ox = 1 - 2 * (hx & 1);
  const std::ptrdiff_t oy = p - 2 * p * (hy & 1);
  if constexpr (kFade) {
    return Half(n[0]) + Quarter(n[ox]) + Eighth(n[oy]) + Sixteenth(n[ox + oy]);
  } else {
    return Half(n[0]) + Quarter(n[oy]) + Quarter(n[ox]);
  }
}

#if defined(__SSE2__)
// Four neighbouring destination pixels at once: the positions and the channel arithmetic in
// vector lanes, the fetches one by one. Only for the frame buffers' own pitch.
template <bool kFade>
inline void Taps4(std::uint32_t* d, const std::uint32_t* src, __m128i hx, __m128i hy) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i xf = _mm_and_si128(hx, one), yf = _mm_and_si128(hy, one);
  const __m128i xn = _mm_srai_epi32(_mm_add_epi32(hx, one), 1);
  const __m128i yn = _mm_srai_epi32(_mm_add_epi32(hy, one), 1);
  static_assert(kPitch == 1024 + 16);
  const __m128i n = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(yn, 10), _mm_slli_epi32(yn, 4)), xn);
  const __m128i ox = _mm_sub_epi32(one, _mm_add_epi32(xf, xf));
  const __m128i oy = _mm_sub_epi32(
      _mm_set1_epi32(kPitch),
      _mm_and_si128(_mm_sub_epi32(_mm_setzero_si128(), yf), _mm_set1_epi32(2 * kPitch)));
  alignas(16) std::int32_t i[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), n);
  _mm_store_si128(reinterpret_cast<__m128i*>(i + 4), _mm_add_epi32(n, ox));
  _mm_store_si128(reinterpret_cast<__m128i*>(i + 8), _mm_add_epi32(n, oy));
  if constexpr (kFade)
    _mm_store_si128(reinterpret_cast<__m128i*>(i + 12), _mm_add_epi32(_mm_add_epi32(n, ox), oy));
  auto fetch = [src, &i](int k) {
    return _mm_set_epi32(int(src[i[k + 3]]), int(src[i[k + 2]]), int(src[i[k + 1]]),
                         int(src[i[k]]));
  };
  auto part = [](__m128i v, int shift, std::uint32_t mask) {
    return _mm_and_si128(_mm_srli_epi32(v, shift), _mm_set1_epi32(int(mask)));
  };
  __m128i r = _mm_add_epi32(part(fetch(0), 1, 0x7F7F7F), part(fetch(4), 2, 0x3F3F3F));
  if constexpr (kFade) {
    r = _mm_add_epi32(r, part(fetch(8), 3, 0x1F1F1F));
    r = _mm_add_epi32(r, part(fetch(12), 4, 0x0F0F0F));
  } else {
    r = _mm_add_epi32(r, part(fetch(8), 2, 0x3F3F3F));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), r);
}

// Four signed 16-bit entries widened to 32 bits.
inline __m128i Load4(const WarpEntry* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// a + ((b - a) * t >> 8) per lane, for a and b in 16-bit range and t in 0..255.
inline __m128i Glide4(__m128i a, __m128i b, __m128i t16) {
  const __m128i diff = _mm_packs_epi32(_mm_sub_epi32(b, a), _mm_setzero_si128());
  const __m128i lo = _mm_mullo_epi16(diff, t16), hi = _mm_mulhi_epi16(diff, t16);
  return _mm_add_epi32(a, _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 8));
}
#endif

template <bool kFade, std::ptrdiff_t kStride>
void SampleRows(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                int w, int h) {
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  for (int y = 0; y < h; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    const WarpEntry* mx = map + row;
    const WarpEntry* my = mx + plane;
    std::uint32_t* d = dst + row;
    int x = 0;
#if defined(__SSE2__)
    if constexpr (kStride == kPitch) {
      for (; x + 4 <= w; x += 4)
        Taps4<kFade>(d + x, src, _mm_srai_epi32(Load4(mx + x), 3),
                     _mm_srai_epi32(Load4(my + x), 3));
    }
#endif
    for (; x < w; ++x) d[x] = Taps<kFade, kStride>(src, pitch, mx[x] >> 3, my[x] >> 3);
  }
}

template <bool kFade>
void Sample(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch, int w,
            int h) {
  if (pitch == kPitch) {
    SampleRows<kFade, kPitch>(dst, src, map, pitch, w, h);
  } else {
    SampleRows<kFade, 0>(dst, src, map, pitch, w, h);
  }
}

template <bool kFade, std::ptrdiff_t kStride>
void SampleBlendRows(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                     const WarpEntry* mapQ, int t, int pitch, int w, int h) {
  const std::int32_t weight = t & 255;
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
#if defined(__SSE2__)
  const __m128i t16 = _mm_set1_epi16(std::int16_t(weight));
#endif
  for (int y = 0; y < h; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    const WarpEntry* px = mapP + row;
    const WarpEntry* py = px + plane;
    const WarpEntry* qx = mapQ + row;
    const WarpEntry* qy = qx + plane;
    std::uint32_t* d = dst + row;
    int x = 0;
#if defined(__SSE2__)
    if constexpr (kStride == kPitch) {
      for (; x + 4 <= w; x += 4) {
        const __m128i hx =
            Glide4(_mm_srai_epi32(Load4(px + x), 3), _mm_srai_epi32(Load4(qx + x), 3), t16);
        const __m128i hy =
            Glide4(_mm_srai_epi32(Load4(py + x), 3), _mm_srai_epi32(Load4(qy + x), 3), t16);
        Taps4<kFade>(d + x, src, hx, hy);
      }
    }
#endif
    for (; x < w; ++x) {
      const std::int32_t ax = px[x] >> 3, ay = py[x] >> 3;
      const std::int32_t hx = ax + ((((qx[x] >> 3) - ax) * weight) >> 8);
      const std::int32_t hy = ay + ((((qy[x] >> 3) - ay) * weight) >> 8);
      d[x] = Taps<kFade, kStride>(src, pitch, hx, hy);
    }
  }
}

template <bool kFade>
void SampleBlend(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                 const WarpEntry* mapQ, int t, int pitch, int w, int h) {
  if (pitch == kPitch) {
    SampleBlendRows<kFade, kPitch>(dst, src, mapP, mapQ, t, pitch, w, h);
  } else {
    SampleBlendRows<kFade, 0>(dst, src, mapP, mapQ, t, pitch, w, h);
  }
}

// Used when the pool could not lend the maps: the effect then keeps the picture, as an
// effect that does nothing would.
void KeepPicture(std::uint32_t* dst, const std::uint32_t* src, int pitch, int w, int h) {
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + std::ptrdiff_t(y) * pitch, src + std::ptrdiff_t(y) * pitch,
                std::size_t(w) * sizeof(std::uint32_t));
}

// Borrows the two map buffers at the start of a series. If either loan fails both are
// dropped: an unkept loan goes back to the pool at the end of the frame.
void BorrowMaps(WarpState& st) {
  RenderContext& c = st.context();
  st.mapABuffer() = c.borrowBuffer(&st.slotA());
  st.mapBBuffer() = c.borrowBuffer(&st.slotB());
  st.auxBuffer() = nullptr;  // the table users borrow their own when they rebuild
  if (!st.mapABuffer() || !st.mapBBuffer()) st.mapABuffer() = st.mapBBuffer() = nullptr;
}

void DrawParams(WarpState& st) {
  for (int i = 0; i < kWarpParams; ++i) st.param(i) = RandomDraw();
}

struct Frame {
  int w, h;
  std::uint32_t* dst;
  const std::uint32_t* src;
};

Frame FrameOf(const RenderContext& c) {
  const std::ptrdiff_t offset = std::ptrdiff_t(c.clip.top) * c.pitch + c.clip.left;
  return {c.clip.right - c.clip.left, c.clip.bottom - c.clip.top, c.destination + offset,
          c.source + offset};
}

// Advances a build position without letting it run on for ever once the map is complete.
void AdvanceBuildRow(WarpState& st, int h, int rows) {
  if (st.buildRow() <= h) st.buildRow() += rows;
}

void RunWarp(RenderContext* ctx, WarpMapBuilder builder) {
  WarpMaps().current = builder;
  WarpDriver(ctx);
}

}  // namespace

bool FrameIsBright(const std::uint32_t* buffer, int pitch, int w, int h, int threshold) {
  std::int32_t sum = 0;
  for (int i = 0; i < 32; ++i) {
    const int x = RandomDraw() % (w >> 1) + (w >> 2);
    const int y = RandomDraw() % (h >> 1) + (h >> 2);
    const std::uint32_t p = buffer[std::ptrdiff_t(y) * pitch + x];
    sum += std::int32_t((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF));
  }
  return sum / 96 > threshold;
}

void WarpSample(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                int w, int h) {
  Sample<false>(dst, src, map, pitch, w, h);
}

void WarpSampleFade(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                    int w, int h) {
  Sample<true>(dst, src, map, pitch, w, h);
}

void WarpSampleBlend(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                     const WarpEntry* mapQ, int t, int pitch, int w, int h) {
  SampleBlend<false>(dst, src, mapP, mapQ, t, pitch, w, h);
}

void WarpSampleBlendFade(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                         const WarpEntry* mapQ, int t, int pitch, int w, int h) {
  SampleBlend<true>(dst, src, mapP, mapQ, t, pitch, w, h);
}

void WarpDriver(RenderContext* ctx) {
  WarpState st(ctx);
  const Frame f = FrameOf(*ctx);
  const int pitch = ctx->pitch;
  const bool first = ctx->firstFrame == 1;
  if (first) BorrowMaps(st);
  if (!st.mapA()) return KeepPicture(f.dst, f.src, pitch, f.w, f.h);
  ctx->keepBuffer(st.slotA());
  ctx->keepBuffer(st.slotB());
  st.resetFlag() = 0;
  const WarpMapBuilder build = WarpMaps().current;
  if (first) {
    st.buildRow() = 0;
    st.resetFlag() = 1;
    DrawParams(st);
    build(st.mapA(), pitch, f.w, f.h, 0, f.h, st);
  }
  // A complete next map is swapped in only on a beat; in silence the picture keeps its map.
  // The slot numbers stay with the buffers first lent for each name; both are kept anyway.
  if (ctx->beat == 1 && st.buildRow() > f.h) {
    std::swap(st.mapABuffer(), st.mapBBuffer());
    st.buildRow() = 0;
    DrawParams(st);
  }
  build(st.mapB(), pitch, f.w, f.h, st.buildRow(), st.buildRow() + kWarpBandRows, st);
  AdvanceBuildRow(st, f.h, kWarpBandRows);
  // The destination still holds the frame finished two passes ago.
  if (FrameIsBright(f.dst, pitch, f.w, f.h, kBrightThreshold)) {
    WarpSampleFade(f.dst, f.src, st.mapA(), pitch, f.w, f.h);
  } else {
    WarpSample(f.dst, f.src, st.mapA(), pitch, f.w, f.h);
  }
}

namespace effects {

// The single warp effects: each runs the driver with its own map shape.
void WhiteHoles(RenderContext* ctx) {
  RunWarp(ctx, &BuildWhiteHoles);
}
void BlackHoles(RenderContext* ctx) {
  RunWarp(ctx, &BuildBlackHoles);
}
void Tornado(RenderContext* ctx) {
  RunWarp(ctx, &BuildTornado);
}
void Rotation1(RenderContext* ctx) {
  RunWarp(ctx, &BuildRotation1);
}
void NewWave(RenderContext* ctx) {
  RunWarp(ctx, &BuildNewWave);
}
void Ball(RenderContext* ctx) {
  RunWarp(ctx, &BuildBall);
}
void Dish(RenderContext* ctx) {
  RunWarp(ctx, &BuildDish);
}
void CD(RenderContext* ctx) {
  RunWarp(ctx, &BuildCD);
}
void Flower(RenderContext* ctx) {
  RunWarp(ctx, &BuildFlower);
}
void Dandy(RenderContext* ctx) {
  RunWarp(ctx, &BuildDandy);
}
void Stretch(RenderContext* ctx) {
  RunWarp(ctx, &BuildStretch);
}
void StretchSmoke(RenderContext* ctx) {
  RunWarp(ctx, &BuildStretchSmoke);
}
void StretchFlower(RenderContext* ctx) {
  RunWarp(ctx, &BuildStretchFlower);
}
void MagicStretch(RenderContext* ctx) {
  RunWarp(ctx, &BuildMagicStretch);
}
void RotoMirror(RenderContext* ctx) {
  RunWarp(ctx, &BuildRotoMirror);
}
void Butterfly(RenderContext* ctx) {
  RunWarp(ctx, &BuildButterfly);
}
void Vandu(RenderContext* ctx) {
  RunWarp(ctx, &BuildVandu);
}
void Plimo(RenderContext* ctx) {
  RunWarp(ctx, &BuildPlimo);
}

// A random map shape every 441 frames: 320 frames through the map on show while the next
// is built in the background, then 121 frames gliding from one map's positions into the
// other's. Sound plays no part.
void SmartEffect(RenderContext* ctx) {
  WarpState st(ctx);
  const Frame f = FrameOf(*ctx);
  const int pitch = ctx->pitch;
  const int rows = f.h / 320 + 1;
  const bool first = ctx->firstFrame == 1;
  if (first) {
    // Two selections within one second start the same sequence of shapes.
    ReseedFromCalendar();
    st.smartCounter() = 0;
    BorrowMaps(st);
  }
  if (!st.mapA()) return KeepPicture(f.dst, f.src, pitch, f.w, f.h);
  ctx->keepBuffer(st.slotA());
  ctx->keepBuffer(st.slotB());
  st.resetFlag() = 0;
  if (first) {
    st.buildRow() = 0;
    st.resetFlag() = 1;
    SelectWarpMap(st, RandomDraw() % kWarpBuilderCount);
    WarpMaps().current(st.mapA(), pitch, f.w, f.h, 0, f.h, st);
  }
  if (st.smartCounter() == 0) {
    // The finished map goes on show and the next shape is started.
    st.buildRow() = 0;
    st.resetFlag() = 1;
    std::swap(st.mapABuffer(), st.mapBBuffer());
    SelectWarpMap(st, RandomDraw() % kWarpBuilderCount);
  }
  WarpMaps().current(st.mapA(), pitch, f.w, f.h, st.buildRow(), st.buildRow() + rows, st);
  AdvanceBuildRow(st, f.h, rows);
  const bool bright = FrameIsBright(f.dst, pitch, f.w, f.h, kBrightThreshold);
  if (st.smartCounter() < kSmartMorphStart) {
    if (bright) {
      WarpSampleFade(f.dst, f.src, st.mapB(), pitch, f.w, f.h);
    } else {
      WarpSample(f.dst, f.src, st.mapB(), pitch, f.w, f.h);
    }
  } else {
    const int t = SmartMorphWeight(st.smartCounter());
    if (bright) {
      WarpSampleBlendFade(f.dst, f.src, st.mapB(), st.mapA(), t, pitch, f.w, f.h);
    } else {
      WarpSampleBlend(f.dst, f.src, st.mapB(), st.mapA(), t, pitch, f.w, f.h);
    }
  }
  if (++st.smartCounter() > kSmartLastCount) st.smartCounter() = 0;
}

}  // namespace effects
}  // namespace tarvelo
