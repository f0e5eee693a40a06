// The simple filter effects: each turns the previous picture into the start of the new one
// with a few shifted and masked neighbour reads per pixel, so whatever the animation draws
// leaves trails that dissolve over the next frames. Every kernel runs over whole rows of
// plain 32-bit words so that the compiler can vectorise it; no channel ever carries into
// the next one.
#include "effects/filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "draw/vector3d.h"
#include "effects/effects.h"
#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"
#include "pipeline/tables.h"

#if TARVELO_WIDE_KERNELS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvelo::effects {

FilterState gFilterState;

namespace {

using Pixel = std::uint32_t;

// Per-channel masks for a whole pixel shifted right by 1, 2, 3 and 4 bits.
constexpr Pixel kHalf = 0x7F7F7F;
constexpr Pixel kQuarter = 0x3F3F3F;
constexpr Pixel kEighth = 0x1F1F1F;
constexpr Pixel kSixteenth = 0x0F0F0F;
// The bits that survive those shifts, left in place.
constexpr Pixel kQuarterBits = 0xFCFCFC;
constexpr Pixel kEighthBits = 0xF8F8F8;
constexpr Pixel kSixteenthBits = 0xF0F0F0;

inline Pixel Half(Pixel p) {
  return (p >> 1) & kHalf;
}
inline Pixel Quarter(Pixel p) {
  return (p >> 2) & kQuarter;
}
inline Pixel Sixteenth(Pixel p) {
  return (p >> 4) & kSixteenth;
}

// The clip rectangle of both pictures, addressed from its top-left corner.
struct Frame {
  const Pixel* src;
  Pixel* dst;
  std::ptrdiff_t pitch;
  int w, h;
  const Pixel* SrcRow(int y) const { return src + y * pitch; }
  Pixel* DstRow(int y) const { return dst + y * pitch; }
};

Frame ClipFrame(const RenderContext* ctx) {
  const std::ptrdiff_t pitch = ctx->pitch;
  const std::ptrdiff_t corner = ctx->clip.top * pitch + ctx->clip.left;
  return Frame{ctx->source + corner, ctx->destination + corner, pitch,
               ctx->clip.right - ctx->clip.left, ctx->clip.bottom - ctx->clip.top};
}

// Borrow a scratch buffer on the first frame and keep it every frame (the pool protocol).
// Returns the buffer, or null if the pool had none to give.
std::int32_t* HeldTable(RenderContext* ctx) {
  if (ctx->firstFrame) ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
  if (ctx->workBuffer[0] == nullptr) return nullptr;
  ctx->keepBuffer(ctx->workSlot[0]);
  // Offsets are kept as signed words in the buffer's pixel words.
  return reinterpret_cast<std::int32_t*>(ctx->workBuffer[0]);
}

// The diffusing effects read table entries n to n + 3 for the pixel with running counter n,
// wrapping at the table's size. A copy of the table's start after its end lets a whole row
// read straight on (the scratch buffer is far larger than any table).
constexpr int kTableRun = kMaxWidth + 4;
void ExtendTable(std::int32_t* table, int size) {
  std::memcpy(table + size, table, kTableRun * sizeof(std::int32_t));
}

// One row of the diffusing effects: pixel x gets the sum over k = 0..3 of the source pixel
// at x + t[x + k], shifted right by shifts[k] with that shift's channel mask. Table entry j
// serves pixels j - 3 to j, so instead of four scattered reads per pixel, the four
// neighbouring source pixels at j - 3 + t[j] are read as one vector per entry; four such
// vectors transposed give, for each k, the taps of four consecutive pixels, which only
// need lining up with the next four entries' taps. Whatever is read for pixels outside the
// row (up to three columns either side of what the plain rule reads) is dropped.
// Returns the first column left for the plain loop.
struct TapWeights {
  int shift[4];
  Pixel mask[4];
};

#if defined(__SSE2__)
TARVELO_KERNEL int DiffuseRowVector(const Pixel* s, const std::int32_t* t, Pixel* d, int w,
                                    const TapWeights& wt) {
  // The weights as vectors, made once: read through the reference inside the loop they
  // would be loaded again after every store, as the row could overlap them.
  __m128i shift[4], mask[4];
  for (int k = 0; k < 4; ++k) {
    shift[k] = _mm_cvtsi32_si128(wt.shift[k]);
    mask[k] = _mm_set1_epi32(int(wt.mask[k]));
  }
  // Taps of entries j0..j0+3, row k of the transposed block shifted and masked for k.
  auto block = [&](int j0, __m128i out[4]) {
    const Pixel* c = s + j0 - 3;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + t[j0]));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 1 + t[j0 + 1]));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 + t[j0 + 2]));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 3 + t[j0 + 3]));
    const __m128i a = _mm_unpacklo_epi32(v0, v1), b = _mm_unpacklo_epi32(v2, v3);
    const __m128i e = _mm_unpackhi_epi32(v0, v1), f = _mm_unpackhi_epi32(v2, v3);
    // Lane L of vector j goes to pixel j - 3 + L, so lane L carries tap k = 3 - L.
    const __m128i lanes[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b),
                              _mm_unpacklo_epi64(e, f), _mm_unpackhi_epi64(e, f)};
    for (int k = 0; k < 4; ++k)
      out[k] = _mm_and_si128(_mm_srl_epi32(lanes[3 - k], shift[k]), mask[k]);
  };
  __m128i cur[4], next[4];
  block(0, cur);
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    block(x + 4, next);
    // Tap k of pixel x + i comes from entry x + i + k: lanes k.. of this block, then the
    // first k lanes of the next.
    __m128i sum = cur[0];
    sum = _mm_add_epi32(sum, _mm_or_si128(_mm_srli_si128(cur[1], 4), _mm_slli_si128(next[1], 12)));
    sum = _mm_add_epi32(sum, _mm_or_si128(_mm_srli_si128(cur[2], 8), _mm_slli_si128(next[2], 8)));
    sum = _mm_add_epi32(sum, _mm_or_si128(_mm_srli_si128(cur[3], 12), _mm_slli_si128(next[3], 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), sum);
    for (int k = 0; k < 4; ++k) cur[k] = next[k];
  }
  return x;
}
#else
inline int DiffuseRowVector(const Pixel*, const std::int32_t*, Pixel*, int, const TapWeights&) {
  return 0;
}
#endif

