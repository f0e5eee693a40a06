#include "effects/warp_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "draw/vector3d.h"
#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

#if TARVELO_WIDE_KERNELS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo {
namespace {

WarpMapState gWarpMaps;

inline std::int32_t Sin(int i) {
  return gTables.sine[i];
}
inline std::int32_t Cos(int i) {
  return gTables.cosine[i];
}

// Square root scaled by 1024. Distances toward the corners of larger frames index past the
// table; those get the table's own rule computed directly.
inline std::int32_t Sqr(std::int32_t i) {
  if (i < kTableSize) return gTables.sqrt[i];
  return std::int32_t(std::sqrt(double(i)) * 1024.0);
}

// Turns (u, v) by table index i and shifts: the sense of RotateAroundFixed. Products wrap
// at 32 bits, as they do for points far from a centre in large frames.
inline void Turn(std::int32_t u, std::int32_t v, int i, int shift, std::int32_t* uo,
                 std::int32_t* vo) {
  const std::int32_t c = Cos(i), s = Sin(i);
  *uo = AddWrap(MulWrap(u, c), MulWrap(v, s)) >> shift;
  *vo = SubWrap(MulWrap(v, c), MulWrap(u, s)) >> shift;
}

inline int Index16(std::int32_t angle) {
  return int((std::uint32_t(angle) & 0xFFFFu) >> 3);
}

// Runs f(x, y, &sx, &sy) for every pixel of the rows asked for and stores the results.
template <class F>
TARVELO_KERNEL void ForRowsBody(WarpEntry* map, int pitch, int width, int height, int rowStart,
                                int rowEnd, F& f) {
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * height;
  const int end = rowEnd < height ? rowEnd : height;
  for (int y = rowStart; y < end; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      std::int32_t sx, sy;
      f(x, y, &sx, &sy);
      StoreWarpEntry(map, plane, row + x, sx, sy, width, height);
    }
  }
}

#if TARVELO_WIDE_KERNELS
// The same loop compiled for 256-bit vectors: the builders' formulas are integer arithmetic
// and table look-ups, which come out the same in either build.
template <class F>
[[gnu::target("avx2")]] void ForRowsWide(WarpEntry* map, int pitch, int width, int height,
                                         int rowStart, int rowEnd, F& f) {
  ForRowsBody(map, pitch, width, height, rowStart, rowEnd, f);
}
#endif

template <class F>
void ForRows(WarpEntry* map, int pitch, int width, int height, int rowStart, int rowEnd, F&& f) {
#if TARVELO_WIDE_KERNELS
  if (WideVectors()) return ForRowsWide(map, pitch, width, height, rowStart, rowEnd, f);
#endif
  ForRowsBody(map, pitch, width, height, rowStart, rowEnd, f);
}

// ---- Hole family ----

struct HoleMember {
  int tableShift;  // T has (w^2 + h^2) >> tableShift entries, indexed by q >> tableShift
  int angleShift;
};
constexpr HoleMember kHoleMembers[3] = {{4, 9}, {3, 8}, {6, 10}};

// T[i] = 1600 (w + h) / (i + 32), at least `size` entries.
const std::int32_t* HoleTable(int width, int height, int size) {
  WarpMapState& s = gWarpMaps;
  const std::int32_t sum = width + height;
  if (s.holeTableSum != sum || s.holeTableSize < size) {
    const std::int32_t top = 1600 * sum;
    // The quotients in doubles, which vectorise: top < 2^24 and quotients below 2^17 come
    // within 2^-36 of the exact ones, while a quotient that is not whole lies at least
    // 1 / (i + 32) > 2^-20 from every whole number (and a whole one is exact), so each
    // truncates as the integer division does.
    for (int i = 0; i < size; ++i) s.holeTable[i] = std::int32_t(double(top) / double(i + 32));
    s.holeTableSum = sum;
    s.holeTableSize = size;
  }
  return s.holeTable;
}

// What the three holes of one map share between its rows.
struct HoleSetup {
  std::int32_t cx[3], cy[3], strength[3];
  const std::int32_t* table;
  int tableShift, angleShift, push;
};

// The working point after the three holes for destination pixel (x, y); member 0 pushes
// outward, 1 pulls inward, 2 only swirls.
template <int kMember>
inline void HoleSource(const HoleSetup& s, std::int32_t x, std::int32_t y, std::int32_t* sx,
                       std::int32_t* sy) {
  std::int32_t u0 = 64 * x, v0 = 64 * y;
  for (int j = 0; j < 3; ++j) {
    const std::int32_t ex = x - s.cx[j], ey = y - s.cy[j];
    const std::int32_t q = ex * ex + ey * ey;
    const std::int32_t t = s.table[q >> s.tableShift];
    const int a = (MulWrap(t, s.strength[j]) >> s.angleShift) & 8191;
    std::int32_t u, v;
    Turn(SubWrap(u0, 64 * s.cx[j]), SubWrap(v0, 64 * s.cy[j]), a, 15, &u, &v);
    u0 = AddWrap(64 * s.cx[j], u);
    v0 = AddWrap(64 * s.cy[j], v);
    if constexpr (kMember == 0) {
      u0 = SubWrap(u0, MulWrap(q, ex) >> s.push);
      v0 = SubWrap(v0, MulWrap(q, ey) >> s.push);
    } else if constexpr (kMember == 1) {
      u0 = AddWrap(u0, MulWrap(t, ex) >> 10);
      v0 = AddWrap(v0, MulWrap(t, ey) >> 10);
    }
  }
  *sx = u0 >> 2;
  *sy = v0 >> 2;
}

#if TARVELO_WIDE_KERNELS
// Eight table entries by eight plain loads, which on some processors outrun a gather.
[[gnu::target("avx2")]] inline __m256i Lookup8(const std::int32_t* table, __m256i index) {
  alignas(32) std::int32_t i[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
  return _mm256_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]], table[i[4]],
                           table[i[5]], table[i[6]], table[i[7]]);
}

