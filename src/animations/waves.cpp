// Wave animations. The flat family (WaveDot, WaveDot2, WaveSurface) lays the waveform left to
// right and draws one white line instead on beat frames; the turning family (WaveLine,
// WaveRainbow, WaveRainbowAdd) lays it along a line of the diagonal's length through the
// centre that turns a little every frame.
#include "animations/waves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "animations/animations.h"
#include "draw/primitives.h"
#include "draw/vector3d.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

// Clip rectangle and sound level of one frame as plain integers; right and bottom are exclusive.
struct Frame {
  std::int32_t left, top, right, bottom, w, h, cx, cy, level;
};
Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.left = ctx.clip.left;
  f.top = ctx.clip.top;
  f.right = ctx.clip.right;
  f.bottom = ctx.clip.bottom;
  f.w = f.right - f.left;
  f.h = f.bottom - f.top;
  f.cx = f.left + f.w / 2;
  f.cy = f.top + f.h / 2;
  // The mask bounds what is derived from the level: a thickness of at most 6 in TurningWave and at
  // most 7 sparks per column in WaveDot2. Levels above 255 wrap, so 260 counts as 4.
  f.level = std::int32_t(ctx.soundLevel) & 255;
  return f;
}

// Sample at a 15-bit fixed-point position, linearly interpolated: 256 times the sample scale.
inline std::int32_t Sample(const std::int8_t* wave, std::int32_t pos) {
  // The weights add up to 256: samples 10 and 20 with f = 64 give 10 * 192 + 20 * 64 = 3200, which
  // is 12.5 * 256. wave[j + 1] is read even when f is 0, so one sample beyond the last position
  // must exist.
  const std::int32_t j = pos >> 15, f = (pos >> 7) & 255;
  return wave[j] * (256 - f) + wave[j + 1] * f;
}

std::uint32_t Pack(const WaveRgb& c) {
  // Nothing is masked, so each channel must already be in 0..255 or it spills into its neighbour.
  return std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | std::uint32_t(c.blue);
}

inline void Put(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                std::uint32_t colour) {
  // No clipping here: callers check the position first. The pitch counts pixels, not bytes.
  buffer[std::ptrdiff_t(y) * pitch + x] = colour;
}

// The common frame of the turning family: the column counter, the turn and the chain of
// points, each segment between two points well inside the picture handed to `segment`.
template <typename Segment>
void TurningWave(const RenderContext& ctx, const Frame& f, std::int32_t* column,
                 std::uint16_t* angle, Segment&& segment) {
  // The reset comes before the drawing and the increment after it, so a segment callback that
  // reads the counter sees a value below the width.
  if (*column >= f.w) *column = 0;
  *angle = std::uint16_t(*angle + 400);
  // The line is as long as the diagonal so that it still spans the picture when turned. At 640 x
  // 480, d is 800 and half is 80: x starts 80 pixels left of the picture, and i = 400 lands on the
  // centre column.
  const std::int32_t d = std::int32_t(std::sqrt(double(f.w) * f.w + double(f.h) * f.h));
  const std::int32_t half = (d - f.w) / 2;
  const std::int32_t thickness = f.level / 48 + 1;
  const std::int32_t a = f.h / 5;
  // 100 samples in 15-bit fixed point across one picture width. The line is longer than that, so
  // it reads further: at 640 x 480 the step is 5120 and the last point, i = 798, falls between
  // samples 124 and 125.
  const std::int32_t step = 0x320000 / f.w;
  const auto inside = [&f](std::int32_t x, std::int32_t y) {
    return f.left + 3 < x && x < f.right - 3 && f.top + 3 < y && y < f.bottom - 3;
  };
  std::int32_t px = 0, py = 0;
  bool havePrevious = false;
  for (std::int32_t i = 0; i <= d - 2; ++i) {
    std::int32_t x = f.left + i - half;
    std::int32_t y = f.cy - Sample(ctx.waveform, i * step) * a * 2 / 32768;
    RotateAroundFixed(&x, &y, *angle, f.cx, f.cy);
    const bool in = inside(x, y);
    // Both ends must be inside. Once the chain leaves the picture it starts afresh on re-entry, so
    // no segment bridges the gap.
    if (in && havePrevious) segment(i, px, py, x, y, thickness);
    px = x, py = y;
    havePrevious = in;
  }
  *column += 1;
}

