// The plasma effects: each paints the whole clip rectangle with a fresh moving pattern from
// the shared palette and wave tables and ignores the previous picture. The trigonometry is
// spent on the 256-entry tables once per frame or per beat; per pixel only byte lookups,
// byte additions and the odd multiply remain. Where a row is periodic (the phase walker
// repeats every 256 columns) or repeats an earlier row, it is copied instead of looked up
// again, which gives exactly the same pixels.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "draw/light_rows.h"
#include "draw/vector3d.h"
#include "effects/effects.h"
#include "effects/kernel_dispatch.h"
#include "effects/plasma_palette.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo {

namespace {

using Pixel = std::uint32_t;

struct Area {
  Pixel* corner;
  std::ptrdiff_t pitch;
  int w, h;
  Pixel* Row(int y) const { return corner + y * pitch; }
};

Area ClipArea(Pixel* origin, int pitch, const ClipRect& clip) {
  return Area{origin + std::ptrdiff_t(clip.top) * pitch + clip.left, pitch, clip.right - clip.left,
              clip.bottom - clip.top};
}

// Two different channel shifts out of 0, 8 and 16 (blue, green, red).
void ChannelShiftPair(int* a, int* b) {
  *a = RandomDraw() % 3 * 8;
  do {
    *b = RandomDraw() % 3 * 8;
  } while (*b == *a);
}

// Copies the first `period` pixels of a row over the rest of it.
void RepeatRow(Pixel* row, int period, int count) {
  for (int x = period; x < count; x += period)
    std::memcpy(row + x, row, std::size_t(std::min(period, count - x)) * sizeof(Pixel));
}

// One row of the phase walker: pixel x gets palette[(wave[xs + dx x] + base) mod 256], each
// pixel repeated `block` times. The column phase is a byte, so the row repeats every 256
// steps.
void WalkerRow(Pixel* row, int steps, int block, std::uint8_t xs, int dx, unsigned base) {
  const std::uint8_t* wave = gPlasma.wave;
  const Pixel* palette = gPlasma.palette;
  const int first = std::min(steps, 256);
  std::uint8_t xp = xs;
  for (int j = 0; j < first; ++j, xp = std::uint8_t(xp + dx)) {
    const Pixel c = palette[(wave[xp] + base) & 0xFF];
    for (int k = 0; k < block; ++k) row[j * block + k] = c;
  }
  RepeatRow(row, 256 * block, steps * block);
}

// The walker over the whole area, one pixel per step.
void PaintWalker(PhaseWalker& walker, const Area& area) {
  walker.BeginFrame();
  for (int y = 0; y < area.h; ++y) {
    WalkerRow(area.Row(y), area.w, 1, walker.x, walker.dx, walker.RowBase(gPlasma.wave));
    walker.NextRow();
  }
  walker.EndFrame();
}

// Level envelope of Plasma7 and Plasma9: takes a louder level at once, else decays.
void FollowLevel(double* envelope, int level) {
  if (level >= *envelope) {
    *envelope = level;
  } else {
    *envelope *= 0.95;
  }
}

// Pixel = wave[x] << a | wave[y] << b: a column wave in one channel, a row wave in another.
void PaintCrossedWaves(const Area& area, int shiftA, int shiftB) {
  const std::uint8_t* wave = gPlasma.wave;
  for (int y = 0; y < area.h; ++y) {
    const Pixel rowBits = Pixel(wave[y]) << shiftB;
    Pixel* __restrict d = area.Row(y);
    for (int x = 0; x < area.w; ++x) d[x] = Pixel(wave[x]) << shiftA | rowBits;
  }
}

// Product of three sines with random periods and phases; draws the three periods, then the
// three phases.
struct ThreeSines {
  double period[3], phase[3];
  ThreeSines(double lo, double hi) {
    for (double& p : period) p = RandomRealRange(lo, hi);
    for (double& p : phase) p = RandomRealRange(0, kPlasmaTurn);
  }
  double operator()(int i) const {
    return math::Sin(i * kPlasmaTurn / period[0] + phase[0]) *
           math::Sin(i * kPlasmaTurn / period[1] + phase[1]) *
           math::Sin(i * kPlasmaTurn / period[2] + phase[2]);
  }
};

}  // namespace