#if TARVELO_WIDE_KERNELS
// The tap weights as the 256-bit loop uses them.
struct TapVectors {
  __m128i shift[4];
  __m256i mask[4];
};

// The entries j and j + 4 of a block of eight read into the low and the high half of one
// 256-bit vector: the transpose within halves then gives, for each k, the taps of eight
// consecutive pixels in order.
[[TARVELO_AVX2_INLINE]] inline void DiffuseBlock8(const Pixel* s, const std::int32_t* t, int j0,
                                                  const TapVectors& wt, __m256i out[4]) {
  const Pixel* c = s + j0 - 3;
  __m256i v[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + t[j0 + i]));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 + i + t[j0 + 4 + i]));
    v[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  const __m256i a = _mm256_unpacklo_epi32(v[0], v[1]), b = _mm256_unpacklo_epi32(v[2], v[3]);
  const __m256i e = _mm256_unpackhi_epi32(v[0], v[1]), f = _mm256_unpackhi_epi32(v[2], v[3]);
  const __m256i lanes[4] = {_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b),
                            _mm256_unpacklo_epi64(e, f), _mm256_unpackhi_epi64(e, f)};
  for (int k = 0; k < 4; ++k)
    out[k] = _mm256_and_si256(_mm256_srl_epi32(lanes[3 - k], wt.shift[k]), wt.mask[k]);
}