// The same for eight neighbouring pixels of a row in 256-bit lanes, the table look-ups by
// Lookup8. Vector multiplies keep the low 32 bits and shifts are arithmetic, so every lane
// wraps and rounds as the plain version does. Stores the entries of x = 0 .. (w & ~7) - 1
// and returns how many that is.
template <int kMember>
[[gnu::target("avx2")]] int HoleRowWide(const HoleSetup& s, WarpEntry* mx, WarpEntry* my,
                                        std::int32_t y, int w, int h) {
  const __m128i angleShift = _mm_cvtsi32_si128(s.angleShift);
  const __m128i tableShift = _mm_cvtsi32_si128(s.tableShift);
  const __m128i push = _mm_cvtsi32_si128(s.push);
  const __m256i angleMask = _mm256_set1_epi32(8191);
  // Valid when 0 <= sx < limX: compared as signed after flipping the sign bits.
  const __m256i flip = _mm256_set1_epi32(std::int32_t(0x80000000u));
  const __m256i limX = _mm256_set1_epi32(std::int32_t(std::uint32_t(16 * w - 16) ^ 0x80000000u));
  const __m256i limY = _mm256_set1_epi32(std::int32_t(std::uint32_t(16 * h - 16) ^ 0x80000000u));
  const __m256i invalid = _mm256_set1_epi32(WarpInvalid);
  const int* cosine = gTables.cosine;
  const int* sine = gTables.sine;
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i u0 = _mm256_slli_epi32(xs, 6);
    __m256i v0 = _mm256_set1_epi32(64 * y);
    for (int j = 0; j < 3; ++j) {
      const std::int32_t eyj = y - s.cy[j];
      const __m256i ex = _mm256_sub_epi32(xs, _mm256_set1_epi32(s.cx[j]));
      const __m256i ey = _mm256_set1_epi32(eyj);
      const __m256i q = _mm256_add_epi32(_mm256_mullo_epi32(ex, ex), _mm256_set1_epi32(eyj * eyj));
      const __m256i t = Lookup8(s.table, _mm256_sra_epi32(q, tableShift));
      const __m256i a = _mm256_and_si256(
          _mm256_sra_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(s.strength[j])), angleShift),
          angleMask);
      const __m256i c = Lookup8(cosine, a);
      const __m256i sn = Lookup8(sine, a);
      const __m256i ox = _mm256_set1_epi32(64 * s.cx[j]), oy = _mm256_set1_epi32(64 * s.cy[j]);
      const __m256i u = _mm256_sub_epi32(u0, ox), v = _mm256_sub_epi32(v0, oy);
      const __m256i ut = _mm256_srai_epi32(
          _mm256_add_epi32(_mm256_mullo_epi32(u, c), _mm256_mullo_epi32(v, sn)), 15);
      const __m256i vt = _mm256_srai_epi32(
          _mm256_sub_epi32(_mm256_mullo_epi32(v, c), _mm256_mullo_epi32(u, sn)), 15);
      u0 = _mm256_add_epi32(ox, ut);
      v0 = _mm256_add_epi32(oy, vt);
      if constexpr (kMember == 0) {
        u0 = _mm256_sub_epi32(u0, _mm256_sra_epi32(_mm256_mullo_epi32(q, ex), push));
        v0 = _mm256_sub_epi32(v0, _mm256_sra_epi32(_mm256_mullo_epi32(q, ey), push));
      } else if constexpr (kMember == 1) {
        u0 = _mm256_add_epi32(u0, _mm256_srai_epi32(_mm256_mullo_epi32(t, ex), 10));
        v0 = _mm256_add_epi32(v0, _mm256_srai_epi32(_mm256_mullo_epi32(t, ey), 10));
      }
    }
    const __m256i sx = _mm256_srai_epi32(u0, 2), sy = _mm256_srai_epi32(v0, 2);
    const __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi32(limX, _mm256_xor_si256(sx, flip)),
                                        _mm256_cmpgt_epi32(limY, _mm256_xor_si256(sy, flip)));
    // Valid entries lie in 0..16383 and the marker is -16, so packing saturates nothing.
    const __m256i ex16 =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_blendv_epi8(invalid, sx, ok),
                                                    _mm256_blendv_epi8(invalid, sy, ok)),
                                 _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mx + x), _mm256_castsi256_si128(ex16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(my + x), _mm256_extracti128_si256(ex16, 1));
  }
  return x;
}
#endif

#if defined(__SSE2__)
// The 128-bit build has neither a 32-bit multiply that keeps the low half nor a gather, so
// it builds a row in two passes. The first runs plain code along the row for each hole:
// the distance table, the angle and one 64-bit load that brings its cosine and sine
// together. The second turns four pixels at a time, two in the even lanes of each of two
// vectors, so that every wrapping product comes straight from pmuludq's low halves.

// Cosine in the low half, sine in the high half, for each angle of the tables.
const std::uint64_t* HoleTurnPairs() {
  WarpMapState& s = gWarpMaps;
  if (!s.holeTurnPairsMade) {
    for (int a = 0; a < kTableSize; ++a)
      s.holeTurnPairs[a] = std::uint32_t(Cos(a)) | std::uint64_t(std::uint32_t(Sin(a))) << 32;
    s.holeTurnPairsMade = true;
  }
  return s.holeTurnPairs;
}

inline __m128i Load4(const std::uint32_t* v) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
}

