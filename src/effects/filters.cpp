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
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"
#include "pipeline/tables.h"

namespace tarvelo::effects {

FilterState gFilterState;

namespace {

using Pixel = std::uint32_t;

// Per-channel masks for a whole pixel shifted right by 1, 2, 3 and 4 bits.
constexpr Pixel kHalf = 0x7F7F7F;
constexpr Pixel kQuarter = 0x3F3F3F;
constexpr Pixel kEighth = 0x1F1F1F;
constexpr Pixel kSixteenth = 0x0F0F0F;

inline Pixel Half(Pixel p) {
  return (p >> 1) & kHalf;
}
inline Pixel Quarter(Pixel p) {
  return (p >> 2) & kQuarter;
}
inline Pixel Eighth(Pixel p) {
  return (p >> 3) & kEighth;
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

// Average of two opposite neighbours at offsets -off and +off.
void AverageOpposite(const Frame& f, std::ptrdiff_t off) {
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

void Blur(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    const Pixel* __restrict up = s - f.pitch;
    const Pixel* __restrict down = s + f.pitch;
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x)
      d[x] = Quarter(up[x]) + Quarter(s[x - 1]) + Quarter(down[x]) + Quarter(s[x + 1]);
  }
}

void BlurSlow(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  // The second neighbour of each pair is the mirror image of the first, so one offset
  // describes the pair: vertical, main diagonal, anti-diagonal, horizontal.
  const std::ptrdiff_t p = f.pitch;
  const std::ptrdiff_t offsets[4] = {p, p + 1, p - 1, 1};
  AverageOpposite(f, offsets[RandomDraw() & 3]);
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
  }
  constexpr int kMask = kFoggyTableSize - 1;
  int n = 1;
  for (int y = 0; y < f.h; ++y, ++n) {
    const Pixel* s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x, ++n) {
      const Pixel* c = s + x;
      d[x] = Half(c[table[n & kMask]]) + Quarter(c[table[(n + 1) & kMask]]) +
             Eighth(c[table[(n + 2) & kMask]]) + Sixteenth(c[table[(n + 3) & kMask]]);
    }
  }
}

void BlurUp(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  const std::ptrdiff_t p = f.pitch;
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    // Column 0 keeps what the destination held.
    for (int x = 1; x < f.w; ++x) {
      const Pixel* c = s + x;
      d[x] = Sixteenth(c[0]) + Eighth(c[p - 1]) + Eighth(c[p + 1]) + Eighth(c[2 * p - 1]) +
             Eighth(c[2 * p + 1]) + Eighth(c[3 * p - 1]) + Eighth(c[3 * p + 1]) + Eighth(c[3 * p]);
    }
  }
}

void FadeOut(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    // (c >> 4) * 15 is at most 225, so the product never reaches the next channel.
    for (int x = 0; x < f.w; ++x) d[x] = Sixteenth(s[x]) * 15;
  }
}

