// The warp effects: the driver the eighteen single warps share, SmartEffect, and the
// samplers that fetch the new frame from the previous one through a map.
#include <cstring>
#include <utility>

#include "effects/effects.h"
#include "effects/warp_map.h"
#include "pipeline/random.h"

namespace tarvelo {
namespace {

constexpr std::uint32_t Half(std::uint32_t p) { return (p >> 1) & 0x7F7F7Fu; }
constexpr std::uint32_t Quarter(std::uint32_t p) { return (p >> 2) & 0x3F3F3Fu; }
constexpr std::uint32_t Eighth(std::uint32_t p) { return (p >> 3) & 0x1F1F1Fu; }
constexpr std::uint32_t Sixteenth(std::uint32_t p) { return (p >> 4) & 0x0F0F0Fu; }

// The taps around a point given as whole part and rounding bit per axis: the nearest pixel,
// its neighbour across the other column and row of the enclosing pair, and (fading) the
// diagonal one.
template <bool kFade>
inline std::uint32_t Taps(const std::uint32_t* src, std::ptrdiff_t pitch, std::int32_t xi,
                          std::int32_t xf, std::int32_t yi, std::int32_t yf) {
  const std::uint32_t* n = src + (yi + yf) * pitch + (xi + xf);
  const std::ptrdiff_t ox = 1 - 2 * xf;
  const std::ptrdiff_t oy = (1 - 2 * yf) * pitch;
  if constexpr (kFade) {
    return Half(n[0]) + Quarter(n[ox]) + Eighth(n[oy]) + Sixteenth(n[ox + oy]);
  } else {
    return Half(n[0]) + Quarter(n[oy]) + Quarter(n[ox]);
  }
}

template <bool kFade>
void Sample(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map, int pitch, int w,
            int h) {
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  for (int y = 0; y < h; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    const WarpEntry* mx = map + row;
    const WarpEntry* my = mx + plane;
    std::uint32_t* d = dst + row;
    for (int x = 0; x < w; ++x) {
      const std::int32_t sx = mx[x], sy = my[x];
      d[x] = Taps<kFade>(src, pitch, sx >> 4, (sx >> 3) & 1, sy >> 4, (sy >> 3) & 1);
    }
  }
}

template <bool kFade>
void SampleBlend(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* mapP,
                 const WarpEntry* mapQ, int t, int pitch, int w, int h) {
  const std::int32_t weight = t & 255;
  const std::ptrdiff_t plane = std::ptrdiff_t(pitch) * h;
  for (int y = 0; y < h; ++y) {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * pitch;
    const WarpEntry* px = mapP + row;
    const WarpEntry* py = px + plane;
    const WarpEntry* qx = mapQ + row;
    const WarpEntry* qy = qx + plane;
    std::uint32_t* d = dst + row;
    for (int x = 0; x < w; ++x) {
      const std::int32_t ax = px[x] >> 3, ay = py[x] >> 3;
      const std::int32_t sx = ax + ((((qx[x] >> 3) - ax) * weight) >> 8);
      const std::int32_t sy = ay + ((((qy[x] >> 3) - ay) * weight) >> 8);
      d[x] = Taps<kFade>(src, pitch, sx >> 1, sx & 1, sy >> 1, sy & 1);
    }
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

void WarpSampleFade(std::uint32_t* dst, const std::uint32_t* src, const WarpEntry* map,
                    int pitch, int w, int h) {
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
void WhiteHoles(RenderContext* ctx) { RunWarp(ctx, &BuildWhiteHoles); }
void BlackHoles(RenderContext* ctx) { RunWarp(ctx, &BuildBlackHoles); }
void Tornado(RenderContext* ctx) { RunWarp(ctx, &BuildTornado); }
void Rotation1(RenderContext* ctx) { RunWarp(ctx, &BuildRotation1); }
void NewWave(RenderContext* ctx) { RunWarp(ctx, &BuildNewWave); }
void Ball(RenderContext* ctx) { RunWarp(ctx, &BuildBall); }
void Dish(RenderContext* ctx) { RunWarp(ctx, &BuildDish); }
void CD(RenderContext* ctx) { RunWarp(ctx, &BuildCD); }
void Flower(RenderContext* ctx) { RunWarp(ctx, &BuildFlower); }
void Dandy(RenderContext* ctx) { RunWarp(ctx, &BuildDandy); }
void Stretch(RenderContext* ctx) { RunWarp(ctx, &BuildStretch); }
void StretchSmoke(RenderContext* ctx) { RunWarp(ctx, &BuildStretchSmoke); }
void StretchFlower(RenderContext* ctx) { RunWarp(ctx, &BuildStretchFlower); }
void MagicStretch(RenderContext* ctx) { RunWarp(ctx, &BuildMagicStretch); }
void RotoMirror(RenderContext* ctx) { RunWarp(ctx, &BuildRotoMirror); }
void Butterfly(RenderContext* ctx) { RunWarp(ctx, &BuildButterfly); }
void Vandu(RenderContext* ctx) { RunWarp(ctx, &BuildVandu); }
void Plimo(RenderContext* ctx) { RunWarp(ctx, &BuildPlimo); }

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