// Builds x = 0 .. (w & ~3) - 1 of row y and returns how many that is.
template <int kMember>
int HoleRowNarrow(const HoleSetup& s, WarpEntry* mx, WarpEntry* my, std::int32_t y, int w, int h) {
  constexpr int kTableShift = kHoleMembers[kMember].tableShift;
  constexpr int kAngleShift = kHoleMembers[kMember].angleShift;
  WarpMapState& state = gWarpMaps;
  const std::uint64_t* turns = HoleTurnPairs();
  const int n = w & ~3;
  for (int j = 0; j < 3; ++j) {
    const std::int32_t ey = y - s.cy[j], strength = s.strength[j];
    // Everything here depends on ex only through ex^2, so the pixels at cx - d and cx + d
    // share one look-up.
    const int cx = s.cx[j], far = std::max(cx, n - 1 - cx);
    std::int32_t q = ey * ey;
    std::uint64_t* pair = state.holeRowTurns[j];
    std::int32_t* dist = state.holeRowTable[j];
    for (int d = 0; d <= far; ++d) {
      const std::int32_t t = s.table[q >> kTableShift];
      const std::uint64_t turn = turns[(MulWrap(t, strength) >> kAngleShift) & 8191];
      if (unsigned(cx + d) < unsigned(n)) {
        pair[cx + d] = turn;
        if constexpr (kMember == 1) dist[cx + d] = t;
      }
      if (unsigned(cx - d) < unsigned(n)) {
        pair[cx - d] = turn;
        if constexpr (kMember == 1) dist[cx - d] = t;
      }
      q += 2 * d + 1;  // (d + 1)^2 - d^2
    }
  }
  // Member 0's pushes q ex and q ey, by differences over steps of four pixels: with
  // f(e) = e^3 + ey^2 e, f(e + 4) - f(e) = 12 e^2 + 48 e + 64 + 4 ey^2, whose own step is
  // 96 e + 384, whose step is 384; and ey q steps by ey (8 e + 16), which steps by 32 ey.
  // All of it modulo 2^32, as the products wrap.
  __m128i pushU[3], pushU1[3], pushU2[3], pushV[3], pushV1[3], pushV2[3];
  // Member 1's ex and ey in the pair lanes of pixels x and x + 1.
  __m128i exPair[3], eyAll[3];
  for (int j = 0; j < 3; ++j) {
    const std::uint32_t ey = std::uint32_t(y - s.cy[j]);
    if constexpr (kMember == 0) {
      const std::uint32_t eyy = ey * ey;
      std::uint32_t f[4], f1[4], f2[4], g[4], g1[4];
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t e = std::uint32_t(k - s.cx[j]);
        f[k] = (e * e + eyy) * e;
        f1[k] = 12 * e * e + 48 * e + 64 + 4 * eyy;
        f2[k] = 96 * e + 384;
        g[k] = (e * e + eyy) * ey;
        g1[k] = ey * (8 * e + 16);
      }
      pushU[j] = Load4(f);
      pushU1[j] = Load4(f1);
      pushU2[j] = Load4(f2);
      pushV[j] = Load4(g);
      pushV1[j] = Load4(g1);
      pushV2[j] = _mm_set1_epi32(std::int32_t(32 * ey));
    } else if constexpr (kMember == 1) {
      exPair[j] = _mm_setr_epi32(-s.cx[j], 0, 1 - s.cx[j], 0);
      eyAll[j] = _mm_set1_epi32(std::int32_t(ey));
    }
  }
  const __m128i push = _mm_cvtsi32_si128(s.push);
  const __m128i step384 = _mm_set1_epi32(384), two = _mm_set1_epi32(2), four = _mm_set1_epi32(4);
  // Valid when 0 <= sx < limX: compared as signed after flipping the sign bits.
  const __m128i flip = _mm_set1_epi32(std::int32_t(0x80000000u));
  const __m128i limX = _mm_set1_epi32(std::int32_t(std::uint32_t(16 * w - 16) ^ 0x80000000u));
  const __m128i limY = _mm_set1_epi32(std::int32_t(std::uint32_t(16 * h - 16) ^ 0x80000000u));
  const __m128i invalid = _mm_set1_epi32(WarpInvalid);
  for (int x = 0; x < n; x += 4) {
    // a: pixels x and x + 1 in lanes 0 and 2; b: x + 2 and x + 3.
    __m128i ua = _mm_setr_epi32(64 * x, 0, 64 * x + 64, 0);
    __m128i ub = _mm_setr_epi32(64 * x + 128, 0, 64 * x + 192, 0);
    __m128i va = _mm_set1_epi32(64 * y), vb = va;
    for (int j = 0; j < 3; ++j) {
      const __m128i ox = _mm_set1_epi32(64 * s.cx[j]), oy = _mm_set1_epi32(64 * s.cy[j]);
      const __m128i* pair = reinterpret_cast<const __m128i*>(state.holeRowTurns[j] + x);
      const __m128i ca = _mm_load_si128(pair), cb = _mm_load_si128(pair + 1);
      const __m128i sa = _mm_srli_epi64(ca, 32), sb = _mm_srli_epi64(cb, 32);
      __m128i u = _mm_sub_epi32(ua, ox), v = _mm_sub_epi32(va, oy);
      ua = _mm_add_epi32(
          ox, _mm_srai_epi32(_mm_add_epi32(_mm_mul_epu32(u, ca), _mm_mul_epu32(v, sa)), 15));
      va = _mm_add_epi32(
          oy, _mm_srai_epi32(_mm_sub_epi32(_mm_mul_epu32(v, ca), _mm_mul_epu32(u, sa)), 15));
      u = _mm_sub_epi32(ub, ox);
      v = _mm_sub_epi32(vb, oy);
      ub = _mm_add_epi32(
          ox, _mm_srai_epi32(_mm_add_epi32(_mm_mul_epu32(u, cb), _mm_mul_epu32(v, sb)), 15));
      vb = _mm_add_epi32(
          oy, _mm_srai_epi32(_mm_sub_epi32(_mm_mul_epu32(v, cb), _mm_mul_epu32(u, sb)), 15));
      if constexpr (kMember == 0) {
        const __m128i pu = _mm_sra_epi32(pushU[j], push), pv = _mm_sra_epi32(pushV[j], push);
        ua = _mm_sub_epi32(ua, _mm_unpacklo_epi32(pu, pu));
        ub = _mm_sub_epi32(ub, _mm_unpackhi_epi32(pu, pu));
        va = _mm_sub_epi32(va, _mm_unpacklo_epi32(pv, pv));
        vb = _mm_sub_epi32(vb, _mm_unpackhi_epi32(pv, pv));
        pushU[j] = _mm_add_epi32(pushU[j], pushU1[j]);
        pushU1[j] = _mm_add_epi32(pushU1[j], pushU2[j]);
        pushU2[j] = _mm_add_epi32(pushU2[j], step384);
        pushV[j] = _mm_add_epi32(pushV[j], pushV1[j]);
        pushV1[j] = _mm_add_epi32(pushV1[j], pushV2[j]);
      } else if constexpr (kMember == 1) {
        const __m128i t =
            _mm_load_si128(reinterpret_cast<const __m128i*>(state.holeRowTable[j] + x));
        const __m128i ta = _mm_unpacklo_epi32(t, t), tb = _mm_unpackhi_epi32(t, t);
        const __m128i exb = _mm_add_epi32(exPair[j], two);
        ua = _mm_add_epi32(ua, _mm_srai_epi32(_mm_mul_epu32(ta, exPair[j]), 10));
        ub = _mm_add_epi32(ub, _mm_srai_epi32(_mm_mul_epu32(tb, exb), 10));
        va = _mm_add_epi32(va, _mm_srai_epi32(_mm_mul_epu32(ta, eyAll[j]), 10));
        vb = _mm_add_epi32(vb, _mm_srai_epi32(_mm_mul_epu32(tb, eyAll[j]), 10));
        exPair[j] = _mm_add_epi32(exPair[j], four);
      }
    }
    const __m128i u4 = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(ua), _mm_castsi128_ps(ub), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i v4 = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(va), _mm_castsi128_ps(vb), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i sx = _mm_srai_epi32(u4, 2), sy = _mm_srai_epi32(v4, 2);
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(limX, _mm_xor_si128(sx, flip)),
                                     _mm_cmpgt_epi32(limY, _mm_xor_si128(sy, flip)));
    const __m128i ex = _mm_or_si128(_mm_and_si128(ok, sx), _mm_andnot_si128(ok, invalid));
    const __m128i ey = _mm_or_si128(_mm_and_si128(ok, sy), _mm_andnot_si128(ok, invalid));
    // Valid entries lie in 0..16383 and the marker is -16, so packing saturates nothing.
    const __m128i packed = _mm_packs_epi32(ex, ey);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mx + x), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(my + x), _mm_unpackhi_epi64(packed, packed));
  }
  return n;
}
#endif

template <int kMember>
void HoleRows(const HoleSetup& s, WarpEntry* map, int pitch, int w, int h, int rowStart,
              int rowEnd) {
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  const int end = rowEnd < h ? rowEnd : h;
#if TARVELO_WIDE_KERNELS
  const bool wide = WarpMaps().vectorPath >= 2 && WideVectors();
#endif
  [[maybe_unused]] bool narrow = WarpMaps().vectorPath >= 1 && w <= kMaxWidth;
#if TARVELO_WIDE_KERNELS
  if (wide) narrow = false;
#endif
  for (int y = rowStart; y < end; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    int x = 0;
#if TARVELO_WIDE_KERNELS
    if (wide) x = HoleRowWide<kMember>(s, map + row, map + plane + row, y, w, h);
#endif
#if defined(__SSE2__)
    if (narrow) x = HoleRowNarrow<kMember>(s, map + row, map + plane + row, y, w, h);
#endif
    for (; x < w; ++x) {
      std::int32_t sx, sy;
      HoleSource<kMember>(s, x, y, &sx, &sy);
      StoreWarpEntry(map, plane, row + x, sx, sy, w, h);
    }
  }
}

