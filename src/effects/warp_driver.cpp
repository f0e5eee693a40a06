// The warp effects: the driver the eighteen single warps share, SmartEffect, and the
// samplers that fetch the new frame from the previous one through a map.
#include <cstring>
#include <utility>

#include "effects/effects.h"
#include "effects/kernel_dispatch.h"
#include "effects/warp_map.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TARVELO_WIDE_KERNELS
#include <immintrin.h>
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
// a sixteenth for the one across, the one vertical or above, and the diagonal one.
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

// The vector samplers form the same sum with one shift instead of one per tap. For the
// nearest tap n, the one across a, the vertical one v and the diagonal one d, with the
// bits below each tap's share cleared in every channel, 2 n + a + v (fading: 8 n + 4 a + 2 v
// + d, built by doubling) is four (sixteen) times every channel's sum exactly. Each channel's
// total stays below 2^10 (2^12), so its carries land in the next channel's cleared low bits
// and the one shift brings each sum back to its own byte.

// The lowest block corner a position can have: an invalid entry's block starts one row above
// and one column left of the picture. Corners are taken from this bias so that they index as
// unsigned numbers, which costs no sign extension.
constexpr std::ptrdiff_t kCornerBias = kPitch + 1;

#if defined(__SSE2__)
// The column pairs at corners a and b of one row, in the low and the high 64 bits.
inline __m128i TwoPairs(const std::uint32_t* row, std::uint32_t a, std::uint32_t b) {
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a));
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(row + b)));
}