// Lanes k to k + 7 of the sixteen in cur, next.
template <int k>
[[TARVELO_AVX2_INLINE]] inline __m256i LanesFrom(__m256i cur, __m256i next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, 4 * k);
}

// Eight pixels at a time while the next block's entries lie inside the row, so it reads
// nothing the four-pixel loop would not; returns the first column left.
[[gnu::target("avx2")]] int DiffuseRowWide(const Pixel* s, const std::int32_t* t, Pixel* d, int w,
                                           const TapWeights& weights) {
  // Made once per row, as in the four-pixel loop.
  TapVectors wt;
  for (int k = 0; k < 4; ++k) {
    wt.shift[k] = _mm_cvtsi32_si128(weights.shift[k]);
    wt.mask[k] = _mm256_set1_epi32(int(weights.mask[k]));
  }
  __m256i cur[4], next[4];
  DiffuseBlock8(s, t, 0, wt, cur);
  int x = 0;
  for (; x + 16 <= w; x += 8) {
    DiffuseBlock8(s, t, x + 8, wt, next);
    __m256i sum = _mm256_add_epi32(cur[0], LanesFrom<1>(cur[1], next[1]));
    sum = _mm256_add_epi32(
        sum, _mm256_add_epi32(LanesFrom<2>(cur[2], next[2]), LanesFrom<3>(cur[3], next[3])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), sum);
    for (int k = 0; k < 4; ++k) cur[k] = next[k];
  }
  return x;
}
#endif

// The whole row: the vector part, then the plain rule for the rest.
TARVELO_KERNEL void DiffuseRow(const Pixel* s, const std::int32_t* t, Pixel* __restrict d, int w,
                               const TapWeights& wt) {
  int x = 0;
#if TARVELO_WIDE_KERNELS
  if (WideVectors()) x = DiffuseRowWide(s, t, d, w, wt);
#endif
  for (x += DiffuseRowVector(s + x, t + x, d + x, w - x, wt); x < w; ++x) {
    Pixel sum = 0;
    for (int k = 0; k < 4; ++k) sum += (s[x + t[x + k]] >> wt.shift[k]) & wt.mask[k];
    d[x] = sum;
  }
}

constexpr TapWeights kFoggyWeights = {{1, 2, 3, 4}, {kHalf, kQuarter, kEighth, kSixteenth}};
constexpr TapWeights kSmokeWeights = {{2, 2, 2, 2}, {kQuarter, kQuarter, kQuarter, kQuarter}};

TARVELO_KERNEL void FoggyRows(Frame f, const std::int32_t* table) {
  int n = 1;
  for (int y = 0; y < f.h; ++y, n += f.w + 1)
    DiffuseRow(f.SrcRow(y), table + (n & (kFoggyTableSize - 1)), f.DstRow(y), f.w, kFoggyWeights);
}

TARVELO_KERNEL void SmokeRows(Frame f, const Pixel* source, const std::int32_t* table,
                              std::int32_t step, std::int32_t amp) {
  const std::int32_t* cos8k = gTables.cosine;
  // The taps reach up to 8 rows down and 18 columns sideways, and the vector reads up to
  // 3 columns further. Near the bottom of the largest picture that passes the end of the
  // source buffer; rows that could get there clamp each tap to the buffer's last pixel,
  // which only ever holds guard-margin black.
  const std::ptrdiff_t lastValid = std::ptrdiff_t(kRawPixels - kOriginOffset) - 1 -
                                   (f.src - source);  // relative to the clip corner
  const std::ptrdiff_t farthestTap = 8 * f.pitch + 18 + 3;
  std::int32_t phi = 0;
  int n = 1;
  for (int y = 0; y < f.h; ++y, n += f.w + 1, phi += step) {
    const std::int32_t wobble = (cos8k[phi & (kTableSize - 1)] * amp) >> 15;
    const std::int32_t* t = table + (n & (kSmokeTableSize - 1));
    Pixel* __restrict d = f.DstRow(y);
    const std::ptrdiff_t rowStart = y * f.pitch;
    if (rowStart + f.w - 1 + farthestTap <= lastValid) {
      DiffuseRow(f.src + rowStart + wobble, t, d, f.w, kSmokeWeights);
    } else {
      for (int x = 0; x < f.w; ++x) {
        const std::ptrdiff_t c = rowStart + x + wobble;
        Pixel sum = 0;
        for (int k = 0; k < 4; ++k) sum += Quarter(f.src[std::min(c + t[x + k], lastValid)]);
        d[x] = sum;
      }
    }
  }
}