void GenerateFantasy(Pixel* origin, int pitch, const ClipRect& clip, int /*level*/, int beat,
                     int firstFrame) {
  auto& st = gPlasma.fantasy;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat || firstFrame) {
    const double period = RandomRealRange(5, 2560);
    const double phase = RandomRealRange(0, kPlasmaTurn);
    for (int x = 0; x < area.w; ++x)
      gPlasma.wave[x] = PlasmaByte(math::Sin(x * kPlasmaTurn / period + phase) * 127 + 128);
    ChannelShiftPair(&st.shiftA, &st.shiftB);
  }
  PaintCrossedWaves(area, st.shiftA, st.shiftB);
}

void GenerateFantasy2(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                      int firstFrame) {
  auto& st = gPlasma.fantasy2;
  const Area area = ClipArea(origin, pitch, clip);
  st.k = AddWrap(st.k, level);
  const double k = st.k;
  const double period = math::Cos(0.0003 * k) * 1000 + 1005;
  const double phase = (math::Cos(0.006 * k) + 1) * kPlasmaHalfTurn;
  for (int x = 0; x < area.w; ++x)
    gPlasma.wave[x] = PlasmaByte(math::Sin(x * kPlasmaTurn / period + phase) * 127 + 128);
  if (beat || firstFrame) ChannelShiftPair(&st.shiftA, &st.shiftB);
  PaintCrossedWaves(area, st.shiftA, st.shiftB);
}

namespace {
// dst[x] = first[x] << a | run[x] << b: bytes widened and placed, a plain loop the compiler
// vectorises in either kernel build.
TARVELO_KERNEL void ShiftedBytesRow(Pixel* __restrict dst, const std::uint8_t* first,
                                    const std::uint8_t* run, int w, int a, int b) {
  for (int x = 0; x < w; ++x) dst[x] = Pixel(first[x]) << a | Pixel(run[x]) << b;
}
}  // namespace

void GeneratePlasma(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                    int firstFrame) {
  auto& st = gPlasma.plasma;
  std::uint8_t* wave = gPlasma.wave;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat || firstFrame) {
    st.shiftA = st.k % 3 * 8;
    st.shiftB = st.k / 3 % 3 * 8;
    st.k += 1;
    const ThreeSines sines(100, 600);
    for (int x = 0; x < area.w; ++x) wave[x] = PlasmaByte(sines(x) * 128 + 127);
  }
  const std::int32_t d = (level - 60) / 4;
  st.ox += d;
  st.oy += d;
  if (st.ox < -1024 || st.ox > 1024) st.ox = 0;
  if (st.oy < -1024 || st.oy > 1024) st.oy = 0;

  // The second term runs through the wave contiguously from a row-dependent start; a
  // doubled copy of the first 256 entries lets the row read it without wrapping.
  std::uint8_t doubled[256 + 1024];
  for (int i = 0; i < 256 + area.w; ++i) doubled[i] = wave[i & 0xFF];
  // The first term depends on the row only through (oy + y) mod 256, so rows 256 apart
  // share it: look it up once and use it for all of them.
  const int a = st.shiftA, b = st.shiftB;
  std::uint8_t first[kMaxWidth];
  for (int y0 = 0; y0 < std::min(area.h, 256); ++y0) {
    const unsigned u = unsigned(st.oy + y0) & 0xFF;
    for (int x = 0; x < area.w; ++x) first[x] = wave[(wave[x] + u) & 0xFF];
    for (int y = y0; y < area.h; y += 256) {
      const std::uint8_t* run = doubled + (unsigned(wave[y] + st.ox) & 0xFF);
      RunKernel<&ShiftedBytesRow>(area.Row(y), static_cast<const std::uint8_t*>(first), run, area.w,
                                  a, b);
    }
  }
}