void BuildHoles(int member, WarpEntry* map, int pitch, int w, int h, int rowStart, int rowEnd,
                WarpState& st) {
  if (rowStart > h) return;
  const HoleMember m = kHoleMembers[member];
  const int hw = w >> 1, hh = h >> 1;
  std::int32_t p[kWarpParams];
  for (int i = 0; i < kWarpParams; ++i) p[i] = st.param(i);
  HoleSetup s{{p[3] % hw + p[0] % hw, p[4] % hw + p[1] % hw, p[5] % hw + p[2] % hw},
              {p[6] % hh + p[2] % hh, p[7] % hh + p[0] % hh, p[8] % hh + p[1] % hh},
              {},
              HoleTable(w, h, HoleTableSize(member, w, h)),
              m.tableShift,
              m.angleShift,
              HolePushShift(w, h)};
  for (int j = 0; j < 3; ++j) s.strength[j] = (((p[j] >> 4) & 15) + 4) * ((p[j] & 2) - 1);
  switch (member) {
    case 0:
      return HoleRows<0>(s, map, pitch, w, h, rowStart, rowEnd);
    case 1:
      return HoleRows<1>(s, map, pitch, w, h, rowStart, rowEnd);
    default:
      return HoleRows<2>(s, map, pitch, w, h, rowStart, rowEnd);
  }
}

// ---- Table-using builders ----

// Called on every build call of the three table users: rebuilds the table when a series
// starts, then keeps its slot alive. The keep comes before anything else, so the table
// survives frames in which the map is complete and no rows are built.
// The last table filled while a reuse scope is open: a driver that builds one map whole and
// starts the next in the same frame with the same parameters asks for the same table twice,
// and the second one is a copy of the first.
struct LastAuxFill {
  bool scopeOpen = false;
  const WarpEntry* table = nullptr;
  int w = 0, h = 0, pitch = 0;
  std::uint64_t key = 0;
} gLastAux;

int AngleSpan(int w);
constexpr int kMaxRow = 2048;
void AngleRow(int dy, int n, double* out);
const double* KeptAngleRow(int w, int dy, double* scratch);

// Fills a table when a series starts: fillRow(row, dy, theta) gets each row with its offset
// dy from the centre row and theta[d] = atan2(d, dy) for d = 0 .. AngleSpan(w) - 1.
template <class FillRow>
WarpEntry* AuxTable(WarpState& st, int pitch, int w, int h, bool rebuild, std::uint64_t key,
                    FillRow&& fillRow) {
  RenderContext& c = st.context();
  if (rebuild) {
    st.auxBuffer() = c.borrowBuffer(&st.auxSlot());
    if (WarpEntry* aux = st.auxTable()) {
      const LastAuxFill& last = gLastAux;
      const bool same = last.scopeOpen && last.table && last.table != aux && last.key == key &&
                        last.w == w && last.h == h && last.pitch == pitch;
      if (same) {
        for (int y = 0; y < h; ++y)
          std::memcpy(aux + std::ptrdiff_t(y) * pitch, last.table + std::ptrdiff_t(y) * pitch,
                      std::size_t(w) * sizeof *aux);
      } else {
        // Rows dy and -dy share their angles: atan2(d, -dy) = pi - atan2(d, dy), which the
        // fast angles meet to within the same margin.
        const int cy = h >> 1, n = AngleSpan(w);
        double row[kMaxRow], up[kMaxRow];
        for (int dy = 0; dy <= std::max(cy, h - 1 - cy); ++dy) {
          WarpEntry* rowUp = aux + std::ptrdiff_t(cy - dy) * pitch;
          if (cy + dy < h) {
            const double* down = KeptAngleRow(w, dy, row);
            fillRow(aux + std::ptrdiff_t(cy + dy) * pitch, dy, down);
            if (dy == 0 || cy - dy < 0) continue;
            for (int d = 0; d < n; ++d) up[d] = std::numbers::pi - down[d];
          } else {
            AngleRow(-dy, n, up);
          }
          fillRow(rowUp, -dy, static_cast<const double*>(up));
        }
      }
      if (gLastAux.scopeOpen) gLastAux = {true, aux, w, h, pitch, key};
    }
  }
  if (st.auxTable()) c.keepBuffer(st.auxSlot());
  return st.auxTable();
}

// ---- Fast angle rows for the tables ----
//
// The tables hold whole numbers cut from atan2 (and, for StretchFlower, a sine of it), which
// the library computes one call per entry: millions of calls on a first frame. These kernels
// compute the same angles with a few divisions and a polynomial, four at a time, to within a
// few units of 1e-15; an entry is taken from them unless its value lies so near a whole
// number that the small difference could move it across, and there the library's own formula
// decides. So every entry is the one the library formula gives.

// Adding and subtracting this rounds a double below 2^51 to a whole number, in the current
// rounding mode (nearest); unlike nearbyint it is plain arithmetic and vectorises.
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52

#if defined(__GNUC__)
// Four doubles in one value: the same formulas run on all four lanes at once (split into
// 128-bit halves where the processor has nothing wider).
typedef double Doubles __attribute__((vector_size(32)));
constexpr int kLanes = 4;
#else
typedef double Doubles;
constexpr int kLanes = 1;
#endif

// atan2(dx, dy) for lanes of dx at one dy; (0, 0) gives NaN. The angle of |dx|, |dy| is
// reduced to t = min / max in 0..1, then about the nearest quarter c: atan t = atan c + atan s
// with s = (t - c) / (1 + t c), |s| <= 1/8, whose series to s^17 leaves less than 1e-18.
template <class V>
TARVELO_KERNEL void AngleLanes(const V& dx, double dy, V* out) {
  // atan(1/4), atan(1/2) and atan(3/4), correctly rounded.
  const double a1 = 0x1.f5b75f92c80ddp-3, a2 = 0x1.dac670561bb4fp-2, a3 = 0x1.4978fa3269ee1p-1;
  const double a4 = std::numbers::pi / 4, halfPi = std::numbers::pi / 2, pi = std::numbers::pi;
  const V zero = V{} * 0.0;
  const V b = zero + std::fabs(dy);
  const V a = dx < 0.0 ? -dx : dx;
  const auto steep = a > b;
  const V lo = steep ? b : a, hi = steep ? a : b;
  const V k = (lo / hi * 4.0 + kRoundMagic) - kRoundMagic;  // 0 .. 4
  const V c = k * 0.25;
  // c * hi and c * lo are exact (quarters of whole numbers), so only the division rounds.
  const V s = (lo - c * hi) / (hi + c * lo);
  const V s2 = s * s;
  V p = zero + 1.0 / 17;
  p = p * s2 - 1.0 / 15;
  p = p * s2 + 1.0 / 13;
  p = p * s2 - 1.0 / 11;
  p = p * s2 + 1.0 / 9;
  p = p * s2 - 1.0 / 7;
  p = p * s2 + 1.0 / 5;
  p = p * s2 - 1.0 / 3;
  p = p * s2 + 1.0;
  V ac = k > 0.5 ? zero + a1 : zero;
  ac = k > 1.5 ? zero + a2 : ac;
  ac = k > 2.5 ? zero + a3 : ac;
  ac = k > 3.5 ? zero + a4 : ac;
  V angle = ac + s * p;
  angle = steep ? halfPi - angle : angle;
  if (dy < 0) angle = pi - angle;
  *out = dx < 0.0 ? -angle : angle;
}

