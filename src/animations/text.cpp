// The word "Tarvelo" stamped onto the picture once a frame at a random place and tilt,
// scaled by the sound level, in a colour that cycles with the music and flashes white on
// beats. Text_Key replaces the picture under the word, Text_Add adds half the colour and
// Text_Max keeps the brighter channel.
#include "animations/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "draw/saturated_add.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

inline std::uint32_t MaxChannels(std::uint32_t a, std::uint32_t b) {
  return std::max(a & 0xFF0000u, b & 0xFF0000u) | std::max(a & 0xFF00u, b & 0xFF00u) |
         std::max(a & 0xFFu, b & 0xFFu);
}

// Where on the row the turned and zoomed square lands inside the word's rectangle. Along a
// row the source column and row are each monotonic in x (u grows with x for a positive scale
// and shrinks for a negative one; the shifts floor), so each of the four bounds holds on a
// prefix or a suffix of the row, and the pixels inside all four are one run [first, end).
struct RowMap {
  std::int64_t x, inv, cA, sA, vc, vs, tw, th;
  std::int64_t Sx(std::int64_t px) const {
    return tw / 2 + ((((px - x) * inv >> 8) * cA + vs) >> 21);
  }
  std::int64_t Sy(std::int64_t px) const {
    return th / 2 + ((vc - ((px - x) * inv >> 8) * sA) >> 21);
  }
};

// Narrows [*first, *end) to the pixels where `holds` is true, `holds` being true on a prefix
// or a suffix of the run (or on all or none of it).
template <typename Holds>
void KeepWhere(std::int64_t* first, std::int64_t* end, Holds holds) {
  if (*first >= *end) return;
  const bool atFirst = holds(*first), atLast = holds(*end - 1);
  if (atFirst && atLast) return;
  if (!atFirst && !atLast) {
    *end = *first;
    return;
  }
  // The switch lies between lo (on the first value's side) and hi (on the last value's side).
  std::int64_t lo = *first, hi = *end - 1;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (holds(mid) == atFirst ? lo : hi) = mid;
  }
  if (atFirst) {
    *end = hi;
  } else {
    *first = hi;
  }
}

template <StampRule kRule>
inline void StampPixel(std::uint32_t& p, std::uint32_t colour) {
  if constexpr (kRule == StampRule::kReplace) {
    p = colour;
  } else if constexpr (kRule == StampRule::kAdd) {
    p = AddSaturated(p & 0xFFFFFFu, colour);
  } else {
    p = MaxChannels(p, colour);
  }
}

// Each row's pixels inside the word's rectangle are found first and only they are walked: at
// loud levels the turned square covers the whole picture while the word fills a fraction.
template <StampRule kRule>
void Stamp(std::uint32_t* destination, std::int32_t pitch, const std::uint32_t* text,
           std::int32_t textPitch, const ClipRect& clip, const ClipRect& textRect, std::int32_t x,
           std::int32_t y, float angle, float scale, std::uint32_t colour) {
  const std::int64_t tw = textRect.right - textRect.left, th = textRect.bottom - textRect.top;
  const std::int64_t half =
      std::int64_t(std::sqrt(double(tw * tw + th * th)) * double(scale) * 0.5);
  // An empty square draws nothing; leaving early also keeps 32768 / scale finite and in range
  // for the tiny scales that make it empty.
  if (half <= 0) return;
  const std::int64_t inv = std::int64_t(32768.0f / scale);
  const std::int64_t cA = std::int64_t(math::Cos(double(angle)) * 16384.0);
  const std::int64_t sA = std::int64_t(math::Sin(double(angle)) * 16384.0);
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t(x) - half, clip.left);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + half, clip.right);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t(y) - half, clip.top);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + half, clip.bottom);
  const std::uint32_t* origin = text + std::ptrdiff_t(textRect.top) * textPitch + textRect.left;
  colour &= 0xFFFFFFu;
  for (std::int64_t py = y0; py < y1; ++py) {
    const std::int64_t v = ((py - y) * inv) >> 8;
    const RowMap m{x, inv, cA, sA, v * cA, v * sA, tw, th};
    std::uint32_t* row = destination + std::ptrdiff_t(py * pitch);
    std::int64_t first = x0, end = x1;
    KeepWhere(&first, &end, [&](std::int64_t px) { return m.Sx(px) > 0; });
    KeepWhere(&first, &end, [&](std::int64_t px) { return m.Sx(px) < tw - 1; });
    KeepWhere(&first, &end, [&](std::int64_t px) { return m.Sy(px) > 0; });
    KeepWhere(&first, &end, [&](std::int64_t px) { return m.Sy(px) < th - 1; });
    for (std::int64_t px = first; px < end; ++px) {
      if (origin[std::ptrdiff_t(m.Sy(px) * textPitch + m.Sx(px))] == 0) continue;
      StampPixel<kRule>(row[px], colour);
    }
  }
}