void GeneratePlasma2(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma2;
  std::uint8_t* wave = gPlasma.wave;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat || firstFrame) {
    int shift[3];
    double rate[3];
    for (int& s : shift) s = RandomDraw() % 256;
    for (double& r : rate) r = RandomRealRange(0, 2);
    for (int i = 0; i < 256; ++i) {
      std::int32_t c[3];
      for (int ch = 0; ch < 3; ++ch)
        c[ch] = std::int32_t((math::Sin((i - shift[ch]) * rate[ch] * kPlasmaTau) + 1) * 127);
      gPlasma.palette[i] = PlasmaRgb(c[0], c[1], c[2]);
      wave[i] = PlasmaByte(math::Sin(i * kPlasmaTauAlt) * 128);
    }
    st.dx = std::int8_t((RandomDraw() & 2) - 1);
    st.rowB = std::uint8_t((RandomDraw() % 3 + 1) * 2);
  }
  const std::uint8_t a0 = st.a, b0 = st.b, x0 = st.x;
  for (int y = 0; y < area.h; ++y) {
    WalkerRow(area.Row(y), area.w, 1, st.x, st.dx, unsigned(wave[st.b]) + wave[st.a]);
    st.a = std::uint8_t(st.a + 3);
    st.b = std::uint8_t(st.b + st.rowB);
    st.x = std::uint8_t(st.x - 2);
  }
  // Beats kick the envelope; between them it decays and the pattern comes to rest.
  if (beat) {
    st.energy = st.energy + float(level / 4);
  } else {
    st.energy = float(st.energy * 0.98);
  }
  const std::int32_t e = std::int32_t(st.energy);
  st.a = std::uint8_t(a0 + e / 80);
  st.b = std::uint8_t(b0 + e / 11);
  st.x = std::uint8_t(x0 + e / 16);
}

void GeneratePlasma3(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma3;
  st.k = AddWrap(st.k, level / 64);
  if (beat || firstFrame) st.walker.SetUp();
  BuildMovingPalette(st.k);
  BuildMovingWave(st.k);
  PaintWalker(st.walker, ClipArea(origin, pitch, clip));
}

void GeneratePlasma4(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma4;
  std::uint8_t* wave = gPlasma.wave;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat || firstFrame) {
    const ThreeSines sines(200, 600);
    const int n = std::max(area.w, area.h);
    for (int i = 0; i < n; ++i)
      wave[i] =
          PlasmaByte(sines(i) * 128 * (0.5 - 0.5 * math::Cos(i * kPlasmaTurn / area.w)) + 127);
  }
  st.t = std::uint8_t(st.t + 1);
  st.k = AddWrap(st.k, level / 100);
  const double k = st.k;
  const int phase[3] = {int(math::Cos(0.052 * k) * 127 + 128),
                        int(math::Sin(0.073 * k) * 127 + 128),
                        int(math::Cos(0.094 * k) * 127 + 128)};
  const double rate[3] = {math::Cos(0.0045 * k) + 1, math::Sin(0.0056 * k) + 1,
                          math::Cos(0.0067 * k) + 1};
  const double tau = kPlasmaTauFloat;
  for (int i = 0; i < 256; ++i) {
    std::int32_t c[3];
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = std::int32_t(math::Sin((i - phase[ch]) * rate[ch] * tau) * 127 + 128);
    gPlasma.palette[i] = PlasmaRgb(c[0], c[1], c[2]);
  }
  // A row depends only on (wave[y] + 2t) mod 256, so rows repeat; copy a repeated one.
  int rowOf[256];
  std::fill(std::begin(rowOf), std::end(rowOf), -1);
  const Pixel* palette = gPlasma.palette;
  for (int y = 0; y < area.h; ++y) {
    const unsigned c = (wave[y] + 2u * st.t) & 0xFF;
    Pixel* __restrict dst = area.Row(y);
    if (rowOf[c] >= 0) {
      std::memcpy(dst, area.Row(rowOf[c]), std::size_t(area.w) * sizeof(Pixel));
      continue;
    }
    rowOf[c] = y;
    for (int x = 0; x < area.w; ++x) dst[x] = palette[(wave[x] + c) & 0xFF];
  }
}