// atan2(dx0 + i, dy) for i = 0 .. n - 1.
TARVELO_KERNEL void AngleRowKernel(int dy, int dx0, int n, double* out) {
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Doubles dx, angle;
    for (int l = 0; l < kLanes; ++l) reinterpret_cast<double*>(&dx)[l] = double(dx0 + i + l);
    AngleLanes(dx, double(dy), &angle);
    std::memcpy(out + i, &angle, sizeof angle);
  }
  for (; i < n; ++i) AngleLanes(double(dx0 + i), double(dy), out + i);
}

// sin(petals * theta) * amplitude for lanes of theta, to within about 1e-13 of the library's
// value for these arguments (|petals * theta| below 40 pi). The argument is reduced by the
// nearest multiple k of pi (pi split so that k times the high part is exact), and the sine
// series of the rest, |r| <= pi / 2, runs to the 23rd power (the next term is below 1e-20);
// odd k turn the sign.
template <class V>
TARVELO_KERNEL void PetalLanes(const V& theta, double petals, double amplitude, V* out) {
  const double piHigh = double(float(std::numbers::pi));
  const double piLow = double(std::numbers::pi_v<long double> - piHigh);
  const double invPi = 1 / std::numbers::pi;
  const V x = theta * petals;
  const V k = (x * invPi + kRoundMagic) - kRoundMagic;
  const V r = (x - k * piHigh) - k * piLow;
  const V r2 = r * r;
  V p = r2 * (-1.0 / 25852016738884976640000.0);  // -1/23!
  p = (p + 1.0 / 51090942171709440000.0) * r2;    // 1/21!
  p = (p - 1.0 / 121645100408832000.0) * r2;      // 1/19!
  p = (p + 1.0 / 355687428096000.0) * r2;         // 1/17!
  p = (p - 1.0 / 1307674368000.0) * r2;
  p = (p + 1.0 / 6227020800.0) * r2;
  p = (p - 1.0 / 39916800.0) * r2;
  p = (p + 1.0 / 362880.0) * r2;
  p = (p - 1.0 / 5040.0) * r2;
  p = (p + 1.0 / 120.0) * r2;
  p = p - 1.0 / 6.0;
  const V sine = r + r * r2 * p;
  // k's parity: k / 2 - 1/4 rounds to floor(k / 2) for every whole k.
  const V odd = k - ((k * 0.5 - 0.25 + kRoundMagic) - kRoundMagic) * 2.0;
  *out = (odd > 0.5 ? -sine : sine) * amplitude;
}

TARVELO_KERNEL void PetalRowKernel(const double* theta, int n, double petals, double amplitude,
                                   double* out) {
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Doubles t, v;
    std::memcpy(&t, theta + i, sizeof t);
    PetalLanes(t, petals, amplitude, &v);
    std::memcpy(out + i, &v, sizeof v);
  }
  for (; i < n; ++i) PetalLanes(theta[i], petals, amplitude, out + i);
}

// A table row covers offsets -cx .. w - 1 - cx about the centre column cx = w >> 1. The
// tables are built from the angles of the offsets d = 0 .. AngleSpan(w) - 1 and their
// negatives: atan2 is odd in its first argument, exactly, so the angle of -d is minus that
// of d.
int AngleSpan(int w) {
  return std::max(w - (w >> 1), (w >> 1) + 1);
}

// atan2(d, dy) for d = 0 .. n - 1 to within a few units of 1e-15, the centre exactly 0.
void AngleRow(int dy, int n, double* out) {
  RunKernel<AngleRowKernel>(dy, 0, n, out);
  if (dy == 0) out[0] = 0.0;
}

// The angle rows below the centre, dy = 0 .. h >> 1, for the row length of the last table
// built: the table users share them, and every later table at that width (a new series, a
// morph, StretchFlower's second table on its first frame) finds them made. Rows are made as
// they are first asked for, in order; another width starts again.
struct KeptAngles {
  int n = -1;  // AngleSpan of the width they were made for
  int made = 0;
  double rows[kMaxHeight / 2 + 1][kMaxWidth / 2 + 1];
};
KeptAngles gKeptAngles;

// Row dy of the kept angles for a picture w wide, made first if need be; sizes beyond the
// frame buffers get the row computed into `scratch` instead.
const double* KeptAngleRow(int w, int dy, double* scratch) {
  KeptAngles& k = gKeptAngles;
  const int n = AngleSpan(w);
  if (n > kMaxWidth / 2 + 1 || dy > kMaxHeight / 2) {
    AngleRow(dy, n, scratch);
    return scratch;
  }
  if (k.n != n) {
    k.n = n;
    k.made = 0;
  }
  for (; k.made <= dy; ++k.made) AngleRow(k.made, n, k.rows[k.made]);
  return k.rows[dy];
}

// Out of line: one call per row, and the compiler then sees the row as filled.
[[gnu::noinline]] void PetalRow(const double* theta, int n, double petals, double amplitude,
                                double* out) {
  RunKernel<PetalRowKernel>(theta, n, petals, amplitude, out);
}

// Marks a value that lies within 1e-6 of a whole number, where a value within 1e-9 of it might
// truncate to another one; no table value comes near it.
constexpr std::int32_t kNearWhole = INT32_MIN;

// out[i] = v[i] truncated toward zero, or kNearWhole where v[i] is within 1e-6 of a whole
// number (|v| < 2^30).
TARVELO_KERNEL void WholeRowKernel(const double* v, int n, std::int32_t* out) {
  for (int i = 0; i < n; ++i) {
    const double gap = v[i] - ((v[i] + kRoundMagic) - kRoundMagic);
    const std::int32_t whole = std::int32_t(v[i]);
    out[i] = gap < 1e-6 && gap > -1e-6 ? kNearWhole : whole;
  }
}

// out[d] = v[d] truncated toward zero, for d = 0 .. n - 1, with exact(d) giving the entry
// wherever v[d] lies too near a whole number for the fast value to decide.
template <class Exact>
void CutRow(const double* v, int n, std::int32_t* out, Exact&& exact) {
  RunKernel<WholeRowKernel>(v, n, out);
  for (int d = 0; d < n; ++d)
    if (out[d] == kNearWhole) out[d] = exact(d);
}

// Stores a row of a table that is odd in dx: whole[d] at offset d, -whole[d] at offset -d.
void StoreOddRow(WarpEntry* row, int w, const std::int32_t* whole) {
  const int cx = w >> 1;
  for (int d = 0; d < w - cx; ++d) row[cx + d] = WarpEntry(whole[d]);
  for (int d = 1; d <= cx; ++d) row[cx - d] = WarpEntry(-whole[d]);
}