void TextDraw(RenderContext* ctx, const char* word, StampRule rule) {
  const std::int32_t w = ctx->width, h = ctx->height;
  const ClipRect textRect{0, 0, w, h / 4};
  if (ctx->firstFrame != 0) {
    ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
    if (ctx->workBuffer[0] != nullptr) {
      ctx->clearBuffer(ctx->workBuffer[0]);
      const std::int32_t q = (w + h) * 256 / 1120;
      DrawFontText(ctx->workBuffer[0], textRect, ctx->pitch, word, RandomColour(), q / 2, q / 128,
                   14 * q / 32, "Times New Roman");
    }
  }
  const std::uint32_t* image = ctx->workBuffer[0];
  if (image != nullptr) ctx->keepBuffer(ctx->workSlot[0]);

  // The colour phase grows by the level every frame and wraps freely.
  const std::uint32_t phase = std::uint32_t(ctx->frameCount);
  std::uint32_t colour = TextColour(phase);
  ctx->frameCount = std::int32_t(phase + std::uint32_t(std::int32_t(ctx->soundLevel)));
  if (ctx->beat != 0) colour = 0xFFFFFFu;

  const float scale = ctx->soundLevel * 0.01f;
  const float angle = RandomFloatRange(-1.0471976f, 1.0471976f);
  const std::int32_t rowDraw = RandomDraw();
  const std::int32_t columnDraw = RandomDraw();
  const std::int32_t y = h > 0 ? rowDraw % h : 0;
  const std::int32_t x = w > 0 ? columnDraw % w : 0;
  if (image == nullptr) return;
  if (rule == StampRule::kAdd) colour = (colour >> 1) & 0x7F7F7Fu;
  StampText(ctx->destination, ctx->pitch, image, ctx->pitch, ctx->clip, textRect, x, y, angle,
            scale, colour, rule);
}

}  // namespace

void StampText(std::uint32_t* destination, std::int32_t pitch, const std::uint32_t* text,
               std::int32_t textPitch, const ClipRect& clip, const ClipRect& textRect,
               std::int32_t x, std::int32_t y, float angle, float scale, std::uint32_t colour,
               StampRule rule) {
  if (scale == 0.0f) return;
  switch (rule) {
    case StampRule::kReplace:
      Stamp<StampRule::kReplace>(destination, pitch, text, textPitch, clip, textRect, x, y, angle,
                                 scale, colour);
      break;
    case StampRule::kAdd:
      Stamp<StampRule::kAdd>(destination, pitch, text, textPitch, clip, textRect, x, y, angle,
                             scale, colour);
      break;
    case StampRule::kMaximum:
      Stamp<StampRule::kMaximum>(destination, pitch, text, textPitch, clip, textRect, x, y, angle,
                                 scale, colour);
      break;
  }
}

float RandomFloatRange(float lo, float hi) {
  const float r = float(RandomDraw());
  return lo + r * (hi - lo) * 3.051851e-05f;
}

std::uint32_t RandomColour() {
  const std::uint32_t r = std::uint32_t(RandomDraw() % 256);
  const std::uint32_t g = std::uint32_t(RandomDraw() % 256);
  const std::uint32_t b = std::uint32_t(RandomDraw() % 256);
  return (r << 16) | (g << 8) | b;
}

std::uint32_t TextColour(std::uint32_t phase) {
  // 128 + COS >> 8 reaches 256 where the cosine is 32768; capped so it stays in its channel.
  const auto channel = [](std::uint32_t index) {
    return std::min(std::uint32_t((gTables.cosine[index & 8191u] >> 8) + 128), 255u);
  };
  return (channel(17u * phase / 64u + 128u) << 16) | (channel(19u * phase / 64u + 2220u) << 8) |
         channel(22u * phase / 64u + 3330u);
}

void Text_Key(RenderContext* ctx) {
  TextDraw(ctx, "Tarvelo", StampRule::kReplace);
}
void Text_Add(RenderContext* ctx) {
  TextDraw(ctx, "Tarvelo", StampRule::kAdd);
}
void Text_Max(RenderContext* ctx) {
  TextDraw(ctx, "Tarvelo", StampRule::kMaximum);
}

}  // namespace tarvelo::animations