// Average of two opposite neighbours at offsets -off and +off.
TARVELO_KERNEL void AverageOpposite(Frame f, std::ptrdiff_t off) {
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict a = f.SrcRow(y) - off;
    const Pixel* __restrict b = f.SrcRow(y) + off;
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x) d[x] = Half(a[x]) + Half(b[x]);
  }
}

}  // namespace

void Black(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  for (int y = 0; y < f.h; ++y) std::memset(f.DstRow(y), 0, std::size_t(f.w) * sizeof(Pixel));
}

namespace {
TARVELO_KERNEL void BlurRows(Frame f) {
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    const Pixel* __restrict up = s - f.pitch;
    const Pixel* __restrict down = s + f.pitch;
    Pixel* __restrict d = f.DstRow(y);
    // Summing the four masked words before one shift gives the same channels as four
    // quartered terms: each channel's sum is a multiple of 4, so what it spills into the
    // next channel's cleared low bits falls out again with the shift.
    for (int x = 0; x < f.w; ++x)
      d[x] = ((up[x] & kQuarterBits) + (s[x - 1] & kQuarterBits) + (down[x] & kQuarterBits) +
              (s[x + 1] & kQuarterBits)) >>
             2;
  }
}
}  // namespace

void Blur(RenderContext* ctx) {
  RunKernel<&BlurRows>(ClipFrame(ctx));
}

void BlurSlow(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  // The second neighbour of each pair is the mirror image of the first, so one offset
  // describes the pair: vertical, main diagonal, anti-diagonal, horizontal.
  const std::ptrdiff_t p = f.pitch;
  const std::ptrdiff_t offsets[4] = {p, p + 1, p - 1, 1};
  RunKernel<&AverageOpposite>(f, offsets[RandomDraw() & 3]);
}

void FoggyBlur(RenderContext* ctx) {
  const bool fill = ctx->firstFrame != 0;
  std::int32_t* table = HeldTable(ctx);
  if (table == nullptr) return;
  const Frame f = ClipFrame(ctx);
  if (fill) {
    const std::int32_t pitch = ctx->pitch;
    for (int i = 0; i < kFoggyTableSize; ++i) {
      const int sy = (RandomDraw() & 2) - 1;
      const int sx = (RandomDraw() & 2) - 1;
      const int a = RandomDraw() % 6 + 1;
      const int b = RandomDraw() % 6 + 1;
      table[i] = a * sy * pitch + b * sx;
    }
    ExtendTable(table, kFoggyTableSize);
  }
  RunKernel<&FoggyRows>(f, static_cast<const std::int32_t*>(table));
}

namespace {
TARVELO_KERNEL void BlurUpRows(Frame f) {
  const std::ptrdiff_t p = f.pitch;
  // Sixteen times every channel, summed in place as in Blur and shifted once. The eighths
  // come from the three rows below, one column either side, plus the one straight below
  // three rows down. Their column sums over those three rows are kept from row to row: the
  // next row's lose the top one and gain one more below. All of it is whole-number
  // arithmetic on the packed words, so the order of the additions changes nothing.
  Pixel below[kMaxWidth + 1];
  const Pixel* top = f.SrcRow(0);
  for (int x = 0; x <= f.w; ++x)
    below[x] = (top[x + p] & kEighthBits) + (top[x + 2 * p] & kEighthBits) +
               (top[x + 3 * p] & kEighthBits);
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    if (y > 0) {
      for (int x = 0; x <= f.w; ++x)
        below[x] += (s[x + 3 * p] & kEighthBits) - (s[x] & kEighthBits);
    }
    // Column 0 keeps what the destination held.
    for (int x = 1; x < f.w; ++x) {
      const Pixel eighths = below[x - 1] + below[x + 1] + (s[x + 3 * p] & kEighthBits);
      d[x] = ((s[x] & kSixteenthBits) + (eighths << 1)) >> 4;
    }
  }
}
}  // namespace