namespace {

// Pixel x of a row whose colour depends on x' = x - hw only through x'^2: computes the
// right half (x' >= 0) and the leftmost column (x' = -hw), and mirrors the rest, since
// x' = -k looks like x' = k.
template <typename ColourOf>
void PaintMirroredRow(Pixel* dst, int hw, ColourOf colourOf) {
  Pixel* __restrict centre = dst + hw;
  for (int k = 0; k < hw; ++k) centre[k] = colourOf(k * k);
  for (int k = 1; k < hw; ++k) dst[hw - k] = centre[k];
  if (hw > 0) dst[0] = colourOf(hw * hw);
}

// The radial generators paint only the 2hw x 2hh pixels from the corner, each from a
// palette colour picked through the wave by a ring index of x'^2 + y'^2. Rows hh - k and
// hh + k are alike, so the upper half (but for row 0, y' = -hh) is copied.
template <typename RingIndex>
void PaintRings(const Area& area, RingIndex ring) {
  const int hw = area.w / 2, hh = area.h / 2;
  Pixel colour[256];
  for (int i = 0; i < 256; ++i) colour[i] = gPlasma.palette[gPlasma.wave[i]];
  auto paintRow = [&](int y) {
    const std::int32_t yy = (y - hh) * (y - hh);
    PaintMirroredRow(area.Row(y), hw,
                     [&](std::int32_t xx) { return colour[ring(xx + yy) & 0xFF]; });
  };
  if (hh > 0) paintRow(0);
  for (int y = hh; y < 2 * hh; ++y) paintRow(y);
  for (int k = 1; k < hh; ++k)
    std::memcpy(area.Row(hh - k), area.Row(hh + k), std::size_t(2 * hw) * sizeof(Pixel));
}

// Plasma9's ring value (x'^2 + y'^2) f >> 14 mod 256 for x' = 0 to n - 1, in wrapping
// arithmetic: bits 14 to 21 of the 32-bit product.
TARVELO_KERNEL void RingValues(std::uint8_t* __restrict ring, int n, std::int32_t yy,
                               std::int32_t f) {
  const std::uint32_t uf = std::uint32_t(f);
  int k = 0;
#if defined(__SSE2__)
  // Sixteen lanes that each step by sixteen: the product p(k) = (k^2 + yy) f moves by
  // (32 k + 256) f to p(k + 16), and that step itself by 512 f, so additions alone carry it
  // (modulo 2^32, as the product wraps). The 128-bit build needs this, having no 32-bit
  // multiply; the 256-bit build runs the same code and is no slower for it.
  if (n >= 16) {
    __m128i p[4], step[4];
    for (int v = 0; v < 4; ++v) {
      alignas(16) std::uint32_t p0[4], s0[4];
      for (int j = 0; j < 4; ++j) {
        const int lane = 4 * v + j;
        p0[j] = std::uint32_t(lane * lane + yy) * uf;
        s0[j] = std::uint32_t(32 * lane + 256) * uf;
      }
      p[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(p0));
      step[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(s0));
    }
    const __m128i stepStep = _mm_set1_epi32(std::int32_t(512u * uf));
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; k + 16 <= n; k += 16) {
      __m128i b[4];
      for (int v = 0; v < 4; ++v) {
        b[v] = _mm_and_si128(_mm_srli_epi32(p[v], 14), low);
        p[v] = _mm_add_epi32(p[v], step[v]);
        step[v] = _mm_add_epi32(step[v], stepStep);
      }
      // Every lane is below 256, so the saturating packs keep it as it is.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ring + k),
                       _mm_packus_epi16(_mm_packs_epi32(b[0], b[1]), _mm_packs_epi32(b[2], b[3])));
    }
  }
#endif
  for (; k < n; ++k) ring[k] = std::uint8_t((std::uint32_t(k * k + yy) * uf) >> 14);
}

}  // namespace

void GeneratePlasma5(Pixel* origin, int pitch, const ClipRect& clip, int level) {
  auto& st = gPlasma.plasma5;
  st.k = AddWrap(st.k, level / 32);
  BuildMovingPalette(st.k);
  BuildMovingWave(st.k);
  PaintRings(ClipArea(origin, pitch, clip), [](std::int32_t r2) { return (r2 - 80000) >> 9; });
}