// Stores right[d] at offset d from the centre column (d = 0 .. w - 1 - cx) and left[d] at
// offset -d (d = 1 .. cx).
void StoreMirrored(WarpEntry* row, int w, const std::int32_t* right, const std::int32_t* left) {
  const int cx = w >> 1;
  for (int d = 0; d < w - cx; ++d) row[cx + d] = WarpEntry(right[d]);
  for (int d = 1; d <= cx; ++d) row[cx - d] = WarpEntry(left[d]);
}

// Keys of the tables, one range per builder: the builder's number above, its parameters below.
constexpr std::uint64_t AuxKey(int builder, std::uint64_t params) {
  return (std::uint64_t(builder) << 56) | params;
}

// Without a table (the pool had no buffer for it) the rows come out black.
void FillInvalid(WarpEntry* map, int pitch, int w, int h, int rowStart, int rowEnd) {
  ForRows(map, pitch, w, h, rowStart, rowEnd, [](int, int, std::int32_t* sx, std::int32_t* sy) {
    *sx = -1;
    *sy = -1;
  });
}

}  // namespace

WarpMapState& WarpMaps() {
  return gWarpMaps;
}

AuxTableReuse::AuxTableReuse() {
  gLastAux = {};
  gLastAux.scopeOpen = true;
}

AuxTableReuse::~AuxTableReuse() {
  gLastAux = {};
}

int HoleTableSize(int member, int width, int height) {
  return (width * width + height * height) >> kHoleMembers[member].tableShift;
}

int HolePushShift(int width, int height) {
  return int(2.9 * std::sqrt(std::sqrt(double(width + height)))) % 32;
}

void BuildWhiteHoles(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  BuildHoles(0, map, pitch, w, h, r0, r1, st);
}
void BuildBlackHoles(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  BuildHoles(1, map, pitch, w, h, r0, r1, st);
}
void BuildTornado(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  BuildHoles(2, map, pitch, w, h, r0, r1, st);
}

namespace {

template <int kLaw>
void Rotation1Rows(WarpEntry* map, int pitch, int w, int h, int r0, int r1, std::int32_t m) {
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t ex = cx - x, ey = cy - y;
    const std::int32_t q = ex * ex + ey * ey;
    std::int32_t a;
    if constexpr (kLaw == 0) {
      a = (m * 10000) / ((q >> 4) + 128);
    } else if constexpr (kLaw == 1) {
      a = ((q >> 9) + 8) * m;
    } else if constexpr (kLaw == 2) {
      a = 8 * m;
    } else {
      a = (Cos((q >> 2) & 8191) * m) >> 10;
    }
    const int i = Index16(a);
    const std::int32_t u = 2 * x - w, v = 2 * y - h;
    *sx = ((u * Cos(i) + v * Sin(i)) >> 12) + 8 * w;
    *sy = ((v * Cos(i) - u * Sin(i)) >> 12) + 8 * h;
  });
}

}  // namespace

// The law is chosen once per call, so that each law's loop is a plain one the compiler can
// vectorise.
void BuildRotation1(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t m = st.param(0) % 512 - 256;
  switch (st.param(1) % 4) {
    case 0:
      return Rotation1Rows<0>(map, pitch, w, h, r0, r1, m);
    case 1:
      return Rotation1Rows<1>(map, pitch, w, h, r0, r1, m);
    case 2:
      return Rotation1Rows<2>(map, pitch, w, h, r0, r1, m);
    default:
      return Rotation1Rows<3>(map, pitch, w, h, r0, r1, m);
  }
}

void BuildNewWave(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t kk = st.param(0) % 128 + 1;
  const std::int32_t ox = st.param(1) - 16384, oy = st.param(2) - 16384;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    *sx = ((Sin((Sin((16 * y) & 8191) / 2 + kk * x - kk * cx) & 8191) + ox) >> 9) + 16 * x + 1;
    *sy = ((Sin((Sin((16 * x) & 8191) / 2 + kk * y - kk * cy) & 8191) + oy) >> 9) + 16 * y + 1;
  });
}

void BuildBall(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const int cx = w >> 1, cy = h >> 1;
  const std::int32_t m = st.param(1) & 63;
  std::int32_t r = (st.param(0) & 127) + cy - 64;
  // Only frames under 132 rows can bring the radius this near zero; keeping |R| at 2 or
  // more keeps the divisor positive.
  if (r > -2 && r < 2) r = 2;
  const std::int32_t g = 65536 / ((r * r) >> 2);
  const int theta = ((st.param(2) & 127) - 64) & 8191;
  const std::int32_t base = 16 * (256 - m);
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t f = AddWrap(MulWrap(MulWrap(dx * dx + dy * dy, g), m) >> 14, base);
    std::int32_t u, v;
    Turn(MulWrap(f, dx) >> 8, MulWrap(f, dy) >> 8, theta, 15, &u, &v);
    *sx = AddWrap(u, 16 * cx);
    *sy = AddWrap(v, 16 * cy);
  });
}

namespace {

// Sqr's rule for every index the ring builders form at frame sizes the pool holds: a pure
// function of the index, so it is made once for the process and grown as larger frames ask.
// One look-up per pixel instead of a branch to a square root lets their loops vectorise.
constexpr int kWideSqrtSize = 1 << 16;

const std::int32_t* WideSqrtTable(int size) {
  static std::int32_t table[kWideSqrtSize];
  static int made = 0;
  for (; made < size; ++made) table[made] = Sqr(made);
  return table;
}

// Runs the ring builder's loop with `sqr` answering every index below `size`: the wide table
// where it reaches, otherwise Sqr itself.
template <class Rows>
void WithSqr(int size, Rows&& rows) {
  if (size <= kWideSqrtSize) {
    const std::int32_t* table = WideSqrtTable(size);
    rows([table](std::int32_t i) { return table[i]; });
  } else {
    rows([](std::int32_t i) { return Sqr(i); });
  }
}

// 1 + the largest dx^2 + dy^2 of the frame, shifted: cx >= w - 1 - cx and likewise for cy.
int RingIndexCount(int w, int h, int shift) {
  const int cx = w >> 1, cy = h >> 1;
  return ((cx * cx + cy * cy) >> shift) + 1;
}

}  // namespace

void BuildCD(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const int cx = w >> 1, cy = h >> 1;
  const std::int32_t f = (st.param(0) % 8192 + 5000) / (w + h);
  const int s1 = w + h > 1200 ? 4 : 3;
  const int s2 = w + h > 1200 ? 4 : 5;
  WithSqr(RingIndexCount(w, h, s1), [&](auto sqr) {
    ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
      const std::int32_t dx = x - cx, dy = y - cy;
      const int ph = MulWrap(sqr((dx * dx + dy * dy) >> s1) >> s2, f) & 8191;
      const std::int32_t g = std::abs(Cos(ph) + 16);
      *sx = SubWrap(16 * x, MulWrap(g, dx) >> 13);
      *sy = SubWrap(16 * y, MulWrap(g, dy) >> 13);
    });
  });
}