// Four neighbouring destination pixels at once, for the frame buffers' own pitch. The taps
// of a pixel are corners of the 2 x 2 block whose top-left pixel is (x >> 1, y >> 1) in
// half pixels, so each pixel needs one address and two 64-bit fetches: the column pair of
// the block's top row and of its bottom row. The rounding bits then say which row and which
// column hold the nearest tap; the choice is made with masks, so nothing branches on data.
template <bool kFade, int kUnit>
inline void Taps4(std::uint32_t* d, const std::uint32_t* base, __m128i px, __m128i py) {
  static_assert(kPitch == 1024 + 16);
  const __m128i yi = _mm_srai_epi32(py, kUnit + 1);
  const __m128i corner =
      _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(yi, 10), _mm_slli_epi32(yi, 4)),
                    _mm_add_epi32(_mm_srai_epi32(px, kUnit + 1), _mm_set1_epi32(kCornerBias)));
  alignas(16) std::uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), corner);
  // Left columns of the four pairs of one row in one vector, right columns in another.
  auto columns = [base, &i](std::ptrdiff_t row, __m128i* left, __m128i* right) {
    const __m128 lo = _mm_castsi128_ps(TwoPairs(base + row, i[0], i[1]));
    const __m128 hi = _mm_castsi128_ps(TwoPairs(base + row, i[2], i[3]));
    *left = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  };
  __m128i tl, tr, bl, br;
  columns(0, &tl, &tr);
  columns(kPitch, &bl, &br);
  // All ones where the nearest tap is in the bottom row, or in the right column.
  const __m128i down = _mm_srai_epi32(_mm_slli_epi32(py, 31 - kUnit), 31);
  const __m128i right = _mm_srai_epi32(_mm_slli_epi32(px, 31 - kUnit), 31);
  const __m128i lDiff = _mm_xor_si128(tl, bl), rDiff = _mm_xor_si128(tr, br);
  const __m128i nl = _mm_xor_si128(tl, _mm_and_si128(lDiff, down));
  const __m128i nr = _mm_xor_si128(tr, _mm_and_si128(rDiff, down));
  const __m128i ol = _mm_xor_si128(nl, lDiff), orr = _mm_xor_si128(nr, rDiff);
  const __m128i nDiff = _mm_xor_si128(nl, nr);
  const __m128i nearest = _mm_xor_si128(nl, _mm_and_si128(nDiff, right));
  const __m128i across = _mm_xor_si128(nearest, nDiff);
  const __m128i oDiff = _mm_xor_si128(ol, orr);
  const __m128i vertical = _mm_xor_si128(ol, _mm_and_si128(oDiff, right));
  // The weighted sum with one shift, as the note after Taps explains.
  auto keep = [](__m128i v, std::uint32_t mask) {
    return _mm_and_si128(v, _mm_set1_epi32(int(mask)));
  };
  const __m128i n = keep(nearest, 0xFEFEFE);
  __m128i r = _mm_add_epi32(_mm_add_epi32(n, n), keep(across, 0xFCFCFC));
  if constexpr (kFade) {
    const __m128i diagonal = _mm_xor_si128(vertical, oDiff);
    r = _mm_add_epi32(_mm_add_epi32(r, r), keep(vertical, 0xF8F8F8));
    r = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(r, r), keep(diagonal, 0xF0F0F0)), 4);
  } else {
    r = _mm_srli_epi32(_mm_add_epi32(r, keep(vertical, 0xFCFCFC)), 2);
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

#if TARVELO_WIDE_KERNELS
// The same taps for eight pixels with 256-bit vectors, for processors that have them.
// The column pairs of the top and the bottom row of eight blocks, split into left and right
// columns. The pairs are fetched one by one (plain loads beat the gather instruction here),
// two to a 128-bit half, and placed as 0, 1 | 4, 5 and 2, 3 | 6, 7 so that the in-lane
// shuffles that split them put every pixel in its own lane.
[[TARVELO_AVX2_INLINE]] inline void Columns8(const std::uint32_t* base, __m256i corner, __m256i* tl,
                                             __m256i* tr, __m256i* bl, __m256i* br) {
  const __m128i c0 = _mm256_castsi256_si128(corner), c1 = _mm256_extracti128_si256(corner, 1);
#if defined(__x86_64__)
  // Taken out two at a time as 64-bit halves: the integer side splits them, which leaves the
  // vector side free for the blends.
  const std::uint64_t q[4] = {
      std::uint64_t(_mm_cvtsi128_si64(c0)), std::uint64_t(_mm_extract_epi64(c0, 1)),
      std::uint64_t(_mm_cvtsi128_si64(c1)), std::uint64_t(_mm_extract_epi64(c1, 1))};
  const std::uint32_t i[8] = {std::uint32_t(q[0]), std::uint32_t(q[0] >> 32),
                              std::uint32_t(q[1]), std::uint32_t(q[1] >> 32),
                              std::uint32_t(q[2]), std::uint32_t(q[2] >> 32),
                              std::uint32_t(q[3]), std::uint32_t(q[3] >> 32)};
#else
  const std::uint32_t i[8] = {
      std::uint32_t(_mm_cvtsi128_si32(c0)),    std::uint32_t(_mm_extract_epi32(c0, 1)),
      std::uint32_t(_mm_extract_epi32(c0, 2)), std::uint32_t(_mm_extract_epi32(c0, 3)),
      std::uint32_t(_mm_cvtsi128_si32(c1)),    std::uint32_t(_mm_extract_epi32(c1, 1)),
      std::uint32_t(_mm_extract_epi32(c1, 2)), std::uint32_t(_mm_extract_epi32(c1, 3))};
#endif
  for (int row = 0; row < 2; ++row) {
    const std::uint32_t* r = base + row * kPitch;
    const __m256 lo =
        _mm256_castsi256_ps(_mm256_set_m128i(TwoPairs(r, i[4], i[5]), TwoPairs(r, i[0], i[1])));
    const __m256 hi =
        _mm256_castsi256_ps(_mm256_set_m128i(TwoPairs(r, i[6], i[7]), TwoPairs(r, i[2], i[3])));
    *(row ? bl : tl) = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    *(row ? br : tr) = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  }
}

// b where the top bit of the mask's 32-bit lane is set, a elsewhere.
[[TARVELO_AVX2_INLINE]] inline __m256i Pick8(__m256i a, __m256i b, __m256i mask) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

[[TARVELO_AVX2_INLINE]] inline __m256i Keep8(__m256i v, std::uint32_t mask) {
  return _mm256_and_si256(v, _mm256_set1_epi32(int(mask)));
}

// Positions in units of 2^kUnit half pixels (3: map entries, 0: half pixels); only the
// half-pixel part counts, so the bits below it are dropped.
template <bool kFade, int kUnit>
[[TARVELO_AVX2_INLINE]] inline void Taps8(std::uint32_t* d, const std::uint32_t* base, __m256i px,
                                          __m256i py) {
  static_assert(kPitch == 1024 + 16);
  const __m256i yi = _mm256_srai_epi32(py, kUnit + 1);
  const __m256i corner = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_slli_epi32(yi, 10), _mm256_slli_epi32(yi, 4)),
      _mm256_add_epi32(_mm256_srai_epi32(px, kUnit + 1), _mm256_set1_epi32(kCornerBias)));
  __m256i tl, tr, bl, br;
  Columns8(base, corner, &tl, &tr, &bl, &br);
  // The rounding bit in each lane's top bit, which is all the blends look at: the nearest
  // tap is in the bottom row (down) or in the right column (right).
  const __m256i down = _mm256_slli_epi32(py, 31 - kUnit);
  const __m256i right = _mm256_slli_epi32(px, 31 - kUnit);
  const __m256i nl = Pick8(tl, bl, down), nr = Pick8(tr, br, down);
  const __m256i ol = Pick8(bl, tl, down), orr = Pick8(br, tr, down);
  const __m256i nearest = Pick8(nl, nr, right), across = Pick8(nr, nl, right);
  const __m256i vertical = Pick8(ol, orr, right);
  // The weighted sum with one shift, as the note after Taps explains.
  const __m256i n = Keep8(nearest, 0xFEFEFE);
  __m256i r = _mm256_add_epi32(_mm256_add_epi32(n, n), Keep8(across, 0xFCFCFC));
  if constexpr (kFade) {
    const __m256i diagonal = Pick8(orr, ol, right);
    r = _mm256_add_epi32(_mm256_add_epi32(r, r), Keep8(vertical, 0xF8F8F8));
    r = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(r, r), Keep8(diagonal, 0xF0F0F0)), 4);
  } else {
    r = _mm256_srli_epi32(_mm256_add_epi32(r, Keep8(vertical, 0xFCFCFC)), 2);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), r);
}