void GeneratePlasma6(Pixel* origin, int pitch, const ClipRect& clip, int /*level*/, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma6;
  std::uint8_t* wave = gPlasma.wave;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat || firstFrame) {
    st.mode = (st.mode + 1) % 6;
    double period[2], phase[2];
    for (double& p : period) p = RandomRealRange(200, 600);
    for (double& p : phase) p = RandomRealRange(0, kPlasmaTurn);
    std::int32_t base[3];
    for (std::int32_t& c : base) c = RandomDraw() % 256;
    // Which of red, green, blue take the ramp in each mode.
    static constexpr bool kRamp[6][3] = {{true, false, false}, {false, true, false},
                                         {false, false, true}, {true, true, false},
                                         {false, true, true},  {true, false, true}};
    for (int i = 0; i < 256; ++i) {
      const std::int32_t q = std::int32_t(128 - math::Cos(i * kPlasmaTau) * 127);
      std::int32_t c[3];
      for (int ch = 0; ch < 3; ++ch) c[ch] = kRamp[st.mode][ch] ? q : base[ch];
      gPlasma.palette[i] = PlasmaRgb(c[0], c[1], c[2]);
      wave[i] =
          PlasmaByte(math::Sin(i * kPlasmaTurn / period[1] + phase[1]) *
                         math::Sin(i * kPlasmaTurn / period[0] + phase[0]) * 128 * PlasmaHann(i) +
                     128);
    }
    st.walker.SetUp();
  }
  // 2 x 2 blocks; with an odd size the last block reaches one pixel past the clip.
  PhaseWalker& walker = st.walker;
  const int blocksX = (area.w + 1) / 2, blocksY = (area.h + 1) / 2;
  walker.BeginFrame();
  for (int by = 0; by < blocksY; ++by) {
    Pixel* row = area.Row(2 * by);
    WalkerRow(row, blocksX, 2, walker.x, walker.dx, walker.RowBase(wave));
    std::memcpy(area.Row(2 * by + 1), row, std::size_t(blocksX) * 2 * sizeof(Pixel));
    walker.NextRow();
  }
  walker.EndFrame();
}

void GeneratePlasma7(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma7;
  const Area area = ClipArea(origin, pitch, clip);
  st.k = AddWrap(st.k, level / 64);
  BuildRainbowPalette();
  BuildMovingWave(st.k);
  if (beat || firstFrame) st.walker.SetUp();
  FollowLevel(&st.level, level);
  const int hw = area.w / 2, hh = area.h / 2;
  const int r = (hh - 1) * std::int32_t(st.level) / 255 + 1;
  st.radius = r;
  PaintWalker(st.walker, area);
  // The negative disc: x'^2 + y'^2 < r^2.
  const int x0 = std::max(0, hw - r), x1 = std::min(area.w, hw + r);
  for (int y = std::max(0, hh - r); y < std::min(area.h, hh + r); ++y) {
    const std::int32_t room = r * r - (y - hh) * (y - hh);
    if (room <= 0) continue;
    // The row's run: the largest d with d^2 < room.
    const std::int32_t d = std::int32_t(IntSqrt(std::uint32_t(room - 1)));
    Pixel* __restrict dst = area.Row(y);
    for (int x = std::max(x0, hw - d); x < std::min(x1, hw + d + 1); ++x) dst[x] ^= 0xFFFFFF;
  }
}

void GeneratePlasma8(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma8;
  const Area area = ClipArea(origin, pitch, clip);
  st.k = AddWrap(st.k, level / 32);
  if (beat || firstFrame) {
    std::int32_t base[3];
    for (std::int32_t& c : base) c = RandomDraw() % 256;
    for (int i = 0; i < 256; ++i) {
      std::int32_t c[3];
      for (int ch = 0; ch < 3; ++ch)
        c[ch] = std::int32_t(math::Cos((base[ch] + i) * kPlasmaTau) * 127 + 128);
      gPlasma.palette[i] = PlasmaRgb(c[0], c[1], c[2]);
    }
  }
  for (int i = 0; i < 256; ++i)
    gPlasma.wave[i] = PlasmaByte(math::Cos(double(SubWrap(i, st.k)) * kPlasmaTauAlt) * 128);
  const int hw = area.w / 2, hh = area.h / 2;
  if (hw == 0 && hh == 0) return;  // nothing to paint, and no ring scale
  const std::int32_t scale = 0x80000 / (hh * hh + hw * hw);
  PaintRings(area, [scale](std::int32_t r2) { return (r2 * scale) >> 10; });
}