void ColorFadeOut(RenderContext* ctx) {
  // Per-channel factors in 32nds; the channel at 31 fades slowest and tints the trails.
  static constexpr std::uint8_t kFactors[6][3] = {{29, 31, 31}, {29, 29, 31}, {31, 29, 31},
                                                  {29, 31, 29}, {31, 31, 29}, {31, 29, 29}};
  std::int32_t& phase = ctx->work[kColorFadePhaseWord].i;
  if (ctx->firstFrame) phase = 0;
  const int m = phase;
  if (ctx->beat) phase = phase == 5 ? 0 : phase + 1;
  const Pixel kr = kFactors[m][0], kg = kFactors[m][1], kb = kFactors[m][2];
  const Frame f = ClipFrame(ctx);
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x) {
      const Pixel p = s[x];
      const Pixel r = (((p >> 16) & 0xFF) * kr) >> 5;
      const Pixel g = (((p >> 8) & 0xFF) * kg) >> 5;
      const Pixel b = ((p & 0xFF) * kb) >> 5;
      d[x] = r << 16 | g << 8 | b;
    }
  }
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
  const int dx = int(amp * (std::sin(0.0077 * n) + std::sin(0.0095 * n)));
  const int dy = int(amp * (std::cos(0.0086 * n) + std::sin(0.0071 * n)));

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
  const int drift = int(4.0 * std::cos(0.01 * double(frame)));
  for (int i = 0; i < kSmokeTableSize; ++i) {
    const int s = (RandomDraw() & 2) - 1;
    const int a = (RandomDraw() % 6 + 1) * s;
    const int b = RandomDraw() % 8 + 1;
    table[i] = b * pitch + drift + a;
  }

  const std::int32_t* cos8k = gTables.cosine;
  const std::int32_t step = (cos8k[MulWrap(32, frame) & (kTableSize - 1)] + 16384) >> 11;
  const std::int32_t amp = cos8k[MulWrap(29, frame) & (kTableSize - 1)] >> 12;

  const Frame f = ClipFrame(ctx);
  // The taps reach up to 8 rows down and 18 columns sideways. Near the bottom of the
  // largest picture that passes the end of the source buffer; rows that could get there
  // clamp each tap to the buffer's last pixel, which only ever holds guard-margin black.
  const std::ptrdiff_t lastValid = std::ptrdiff_t(kRawPixels - kOriginOffset) - 1 -
                                   (f.src - ctx->source);  // relative to the clip corner
  const std::ptrdiff_t farthestTap = 8 * f.pitch + 18;
  constexpr int kMask = kSmokeTableSize - 1;
  std::int32_t phi = 0;
  int n = 1;
  for (int y = 0; y < f.h; ++y, ++n, phi += step) {
    const std::int32_t wobble = (cos8k[phi & (kTableSize - 1)] * amp) >> 15;
    Pixel* __restrict d = f.DstRow(y);
    const std::ptrdiff_t rowStart = y * f.pitch;
    if (rowStart + f.w - 1 + farthestTap <= lastValid) {
      const Pixel* s = f.src + rowStart + wobble;
      for (int x = 0; x < f.w; ++x, ++n) {
        const Pixel* c = s + x;
        d[x] = Quarter(c[table[n & kMask]]) + Quarter(c[table[(n + 1) & kMask]]) +
               Quarter(c[table[(n + 2) & kMask]]) + Quarter(c[table[(n + 3) & kMask]]);
      }
    } else {
      for (int x = 0; x < f.w; ++x, ++n) {
        const std::ptrdiff_t c = rowStart + x + wobble;
        Pixel sum = 0;
        for (int k = 0; k < 4; ++k)
          sum += Quarter(f.src[std::min(c + table[(n + k) & kMask], lastValid)]);
        d[x] = sum;
      }
    }
  }
}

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

  const Frame f = ClipFrame(ctx);
  std::int32_t left[3], right[3], leftStep[3], rightStep[3];
  for (int c = 0; c < 3; ++c) {
    left[c] = topLeft[c];
    right[c] = topRight[c];
    leftStep[c] = (bottomLeft[c] - topLeft[c]) / f.h;
    rightStep[c] = (bottomRight[c] - topRight[c]) / f.h;
  }
  for (int y = 0; y < f.h; ++y) {
    // Each value grows by its step before a pixel is written. The running sums stay
    // between the row's two edge values, so start + (x + 1) * step is the same number.
    const std::int32_t r0 = left[0], g0 = left[1], b0 = left[2];
    const std::int32_t rs = (right[0] - left[0]) / f.w;
    const std::int32_t gs = (right[1] - left[1]) / f.w;
    const std::int32_t bs = (right[2] - left[2]) / f.w;
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x) {
      const std::int32_t k = x + 1;
      const std::int32_t r = std::min((r0 + k * rs) >> 16, 255);
      const std::int32_t g = std::min((g0 + k * gs) >> 16, 255);
      const std::int32_t b = std::min((b0 + k * bs) >> 16, 255);
      d[x] = Pixel(r) << 16 | Pixel(g) << 8 | Pixel(b);
    }
    for (int c = 0; c < 3; ++c) {
      left[c] += leftStep[c];
      right[c] += rightStep[c];
    }
  }
}

void Water(RenderContext* ctx) {
  const Frame f = ClipFrame(ctx);
  for (int y = 0; y < f.h; ++y) {
    const Pixel* __restrict s = f.SrcRow(y);
    const Pixel* __restrict up = s - f.pitch;
    const Pixel* __restrict down = s + f.pitch;
    Pixel* __restrict d = f.DstRow(y);
    for (int x = 0; x < f.w; ++x) {
      const Pixel n = up[x], w = s[x - 1], so = down[x], e = s[x + 1], old = d[x];
      Pixel out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const std::int32_t sum =
            std::int32_t((n >> shift) & 0xFF) + std::int32_t((w >> shift) & 0xFF) +
            std::int32_t((so >> shift) & 0xFF) + std::int32_t((e >> shift) & 0xFF);
        const std::int32_t v = (sum >> 1) - std::int32_t((old >> shift) & 0xFF);
        out |= Pixel(std::clamp(v, 0, 255)) << shift;
      }
      d[x] = out;
    }
  }
}

}  // namespace tarvelo::effects