void BuildDish(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const int cx = w >> 1, cy = h >> 1;
  const std::int32_t f = ((st.param(0) % 512 + 700) * 1024) / (w + h);
  WithSqr(RingIndexCount(w, h, 5), [&](auto sqr) {
    ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
      const std::int32_t dx = x - cx, dy = y - cy;
      const std::int32_t ph = MulWrap(sqr((dx * dx + dy * dy) >> 5), f) >> 17;
      const std::int32_t g = MulWrap(std::abs(Sin(ph & 8191) + 16), ph);
      *sx = SubWrap(16 * x, MulWrap(g, dx) >> 16);
      *sy = SubWrap(16 * y, MulWrap(g, dy) >> 16);
    });
  });
}

WarpEntry FlowerAnglePrecise(int dx, int dy, int petals) {
  // About 100 bits throughout, with 1.1 and 1/pi as their single-precision values: the whole
  // number below the exact value, toward zero.
  const math::DoubleDouble theta = math::Atan2Precise(double(dx), double(dy));
  const math::DoubleDouble a =
      math::Mul(math::Mul(math::Add(theta, double(1.1f)), double(petals) * 4096.0),
                double(float(std::numbers::inv_pi)));
  long long t = static_cast<long long>(a.hi);
  if (double(t) == a.hi) {
    if (a.hi > 0 && a.lo < 0) --t;
    if (a.hi < 0 && a.lo > 0) ++t;
  }
  return WarpEntry(t & 8191);
}

namespace {

// Flower's entry from theta = atan2(dx, dy) in double precision, which is several times faster
// than the precise reference: its error is below 1e-9 over the whole range
// (|a| < 2^17), so it truncates to the same whole number except within that distance of
// one, where the precise value decides.
WarpEntry FlowerAngleOf(double theta, int dx, int dy, int petals) {
  const double a =
      (theta + double(1.1f)) * double(petals) * 4096.0 * double(float(std::numbers::inv_pi));
  const double nearest = (a + kRoundMagic) - kRoundMagic;
  if (std::fabs(a - nearest) < 1e-6) return FlowerAnglePrecise(dx, dy, petals);
  return WarpEntry(static_cast<long long>(a) & 8191);
}

}  // namespace

WarpEntry FlowerAngle(int dx, int dy, int petals) {
  return FlowerAngleOf(math::Atan2(double(dx), double(dy)), dx, dy, petals);
}

void BuildFlower(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  const std::int32_t p0 = st.param(0);
  const int petals = st.param(1) % 16 + 8;
  const bool rebuild = st.resetFlag() == 1 && r0 <= h;
  const WarpEntry* ang =
      AuxTable(st, pitch, w, h, rebuild, AuxKey(8, std::uint64_t(petals)),
               [&](WarpEntry* row, int dy, const double* theta) {
                 const int n = AngleSpan(w);
                 // FlowerAngleOf for d and -d, a row at a time.
                 const double scale = double(petals) * 4096.0;
                 const double ip = double(float(std::numbers::inv_pi));
                 double right[kMaxRow], left[kMaxRow];
                 for (int d = 0; d < n; ++d) {
                   right[d] = (theta[d] + double(1.1f)) * scale * ip;
                   left[d] = (-theta[d] + double(1.1f)) * scale * ip;
                 }
                 std::int32_t r[kMaxRow], l[kMaxRow];
                 CutRow(right, n, r, [&](int d) { return FlowerAnglePrecise(d, dy, petals); });
                 CutRow(left, n, l, [&](int d) { return FlowerAnglePrecise(-d, dy, petals); });
                 for (int d = 0; d < n; ++d) {
                   r[d] &= 8191;
                   l[d] &= 8191;
                 }
                 StoreMirrored(row, w, r, l);
               });
  if (r0 > h) return;
  if (!ang) return FillInvalid(map, pitch, w, h, r0, r1);
  const int theta = Index16((p0 % 2048 + 256) * ((p0 & 2) - 1));
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t e = Sin(ang[std::ptrdiff_t(y) * pitch + x] & 8191) + 78000;
    std::int32_t u, v;
    Turn((dx * e) >> 12, (dy * e) >> 12, theta, 15, &u, &v);
    *sx = u + 16 * cx;
    *sy = v + 16 * cy;
  });
}

void BuildDandy(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState&) {
  if (r0 > h) return;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t q = dx * dx + dy * dy + 1000;
    // The integer quotients in doubles, which vectorise: |dx * 16384| < 2^25 and q >= 1000
    // give quotients below 2^15 with an error under 2^-37, while a quotient that is not whole
    // lies at least 1 / q > 2^-22 from every whole number, and a whole one is exact; so the
    // truncation is that of the integer division.
    *sx = std::int32_t(double(dx * 16384) / double(q)) + 16 * cx;
    *sy = std::int32_t(double(dy * 16384) / double(q)) + 16 * cy;
  });
}

namespace {

// Stretch's source for (dx, dy) given the radial term F, before any jitter.
inline void StretchSource(std::int32_t f, std::int32_t dx, std::int32_t dy, int theta, int w, int h,
                          std::int32_t* sx, std::int32_t* sy) {
  std::int32_t u, v;
  Turn(MulWrap(f, dx) >> 14, MulWrap(f, dy) >> 14, theta, 15, &u, &v);
  *sx = AddWrap(u, 16 * (w / 2) + 1);
  *sy = AddWrap(v, 16 * (h / 2) + 1);
}

}  // namespace

void BuildStretch(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t kk = (st.param(0) & 255) + 4;
  const int theta = ((st.param(1) & 127) - 64) & 8191;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t f = SubWrap(260000, MulWrap(dx * dx + dy * dy, kk) >> 8);
    StretchSource(f, dx, dy, theta, w, h, sx, sy);
  });
}

void BuildStretchSmoke(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t kk = (st.param(0) & 255) + 4;
  const int theta = ((st.param(1) & 127) - 64) & 8191;
  const std::int32_t jm = (st.param(2) & 127) + 4;
  // Fresh jitter on every call: the same rows built twice come out different.
  std::int16_t jitter[1024];
  for (std::int16_t& j : jitter) j = std::int16_t(RandomDraw() % jm - jm / 2);
  const int cx = w >> 1, cy = h >> 1;
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  const int end = r1 < h ? r1 : h;
  std::uint32_t n = 0;
  for (int y = r0; y < end; ++y) {
    const std::int32_t dy = y - cy;
    for (int x = 0; x < w; ++x) {
      const std::int32_t dx = x - cx;
      const std::int32_t f = SubWrap(260000, MulWrap(dx * dx + dy * dy, kk) >> 8);
      std::int32_t sx, sy;
      StretchSource(f, dx, dy, theta, w, h, &sx, &sy);
      sx = AddWrap(sx, jitter[n & 1023]);
      ++n;
      sy = AddWrap(sy, jitter[n & 1023]);
      ++n;
      StoreWarpEntry(map, plane, std::ptrdiff_t(y) * pitch + x, sx, sy, w, h);
    }
    n += std::uint32_t(RandomDraw());
  }
}