void BlurUp(RenderContext* ctx) {
  RunKernel<&BlurUpRows>(ClipFrame(ctx));
}

namespace {
TARVELO_KERNEL void FadeOutRows(Frame f) {
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    // (c >> 4) * 15 is at most 225, so the product never reaches the next channel.
    for (int x = 0; x < f.w; ++x) d[x] = Sixteenth(s[x]) * 15;
  }
}

// Eight pixels as sixteen 16-bit fields: blue and green share the low field of a pixel, red
// and the unused top byte the high one.
using Fields = std::uint16_t __attribute__((vector_size(32)));

// c * k >> 5 per channel for the factors kBlue, kGreen, kRed (29 or 31). Each channel is
// multiplied in a 16-bit field of its own (the product is at most 255 * 31), eight pixels
// at a time; the top byte gets a factor of 0, so it comes out clear.
TARVELO_KERNEL void ColorFadeRows(Frame f, int kBlue, int kGreen, int kRed) {
  Fields lowK, highK;
  for (int i = 0; i < 16; i += 2) {
    lowK[i] = std::uint16_t(kBlue), lowK[i + 1] = std::uint16_t(kRed);
    highK[i] = std::uint16_t(kGreen), highK[i + 1] = 0;
  }
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    int x = 0;
    for (; x + 8 <= f.w; x += 8) {
      Fields v;
      std::memcpy(&v, s + x, sizeof v);
      const Fields out = (((v & 0xFF) * lowK) >> 5) | ((((v >> 8) * highK) >> 5) << 8);
      std::memcpy(d + x, &out, sizeof out);
    }
    for (; x < f.w; ++x) {
      const Pixel p = s[x];
      d[x] = ((((p >> 16) & 0xFF) * kRed) >> 5) << 16 | ((((p >> 8) & 0xFF) * kGreen) >> 5) << 8 |
             (((p & 0xFF) * kBlue) >> 5);
    }
  }
}
}  // namespace

void FadeOut(RenderContext* ctx) {
  RunKernel<&FadeOutRows>(ClipFrame(ctx));
}

void ColorFadeOut(RenderContext* ctx) {
  // Per-channel factors in 32nds; the channel at 31 fades slowest and tints the trails.
  static constexpr std::uint8_t kFactors[6][3] = {{29, 31, 31}, {29, 29, 31}, {31, 29, 31},
                                                  {29, 31, 29}, {31, 31, 29}, {31, 29, 29}};
  std::int32_t& phase = ctx->work[kColorFadePhaseWord].i;
  if (ctx->firstFrame) phase = 0;
  const int m = phase;
  if (ctx->beat) phase = phase == 5 ? 0 : phase + 1;
  RunKernel<&ColorFadeRows>(ClipFrame(ctx), int(kFactors[m][2]), int(kFactors[m][1]),
                            int(kFactors[m][0]));
}