namespace {
// out[k] = table[index[k]] for k < n, four a step: such loops are bound by issuing
// instructions, and left to the compiler the 128-bit build emulates a gather through the
// stack for them, several times slower than plain loads.
TARVELO_KERNEL void LookUpBytes(Pixel* __restrict out, const Pixel* table,
                                const std::uint8_t* index, int n) {
  const int whole = n & ~3;
  int k = 0;
  for (; k < whole; k += 4) {
    out[k] = table[index[k]];
    out[k + 1] = table[index[k + 1]];
    out[k + 2] = table[index[k + 2]];
    out[k + 3] = table[index[k + 3]];
#if TARVELO_WIDE_KERNELS
    // Keeps the loads and stores scalar: an empty statement the vectoriser cannot see past.
    asm("" ::: "memory");
#endif
  }
  for (; k < n; ++k) out[k] = table[index[k]];
}

// Columns hw .. 2 hw - 1 from the ring values of x' = 0 .. hw - 1, columns 1 .. hw - 1 their
// mirror image, column 0 from x' = hw.
TARVELO_KERNEL void MirroredRingRow(Pixel* dst, const Pixel* colour, const std::uint8_t* ring,
                                    int hw) {
  Pixel* __restrict centre = dst + hw;
  LookUpBytes(centre, colour, ring, hw);
  Pixel* __restrict left = dst;
  for (int k = 1; k < hw; ++k) left[hw - k] = centre[k];
  if (hw > 0) dst[0] = colour[ring[hw]];
}
}  // namespace

void GeneratePlasma9(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame) {
  auto& st = gPlasma.plasma9;
  const Area area = ClipArea(origin, pitch, clip);
  const float size = float(area.w + area.h) * 0.00089285715f;
  st.k = AddWrap(st.k, level / 64);
  BuildRainbowPalette();
  BuildMovingWave(st.k);
  if (beat || firstFrame) st.walker.SetUp();
  FollowLevel(&st.level, level);
  const std::int32_t f = std::int32_t((300 - st.level) / size);
  const int hw = area.w / 2, hh = area.h / 2;
  const std::uint8_t* wave = gPlasma.wave;
  // palette[v mod 256] for v = 0 to 511, so that a row's rotation needs no reduction.
  Pixel repeated[512];
  for (int i = 0; i < 512; ++i) repeated[i] = gPlasma.palette[i & 0xFF];
  PhaseWalker& walker = st.walker;
  std::uint8_t ring[kMaxWidth / 2 + 1];
  walker.BeginFrame();
  for (int y = 0; y < area.h; ++y) {
    // The row's colours by ring value: palette[(cA + cB + wave[i]) mod 256].
    const Pixel* rotated = repeated + (walker.RowBase(wave) & 0xFF);
    Pixel colour[256];
    RunKernel<&LookUpBytes>(static_cast<Pixel*>(colour), rotated, wave, 256);
    const std::int32_t yy = (y - hh) * (y - hh);
    Pixel* dst = area.Row(y);
    // The ring values of x' = 0 to hw first (vectorised), then the lookups, then the mirror.
    RunKernel<&RingValues>(ring, hw + 1, yy, f);
    RunKernel<&MirroredRingRow>(dst, static_cast<const Pixel*>(colour),
                                static_cast<const std::uint8_t*>(ring), hw);
    // An odd width leaves one column past the mirrored pair of halves.
    for (int x = 2 * hw; x < area.w; ++x)
      dst[x] = colour[(MulWrap((x - hw) * (x - hw) + yy, f) >> 14) & 0xFF];
    walker.NextRow();
  }
  walker.EndFrame();
}