void BuildStretchFlower(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  const bool rebuild = st.resetFlag() == 1;
  double amplitude = 0, petals = 0;
  if (rebuild && r0 <= h) {
    amplitude = RandomDraw() % 8192 + 4096;
    petals = RandomDraw() % 32 + 8;
  }
  const std::uint64_t key =
      AuxKey(12, (std::uint64_t(std::uint32_t(amplitude)) << 8) | std::uint64_t(petals));
  // AuxTable fills row dy and then row -dy. With a whole number p of petals,
  // sin(p (pi - t)) = -(-1)^p sin(p t), so the row above the centre takes the values of the
  // row below, turned by the parity: they stay within about 1e-9 of the library's, far inside
  // the margin the cut leaves to the library formula.
  double below[kMaxRow];
  int belowDy = -1;
  const double mirror = (std::int32_t(petals) & 1) ? 1.0 : -1.0;
  const WarpEntry* pet = AuxTable(
      st, pitch, w, h, rebuild && r0 <= h, key, [&](WarpEntry* row, int dy, const double* theta) {
        const int n = AngleSpan(w);
        double value[kMaxRow];
        const double* values = below;
        if (dy < 0 && -dy == belowDy) {
          // Turned in place: the next row below fills it afresh.
          for (int d = 0; d < n; ++d) below[d] *= mirror;
          belowDy = -1;
        } else if (dy > 0) {
          PetalRow(theta, n, petals, amplitude, below);
          belowDy = dy;
        } else {
          PetalRow(theta, n, petals, amplitude, value);
          values = value;
        }
        std::int32_t whole[kMaxRow];
        CutRow(values, n, whole, [&](int d) {
          return std::int32_t(math::Sin(petals * math::Atan2(double(d), double(dy))) * amplitude);
        });
        StoreOddRow(row, w, whole);
      });
  if (r0 > h) return;
  if (!pet) return FillInvalid(map, pitch, w, h, r0, r1);
  const std::int32_t kk = (st.param(0) & 127) + 4;
  const int theta = ((st.param(1) & 127) - 64) & 8191;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t f = AddWrap(
        SubWrap(pet[std::ptrdiff_t(y) * pitch + x], MulWrap(dx * dx + dy * dy, kk) >> 8), 260000);
    StretchSource(f, dx, dy, theta, w, h, sx, sy);
  });
}

void BuildMagicStretch(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  // Offsets reach 512 only in the leftmost column of a 1024-wide frame; the profile is
  // carried one entry past its 512 by the same rule.
  std::int32_t profile[513];
  const int law = st.param(0) & 3;
  for (std::int32_t i = 0; i <= 512; ++i) {
    switch (law) {
      case 0:
        profile[i] = (12800 * i) / (i + 800);
        break;
      case 1:
        profile[i] = (1040 * i) / 64;
        break;
      case 2:
        profile[i] = (1008 * i) / 64;
        break;
      default:
        profile[i] = (14000 * i) / (i + 800);
        break;
    }
  }
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    *sx = profile[std::abs(x - cx)] + 16 * cx;
    *sy = profile[std::abs(y - cy)] + 16 * cy;
  });
}

void BuildRotoMirror(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t m = (st.param(0) & 127) - 64;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t q = dx * dx + dy * dy;
    const std::int32_t u0 = SubWrap(16 * dx, MulWrap(q, dx) >> 15);
    const std::int32_t v0 = SubWrap(16 * dy, MulWrap(q, dy) >> 15);
    const int i = Index16(MulWrap(MulWrap(u0, q) >> 20, m));
    std::int32_t u, v;
    Turn(u0, v0, i, 15, &u, &v);
    *sx = AddWrap(u, 16 * cx);
    *sy = AddWrap(v, 16 * cy);
  });
}

void BuildButterfly(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t m = (st.param(0) & 127) - 64;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const std::int32_t q = dx * dx + dy * dy;
    const std::int32_t u0 = SubWrap(16 * dx, MulWrap(q, dx) >> 16);
    const std::int32_t v0 = SubWrap(16 * dy, MulWrap(q, dy) >> 16);
    const int i = Index16(MulWrap(MulWrap(u0, v0), m) >> 16);
    std::int32_t u, v;
    Turn(u0, v0, i, 15, &u, &v);
    *sx = AddWrap(u, 16 * cx);
    *sy = AddWrap(v, 16 * cy);
  });
}

void BuildVandu(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  const WarpEntry* ang = AuxTable(
      st, pitch, w, h, st.resetFlag() == 1 && r0 <= h, AuxKey(16, 0),
      [&](WarpEntry* row, int dy, const double* theta) {
        const int n = AngleSpan(w);
        // Scaling by 8192 is exact, so the fast angle is held to the same margin.
        double v[kMaxRow];
        for (int d = 0; d < n; ++d) v[d] = theta[d] * 8192.0;
        std::int32_t whole[kMaxRow];
        CutRow(v, n, whole,
               [&](int d) { return std::int32_t(math::Atan2(double(d), double(dy)) * 8192.0); });
        StoreOddRow(row, w, whole);
      });
  if (r0 > h) return;
  if (!ang) return FillInvalid(map, pitch, w, h, r0, r1);
  const std::int32_t p0 = st.param(0);
  const std::int32_t sign = (p0 & 2) - 1;
  const std::int32_t base = (p0 % 128 + 1024) * sign;
  const std::int32_t mult = st.param(2) % 8 + 20;
  const int cx = w >> 1, cy = h >> 1;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    const std::int32_t dx = x - cx, dy = y - cy;
    const int i1 = Index16(ang[std::ptrdiff_t(y) * pitch + x] * mult);
    const int i2 = Index16(((Sin(i1) * sign) >> 5) + base);
    std::int32_t u, v;
    Turn(16 * dx, 16 * dy, i2, 15, &u, &v);
    *sx = u + 16 * cx;
    *sy = v + 16 * cy;
  });
}

void BuildPlimo(WarpEntry* map, int pitch, int w, int h, int r0, int r1, WarpState& st) {
  if (r0 > h) return;
  const std::int32_t a = (st.param(3) & 4095) - 2048;
  const std::int32_t b = (st.param(2) & 4095) - 2048;
  const std::int32_t a0 = (st.param(0) & 511) - 256;
  const std::int32_t b0 = (st.param(1) & 511) - 256;
  ForRows(map, pitch, w, h, r0, r1, [&](int x, int y, std::int32_t* sx, std::int32_t* sy) {
    *sx = ((Sin(Index16(x * b)) * a0 + Cos(Index16(y * a)) * b0) >> 17) + 16 * x;
    *sy = ((Sin(Index16(y * b)) * b0 - Cos(Index16(x * a)) * a0) >> 17) + 16 * y;
  });
}

const WarpMapBuilder kWarpBuilders[kWarpBuilderCount] = {
    &BuildWhiteHoles, &BuildBlackHoles,   &BuildTornado,       &BuildRotation1,    &BuildNewWave,
    &BuildBall,       &BuildCD,           &BuildDish,          &BuildFlower,       &BuildDandy,
    &BuildStretch,    &BuildStretchSmoke, &BuildStretchFlower, &BuildMagicStretch, &BuildRotoMirror,
    &BuildButterfly,  &BuildVandu,        &BuildPlimo,
};

void SelectWarpMap(WarpState& state, int k) {
  for (int i = 0; i < kWarpParams; ++i) state.param(i) = RandomDraw();
  if (k >= 0 && k < kWarpBuilderCount) gWarpMaps.current = kWarpBuilders[k];
}

}  // namespace tarvelo