void Shift(RenderContext* ctx) {
  FilterState& st = gFilterState;
  st.shiftFrame = AddWrap(st.shiftFrame, 1);
  if (ctx->soundLevel > st.shiftLevel) {
    st.shiftLevel = ctx->soundLevel;
  } else {
    st.shiftLevel *= 0.9375f;
  }
  const double amp = st.shiftLevel * 0.125f;
  const double n = st.shiftFrame;
  const int dx = int(amp * (math::Sin(0.0077 * n) + math::Sin(0.0095 * n)));
  const int dy = int(amp * (math::Cos(0.0086 * n) + math::Sin(0.0071 * n)));

  const Frame f = ClipFrame(ctx);
  // Columns whose source x + dx lies inside the picture.
  const int x0 = std::clamp(-dx, 0, f.w);
  const int x1 = std::clamp(f.w - dx, x0, f.w);
  for (int y = 0; y < f.h; ++y) {
    Pixel* d = f.DstRow(y);
    const int sy = y + dy;
    if (sy < 0 || sy >= f.h) {
      std::memset(d, 0, std::size_t(f.w) * sizeof(Pixel));
      continue;
    }
    std::memset(d, 0, std::size_t(x0) * sizeof(Pixel));
    std::memcpy(d + x0, f.SrcRow(sy) + x0 + dx, std::size_t(x1 - x0) * sizeof(Pixel));
    std::memset(d + x1, 0, std::size_t(f.w - x1) * sizeof(Pixel));
  }
}

void Smoke(RenderContext* ctx) {
  std::int32_t* table = HeldTable(ctx);
  const std::int32_t frame = ctx->frameCount;
  ctx->frameCount = AddWrap(frame, 1);
  if (table == nullptr) return;
  const std::int32_t pitch = ctx->pitch;
  const int drift = int(4.0 * math::Cos(0.01 * double(frame)));
  for (int i = 0; i < kSmokeTableSize; ++i) {
    const int s = (RandomDraw() & 2) - 1;
    const int a = (RandomDraw() % 6 + 1) * s;
    const int b = RandomDraw() % 8 + 1;
    table[i] = b * pitch + drift + a;
  }
  ExtendTable(table, kSmokeTableSize);

  const std::int32_t* cos8k = gTables.cosine;
  const std::int32_t step = (cos8k[MulWrap(32, frame) & (kTableSize - 1)] + 16384) >> 11;
  const std::int32_t amp = cos8k[MulWrap(29, frame) & (kTableSize - 1)] >> 12;

  RunKernel<&SmokeRows>(ClipFrame(ctx), ctx->source, static_cast<const std::int32_t*>(table), step,
                        amp);
}

namespace {
// Channels red, green, blue of the four corners, 16.16 fixed point.
struct Gradient {
  std::int32_t topLeft[3], topRight[3], bottomLeft[3], bottomRight[3];
};

// One row of the gradient from the 16.16 values at its left end and their steps. Each value
// grows by its step before a pixel is written; whole parts are 0 to 256, and
// v - (v >> 8) limits 256 to 255 and keeps the rest.
inline void GradientRowPlain(Pixel* __restrict d, int w, std::int32_t r, std::int32_t g,
                             std::int32_t b, std::int32_t rs, std::int32_t gs, std::int32_t bs) {
  for (int x = 0; x < w; ++x) {
    r += rs, g += gs, b += bs;
    const Pixel wr = Pixel(r) >> 16, wg = Pixel(g) >> 16, wb = Pixel(b) >> 16;
    d[x] = (wr - (wr >> 8)) << 16 | (wg - (wg >> 8)) << 8 | (wb - (wb >> 8));
  }
}

#if TARVELO_WIDE_KERNELS
// The same eight pixels at a time. With an unsigned minimum at hand, limiting the 16.16
// value to 0xFFFFFF does the same as the rule above (256 becomes 255), and each channel is
// then the value's third byte.
[[gnu::target("avx2")]] void GradientRowWide(Pixel* __restrict d, int w, std::int32_t r,
                                             std::int32_t g, std::int32_t b, std::int32_t rs,
                                             std::int32_t gs, std::int32_t bs) {
  const __m256i step = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  // Lane k holds the value after k + 1 steps.
  __m256i vr =
      _mm256_add_epi32(_mm256_set1_epi32(r), _mm256_mullo_epi32(step, _mm256_set1_epi32(rs)));
  __m256i vg =
      _mm256_add_epi32(_mm256_set1_epi32(g), _mm256_mullo_epi32(step, _mm256_set1_epi32(gs)));
  __m256i vb =
      _mm256_add_epi32(_mm256_set1_epi32(b), _mm256_mullo_epi32(step, _mm256_set1_epi32(bs)));
  const __m256i r8 = _mm256_set1_epi32(8 * rs), g8 = _mm256_set1_epi32(8 * gs),
                b8 = _mm256_set1_epi32(8 * bs);
  const __m256i top = _mm256_set1_epi32(0xFFFFFF);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i red = _mm256_and_si256(_mm256_min_epu32(vr, top), _mm256_set1_epi32(0xFF0000));
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(_mm256_min_epu32(vg, top), 8),
                                           _mm256_set1_epi32(0xFF00));
    const __m256i blue = _mm256_srli_epi32(_mm256_min_epu32(vb, top), 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                        _mm256_or_si256(_mm256_or_si256(red, green), blue));
    vr = _mm256_add_epi32(vr, r8), vg = _mm256_add_epi32(vg, g8), vb = _mm256_add_epi32(vb, b8);
  }
  GradientRowPlain(d + x, w - x, r + x * rs, g + x * gs, b + x * bs, rs, gs, bs);
}
#endif