std::int32_t WaveSurfaceChannel(std::int32_t c, std::int32_t y, std::int32_t tip,
                                std::int32_t centre) {
  // Runs from c at the tip to 255 at the centre: with c = 155, tip 100 and centre 140, row 120
  // gives 155 + (-100 * 20) / -40 = 205. For rows between the two the result needs no clamp. tip
  // must differ from centre, as their difference is the divisor.
  return c + (c - 255) * (y - tip) / (tip - centre);
}

}  // namespace

// Created on first use and kept from then on. The entries below don't look at firstFrame, so
// colours and angles carry on where they stopped.
WaveFamilyState& WaveState() {
  static WaveFamilyState state;
  return state;
}

// Each channel swings between 55 and 255 at its own rate, so the colour stays bright and fits Pack
// without clamping. t = 0 gives red 155, green 55, blue 255.
WaveRgb WaveColour(std::int32_t t) {
  const double v = t;
  return WaveRgb{std::int32_t(155 + 100 * math::Sin(0.01273 * v)),
                 std::int32_t(155 - 100 * math::Cos(0.022151 * v)),
                 std::int32_t(155 + 100 * math::Cos(0.01993 * v))};
}

void DrawBeatWave(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                  const std::int8_t* waveform) {
  const std::int32_t w = clip.right - clip.left, h = clip.bottom - clip.top;
  // 160 samples across the width, in 15-bit fixed point. A full-scale sample is 32768 after
  // interpolation and moves the line by 2 * a, half the height, so peaks can touch the edge and
  // the line drawer is given the clip.
  const std::int32_t step = 0x500000 / w, a = h / 4;
  const std::int32_t base = clip.top + h / 2;
  std::int32_t px = clip.left, py = base;
  for (std::int32_t i = 1; i < w; ++i) {
    const std::int32_t x = clip.left + i;
    const std::int32_t y = base - Sample(waveform, i * step) * a * 2 / 32768;
    DrawLineSmooth(buffer, clip, pitch, px, py, x, y, 0x00FFFFFF, 5);
    px = x, py = y;
  }
}

// Draws a line with a soft profile across it, overwriting the picture. The centre pixel is tested
// only along the walking direction, so both ends must lie inside the clip across it; TurningWave's
// margin ensures that.
void DrawProfileLine(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t colour, std::int32_t w) {
  // Profile from the white core (0) to black at the edge (w). The turning family asks for at
  // most 6; wider requests are held to the table.
  constexpr std::int32_t kMaxWidth = 31;
  w = std::clamp(w, 1, kMaxWidth);
  std::uint32_t profile[kMaxWidth + 1];
  const std::int32_t n = w + 1, step = 2048 / n, half = n / 2;
  const std::int32_t ch[3] = {std::int32_t((colour >> 16) & 0xFF),
                              std::int32_t((colour >> 8) & 0xFF), std::int32_t(colour & 0xFF)};
  for (std::int32_t k = 0; k <= w; ++k) {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      const std::int32_t c = ch[i];
      // The first half fades from white towards the colour, the second from the colour to black.
      // For w = 3 and c = 155 the steps are 255, 205, 77, 0. Neither branch leaves 0..255, so the
      // channels can be packed directly.
      const std::int32_t value =
          k < half ? 255 - k * (255 - c) * step / 1024 : (w - k) * step * c / 1024;
      v = (v << 8) | std::uint32_t(value);
    }
    profile[k] = v;
  }

  const std::int32_t dx = x1 - x0, dy = y1 - y0;
  const std::int32_t adx = std::abs(dx), ady = std::abs(dy);
  const std::int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // Steep lines walk the rows and spread sideways, flat ones the reverse, which leaves no gaps. A
  // zero-length line comes here and draws a single row.
  if (adx <= ady) {
    if (y0 < clip.top || y0 >= clip.bottom) return;
    const auto row = [&](std::int32_t x, std::int32_t y) {
      Put(buffer, pitch, x, y, profile[0]);
      for (std::int32_t k = 1; k <= w; ++k) {
        // The two side pixels are drawn as a pair or not at all, so the profile narrows evenly
        // near an edge.
        if (clip.left + k <= x && x < clip.right - k) {
          Put(buffer, pitch, x - k, y, profile[k]);
          Put(buffer, pitch, x + k, y, profile[k]);
        }
      }
    };
    row(x0, y0);
    // Integer error stepping: x moves only when e has reached 0, and after ady steps the walk ends
    // exactly on (x1, y1).
    std::int32_t x = x0, y = y0, e = 2 * adx - ady;
    for (std::int32_t i = 0; i < ady; ++i) {
      if (e >= 0) {
        x += sx;
        e += 2 * (adx - ady);
      } else {
        e += 2 * adx;
      }
      y += sy;
      if (clip.top <= y && y < clip.bottom) row(x, y);
    }
  } else {
    if (x0 < clip.left || x0 >= clip.right) return;
    const auto column = [&](std::int32_t x, std::int32_t y) {
      Put(buffer, pitch, x, y, profile[0]);
      for (std::int32_t k = 1; k <= w; ++k) {
        if (clip.top + k <= y && y < clip.bottom - k) {
          Put(buffer, pitch, x, y - k, profile[k]);
          Put(buffer, pitch, x, y + k, profile[k]);
        }
      }
    };
    column(x0, y0);
    std::int32_t x = x0, y = y0, e = 2 * ady - adx;
    for (std::int32_t i = 0; i < adx; ++i) {
      if (e >= 0) {
        y += sy;
        e += 2 * (ady - adx);
      } else {
        e += 2 * ady;
      }
      x += sx;
      if (clip.left <= x && x < clip.right) column(x, y);
    }
  }
}