void GeneratePlasma10(Pixel* origin, int pitch, const ClipRect& clip, int level, int beat) {
  auto& st = gPlasma.plasma10;
  const Area area = ClipArea(origin, pitch, clip);
  if (beat) {
    st.energy = AddWrap(st.energy, level);
  } else {
    st.energy = std::int32_t(std::int64_t(st.energy) * 15 / 16);
  }
  st.phase = AddWrap(st.phase, st.energy);
  const double n = st.frame;
  for (int i = 0; i < 256; ++i) {
    gPlasma.palette[i] =
        PlasmaRgb(std::int32_t(math::Cos((i + 0.423 * n) * kPlasmaTau) * 127 + 128),
                  std::int32_t(math::Cos((i + 0.223 * n) * kPlasmaTau) * 127 + 128),
                  std::int32_t(math::Cos((i + 0.329 * n) * kPlasmaTau) * 127 + 128));
  }
  const double t = st.phase;
  const double psi = (math::Sin(0.00021 * t) + 1) * kPlasmaHalfTurn;
  const double period1 = 200 * math::Sin(0.0001 * t) + 400;
  const double period2 = 200 * math::Sin(0.000231 * t) + 400;
  std::uint8_t* wave = gPlasma.wave;
  for (int i = 0; i < 256; ++i)
    wave[i] = PlasmaByte(math::Sin(i * kPlasmaTurn / period1 + psi) *
                             math::Sin(i * kPlasmaTurn / period2 + psi) * 128 * PlasmaHann(i) +
                         128);
  st.frame = AddWrap(st.frame, 1);

  const int hw = area.w / 2, hh = area.h / 2;
  // palette[v mod 256] for v = 0 to 767: a pixel is palette[(c1 + x / 4 + wave value) mod
  // 256], and the three terms, each at most 255, index this without a reduction.
  Pixel repeated[768];
  for (int i = 0; i < 768; ++i) repeated[i] = gPlasma.palette[i & 0xFF];
  for (int y = 0; y < area.h; ++y) {
    const int q = y / 4;
    const unsigned c1 = (wave[q & 0xFF] + unsigned(q)) & 0xFF;
    const unsigned c2 = wave[unsigned(q + st.frame) & 0xFF];
    const Pixel* rotated = repeated + c1;
    // The saddle's wave index steps by hh - y per pixel; c2 rides in it at 512 a step, so
    // bits 9 to 16 of s are the index with c2 added. Shifted up by 15 they are the top byte,
    // which the wrapping steps keep and one shift takes out. Four pixels share x / 4.
    const std::uint32_t ds = std::uint32_t(hh - y) << 15;
    std::uint32_t s = std::uint32_t((y - hh) * hw + std::int32_t(c2 << 9)) << 15;
    Pixel* __restrict dst = area.Row(y);
    int x = 0;
    for (; x + 4 <= area.w; x += 4) {
      const Pixel* column = rotated + (x >> 2);
      dst[x] = column[wave[s >> 24]];
      dst[x + 1] = column[wave[(s + ds) >> 24]];
      dst[x + 2] = column[wave[(s + 2 * ds) >> 24]];
      dst[x + 3] = column[wave[(s + 3 * ds) >> 24]];
      s += 4 * ds;
    }
    for (; x < area.w; ++x, s += ds) dst[x] = rotated[(x >> 2) + wave[s >> 24]];
  }
}

namespace effects {

namespace {
// The sound level as the whole number the generators take.
int Level(const RenderContext* ctx) {
  return std::int32_t(ctx->soundLevel);
}
}  // namespace

void Fantasy(RenderContext* ctx) {
  GenerateFantasy(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Fantasy2(RenderContext* ctx) {
  GenerateFantasy2(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma(RenderContext* ctx) {
  GeneratePlasma(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma2(RenderContext* ctx) {
  GeneratePlasma2(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma3(RenderContext* ctx) {
  GeneratePlasma3(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma4(RenderContext* ctx) {
  GeneratePlasma4(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma5(RenderContext* ctx) {
  GeneratePlasma5(ctx->destination, ctx->pitch, ctx->clip, Level(ctx));
}
void Plasma6(RenderContext* ctx) {
  GeneratePlasma6(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma7(RenderContext* ctx) {
  GeneratePlasma7(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma8(RenderContext* ctx) {
  GeneratePlasma8(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma9(RenderContext* ctx) {
  GeneratePlasma9(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat, ctx->firstFrame);
}
void Plasma10(RenderContext* ctx) {
  GeneratePlasma10(ctx->destination, ctx->pitch, ctx->clip, Level(ctx), ctx->beat);
}

}  // namespace effects
}  // namespace tarvelo