void GradientRows(Frame f, Gradient corners) {
#if TARVELO_WIDE_KERNELS
  const bool wide = WideVectors();
#endif
  std::int32_t left[3], right[3], leftStep[3], rightStep[3];
  for (int c = 0; c < 3; ++c) {
    left[c] = corners.topLeft[c];
    right[c] = corners.topRight[c];
    leftStep[c] = (corners.bottomLeft[c] - corners.topLeft[c]) / f.h;
    rightStep[c] = (corners.bottomRight[c] - corners.topRight[c]) / f.h;
  }
  for (int y = 0; y < f.h; ++y) {
    const std::int32_t rs = (right[0] - left[0]) / f.w;
    const std::int32_t gs = (right[1] - left[1]) / f.w;
    const std::int32_t bs = (right[2] - left[2]) / f.w;
#if TARVELO_WIDE_KERNELS
    if (wide) {
      GradientRowWide(f.DstRow(y), f.w, left[0], left[1], left[2], rs, gs, bs);
    } else
#endif
      GradientRowPlain(f.DstRow(y), f.w, left[0], left[1], left[2], rs, gs, bs);
    for (int c = 0; c < 3; ++c) {
      left[c] += leftStep[c];
      right[c] += rightStep[c];
    }
  }
}
}  // namespace

void Color(RenderContext* ctx) {
  const std::int32_t frame = ctx->frameCount;
  ctx->frameCount = AddWrap(frame, 1);
  // A 16.16 channel value from 0 to 256, drifting with the frame count at rate k.
  auto value = [frame](std::int32_t k) {
    const std::int32_t c = gTables.cosine[MulWrap(k, frame) & (kTableSize - 1)];
    return ((c & ~0xFF) + 32768) * 256;
  };
  // Channels red, green, blue of the four corners.
  const std::int32_t topLeft[3] = {value(21), value(85), value(49)};
  const std::int32_t topRight[3] = {value(12), value(76), value(30)};
  const std::int32_t bottomLeft[3] = {value(3), value(67), value(21)};
  const std::int32_t bottomRight[3] = {value(94), value(58), value(12)};

  Gradient g;
  for (int c = 0; c < 3; ++c) {
    g.topLeft[c] = topLeft[c];
    g.topRight[c] = topRight[c];
    g.bottomLeft[c] = bottomLeft[c];
    g.bottomRight[c] = bottomRight[c];
  }
  GradientRows(ClipFrame(ctx), g);
}