void WaveDot(RenderContext* ctx) {
  WaveFamilyState& st = WaveState();
  const Frame f = ReadFrame(*ctx);
  // Advanced before the beat test, so the colour keeps moving through beat frames.
  st.dotCounter = AddWrap(st.dotCounter, 1);
  const std::uint32_t colour = Pack(WaveColour(st.dotCounter));
  if (ctx->beat == 1) {
    DrawBeatWave(ctx->destination, ctx->pitch, ctx->clip, ctx->waveform);
    return;
  }
  // With a = h / 6 the largest swing is a third of the height, which keeps the dots inside the
  // clip without a test: at h = 480 at most 160 rows from the centre.
  const std::int32_t step = 0x500000 / f.w, a = f.h / 6;
  const std::int32_t base = f.top + f.h / 2;
  for (std::int32_t i = 0; i < f.w; ++i) {
    const std::int32_t y = base - Sample(ctx->waveform, i * step) * a * 2 / 32768;
    AddPixelSaturated(ctx->destination, ctx->pitch, f.left + i, y, colour);
  }
}

void WaveDot2(RenderContext* ctx) {
  WaveFamilyState& st = WaveState();
  const Frame f = ReadFrame(*ctx);
  st.dot2Counter = AddWrap(st.dot2Counter, 1);
  const std::uint32_t colour = Pack(WaveColour(st.dot2Counter));
  if (ctx->beat == 1) {
    DrawBeatWave(ctx->destination, ctx->pitch, ctx->clip, ctx->waveform);
    return;
  }
  const std::int32_t step = 0x500000 / f.w, a = f.h / 5;
  // Below level 32 this is 0 and nothing is drawn outside beats.
  const std::int32_t n = f.level / 32;
  const std::int32_t base = f.top + f.h / 2;
  std::uint32_t* const dst = ctx->destination;
  const std::int32_t pitch = ctx->pitch;
  for (std::int32_t i = 0; i < f.w; ++i) {
    // The shift rounds down where the other waves' division rounds towards zero.
    const std::int32_t y = base - ((Sample(ctx->waveform, i * step) * a * 2) >> 15);
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t x2 = f.left + i + RandomRangeAvg(-8, 8, 4);
      const std::int32_t y2 = y + RandomRangeAvg(-8, 8, 4);
      // Leaves one pixel on every side for the arms of the cross added below.
      if (!(f.left < x2 && x2 < f.right - 1 && f.top < y2 && y2 < f.bottom - 1)) continue;
      AddPixelSaturated(dst, pitch, x2, y2, colour);
      AddPixelSaturated(dst, pitch, x2, y2 + 1, colour);
      AddPixelSaturated(dst, pitch, x2, y2 - 1, colour);
      AddPixelSaturated(dst, pitch, x2 + 1, y2, colour);
      AddPixelSaturated(dst, pitch, x2 - 1, y2, colour);
    }
  }
}