[[TARVELO_AVX2_INLINE]] inline __m256i Load8(const WarpEntry* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// a + ((b - a) * t >> 8) per lane on the entries in half pixels.
[[TARVELO_AVX2_INLINE]] inline __m256i Glide8(const WarpEntry* a, const WarpEntry* b, __m256i t) {
  const __m256i from = _mm256_srai_epi32(Load8(a), 3);
  const __m256i diff = _mm256_sub_epi32(_mm256_srai_epi32(Load8(b), 3), from);
  return _mm256_add_epi32(from, _mm256_srai_epi32(_mm256_mullo_epi32(diff, t), 8));
}

// Runs of eight pixels of one row; returns how many pixels it did.
template <bool kFade>
[[gnu::target("avx2")]] int WideRow(std::uint32_t* d, const std::uint32_t* src, const WarpEntry* mx,
                                    const WarpEntry* my, int w) {
  const std::uint32_t* base = src - kCornerBias;
  int x = 0;
  for (; x + 8 <= w; x += 8) Taps8<kFade, 3>(d + x, base, Load8(mx + x), Load8(my + x));
  return x;
}

template <bool kFade>
[[gnu::target("avx2")]] int WideBlendRow(std::uint32_t* d, const std::uint32_t* src,
                                         const WarpEntry* px, const WarpEntry* py,
                                         const WarpEntry* qx, const WarpEntry* qy,
                                         std::int32_t weight, int w) {
  const __m256i t = _mm256_set1_epi32(weight);
  const std::uint32_t* base = src - kCornerBias;
  int x = 0;
  for (; x + 8 <= w; x += 8)
    Taps8<kFade, 0>(d + x, base, Glide8(px + x, qx + x, t), Glide8(py + x, qy + x, t));
  return x;
}
#endif

template <bool kFade, std::ptrdiff_t kStride>
void SampleRows(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch,
                int w, int h) {
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  const int path = WarpMaps().vectorPath;
  [[maybe_unused]] const int vectorEnd = path >= 1 ? w : 0;
#if TARVELO_WIDE_KERNELS
  [[maybe_unused]] const bool wide = path >= 2 && WideVectors();
#endif
  for (int y = 0; y < h; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    const WarpEntry* mx = map + row;
    const WarpEntry* my = mx + plane;
    std::uint32_t* d = dst + row;
    int x = 0;
#if TARVELO_WIDE_KERNELS
    if constexpr (kStride == kPitch) {
      if (wide) x = WideRow<kFade>(d, src, mx, my, w);
    }
#endif
#if defined(__SSE2__)
    if constexpr (kStride == kPitch) {
      for (; x + 4 <= vectorEnd; x += 4)
        Taps4<kFade, 3>(d + x, src - kCornerBias, Load4(mx + x), Load4(my + x));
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
  const int path = WarpMaps().vectorPath;
  [[maybe_unused]] const int vectorEnd = path >= 1 ? w : 0;
#if TARVELO_WIDE_KERNELS
  [[maybe_unused]] const bool wide = path >= 2 && WideVectors();
#endif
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
#if TARVELO_WIDE_KERNELS
    if constexpr (kStride == kPitch) {
      if (wide) x = WideBlendRow<kFade>(d, src, px, py, qx, qy, weight, w);
    }
#endif
#if defined(__SSE2__)
    if constexpr (kStride == kPitch) {
      for (; x + 4 <= vectorEnd; x += 4) {
        const __m128i hx =
            Glide4(_mm_srai_epi32(Load4(px + x), 3), _mm_srai_epi32(Load4(qx + x), 3), t16);
        const __m128i hy =
            Glide4(_mm_srai_epi32(Load4(py + x), 3), _mm_srai_epi32(Load4(qy + x), 3), t16);
        Taps4<kFade, 0>(d + x, src - kCornerBias, hx, hy);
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
  const AuxTableReuse reuse;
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