namespace {
// Whole pixels of one Water row with 16-bit lanes: the channel sums (at most 1020) and their
// halves (at most 510) fit, the saturating subtraction stops at 0 and the saturating pack
// at 255, exactly as the rule does. Returns the first column left for the plain loop.
#if defined(__SSE2__)
TARVELO_KERNEL int WaterRowVector(const Pixel* s, const Pixel* up, const Pixel* down, Pixel* d,
                                  int w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  auto load = [](const Pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i u = load(up + x), l = load(s + x - 1), dn = load(down + x), r = load(s + x + 1);
    const __m128i old = load(d + x);
    auto half = [&](auto unpack) {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(unpack(u, zero), unpack(l, zero)),
                                        _mm_add_epi16(unpack(dn, zero), unpack(r, zero)));
      return _mm_subs_epu16(_mm_srli_epi16(sum, 1), unpack(old, zero));
    };
    const __m128i lo = half([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); });
    const __m128i hi = half([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                     _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
  }
  return x;
}
#else
inline int WaterRowVector(const Pixel*, const Pixel*, const Pixel*, Pixel*, int) {
  return 0;
}
#endif

#if TARVELO_WIDE_KERNELS
// The same with 256-bit vectors, eight pixels at a time. The even and the odd bytes are
// taken apart with masks and shifts rather than unpacked, which keeps the work off the
// few shuffle units; the halves are then limited to 255 and put back together.
template <bool kOdd>
[[TARVELO_AVX2_INLINE]] inline __m256i WaterBytes(const Pixel* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return kOdd ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
}

template <bool kOdd>
[[TARVELO_AVX2_INLINE]] inline __m256i WaterHalf(const Pixel* s, const Pixel* up, const Pixel* down,
                                                 const Pixel* d) {
  const __m256i sum =
      _mm256_add_epi16(_mm256_add_epi16(WaterBytes<kOdd>(up), WaterBytes<kOdd>(s - 1)),
                       _mm256_add_epi16(WaterBytes<kOdd>(down), WaterBytes<kOdd>(s + 1)));
  const __m256i v = _mm256_subs_epu16(_mm256_srli_epi16(sum, 1), WaterBytes<kOdd>(d));
  return _mm256_min_epu16(v, _mm256_set1_epi16(0xFF));
}

[[gnu::target("avx2")]] int WaterRowWide(const Pixel* s, const Pixel* up, const Pixel* down,
                                         Pixel* d, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i out =
        _mm256_or_si256(WaterHalf<false>(s + x, up + x, down + x, d + x),
                        _mm256_slli_epi16(WaterHalf<true>(s + x, up + x, down + x, d + x), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                        _mm256_and_si256(out, _mm256_set1_epi32(0xFFFFFF)));
  }
  return x;
}
#endif

void WaterRows(Frame f) {
#if TARVELO_WIDE_KERNELS
  const bool wide = WideVectors();
#endif
  for (int y = 0; y < f.h; ++y) {
    const Pixel* s = f.SrcRow(y);
    const Pixel* up = s - f.pitch;
    const Pixel* down = s + f.pitch;
    Pixel* d = f.DstRow(y);
    int x = 0;
#if TARVELO_WIDE_KERNELS
    if (wide) x = WaterRowWide(s, up, down, d, f.w);
#endif
    // Four pixels at a time for what is left (all of it without 256-bit vectors).
    x += WaterRowVector(s + x, up + x, down + x, d + x, f.w - x);
    for (; x < f.w; ++x) {
      // Per channel: half the sum, less the old value but not below 0, at most 255.
      Pixel out = 0;
      for (int c = 0; c < 24; c += 8) {
        const int half = int(((up[x] >> c) & 0xFF) + ((s[x - 1] >> c) & 0xFF) +
                             ((down[x] >> c) & 0xFF) + ((s[x + 1] >> c) & 0xFF)) >>
                         1;
        out |= Pixel(std::clamp(half - int((d[x] >> c) & 0xFF), 0, 255)) << c;
      }
      d[x] = out;
    }
  }
}
}  // namespace

void Water(RenderContext* ctx) {
  WaterRows(ClipFrame(ctx));
}

}  // namespace tarvelo::effects