void WaveSurface(RenderContext* ctx) {
  WaveFamilyState& st = WaveState();
  const Frame f = ReadFrame(*ctx);
  st.surfaceCounter = AddWrap(st.surfaceCounter, 1);
  const WaveRgb c = WaveColour(st.surfaceCounter);
  if (ctx->beat == 1) {
    DrawBeatWave(ctx->destination, ctx->pitch, ctx->clip, ctx->waveform);
    return;
  }
  for (std::int32_t i = 0; i < f.w; ++i) {
    // Spreads samples 0 to 255 over the columns, the last column getting sample 255. The clip must
    // be at least two pixels wide, since f.w - 1 is the divisor.
    const std::int32_t j = i * 255 / (f.w - 1);
    const std::int32_t tip = f.cy - ctx->waveform[j] * f.h / 1024;
    // A silent column has no length, and WaveSurfaceChannel would divide by zero.
    if (tip == f.cy) continue;
    const std::int32_t from = std::min(tip, f.cy), to = std::max(tip, f.cy);
    // The wave colour with red and blue exchanged, white at the centre line.
    for (std::int32_t y = from; y < to; ++y) {
      const std::uint32_t r = std::uint32_t(WaveSurfaceChannel(c.blue, y, tip, f.cy));
      const std::uint32_t g = std::uint32_t(WaveSurfaceChannel(c.green, y, tip, f.cy));
      const std::uint32_t b = std::uint32_t(WaveSurfaceChannel(c.red, y, tip, f.cy));
      Put(ctx->destination, ctx->pitch, f.left + i, y, r << 16 | g << 8 | b);
    }
  }
}

void WaveLine(RenderContext* ctx) {
  WaveFamilyState& st = WaveState();
  const Frame f = ReadFrame(*ctx);
  // TurningWave advances the same counter again, so the colour moves two steps a frame.
  st.lineColumn = AddWrap(st.lineColumn, 1);
  const std::uint32_t colour = Pack(WaveColour(st.lineColumn));
  const bool beat = ctx->beat == 1;
  TurningWave(*ctx, f, &st.lineColumn, &st.lineAngle,
              [&](std::int32_t, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  std::int32_t t) {
                if (beat) {
                  DrawLineSmooth(ctx->destination, ctx->clip, ctx->pitch, x0, y0, x1, y1,
                                 0x00FFFFFF, 2 * t);
                } else {
                  DrawProfileLine(ctx->destination, ctx->clip, ctx->pitch, x0, y0, x1, y1, colour,
                                  t);
                }
              });
}

namespace {

// WaveRainbow and WaveRainbowAdd: one routine, the rainbow drawn over the picture or added.
void Rainbow(RenderContext* ctx, bool additive) {
  WaveFamilyState& st = WaveState();
  const Frame f = ReadFrame(*ctx);
  const bool beat = ctx->beat == 1;
  const std::int32_t hueStep = 65536 / f.w;
  std::int32_t* column = &st.rainbowColumn;
  TurningWave(
      *ctx, f, column, &st.rainbowAngle,
      [&](std::int32_t i, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
          std::int32_t t) {
        if (beat) {
          DrawLineSmooth(ctx->destination, ctx->clip, ctx->pitch, x0, y0, x1, y1, 0x00FFFFFF,
                         2 * t);
          return;
        }
        // The hue runs once along a picture width of the line and slides by two points
        // a frame.
        const std::int32_t theta = MulWrap(i + 2 * *column, hueStep) & 0xFFFF;
        // Red and blue are half a turn apart, with green a quarter turn from each. The cap matters
        // at the peak: 128 + (32768 >> 8) is 256, which would carry into the next channel.
        const std::uint32_t red = std::uint32_t(std::min(255, 128 + (CosA(theta + 32768) >> 8)));
        const std::uint32_t green = std::uint32_t(std::min(255, 128 + (SinA(theta) >> 8)));
        const std::uint32_t blue = std::uint32_t(std::min(255, 128 + (CosA(theta) >> 8)));
        const std::uint32_t colour = red << 16 | green << 8 | blue;
        if (additive) {
          DrawLineAdd(ctx->destination, ctx->clip, ctx->pitch, x0, y0, x1, y1, colour, t);
        } else {
          DrawLineSmooth(ctx->destination, ctx->clip, ctx->pitch, x0, y0, x1, y1, colour, t);
        }
      });
}

}  // namespace

// Shares its column and angle with WaveRainbowAdd, so switching between the two continues the same
// turn.
void WaveRainbow(RenderContext* ctx) {
  Rainbow(ctx, false);
}
void WaveRainbowAdd(RenderContext* ctx) {
  Rainbow(ctx, true);
}

}  // namespace tarvelo::animations
