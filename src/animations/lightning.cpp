// Lightening and Lightening2: on a beat a white bolt strikes down from the top edge along a
// random branching path. Lightening keeps each bolt's shape and shows the bolts every other
// frame, so they flicker; Lightening2 draws every frame and moves the path each time, so the
// bolts crawl.
#include "animations/lightning.h"

#include "animations/animations.h"
#include "draw/primitives.h"
#include "pipeline/random.h"

namespace tarvelo::animations {
namespace {

// Point k grows from point p: 1 to 16 pixels down, up to 15 pixels to either side.
void PlacePoint(Bolt* b, int k, int p) {
  b->x[k] = b->x[p] + RandomDraw() % 31 - 15;
  b->y[k] = b->y[p] - RandomDraw() % 16 - 1;
}

void BoltFrame(RenderContext* ctx, bool rejitter) {
  LightningFamilyState& s = LightningState();
  const ClipRect& c = ctx->clip;
  const std::int32_t w = c.right - c.left, h = c.bottom - c.top;
  const float level = ctx->soundLevel;
  if (ctx->firstFrame == 1) {
    for (Bolt& b : s.bolts) b.active = 0;
    s.activeCount = 0;
  }
  s.peak = level > s.peak ? double(level) : s.peak * 0.94;
  if (ctx->beat == 1) {
    for (Bolt& b : s.bolts) {
      if (b.active) continue;
      b.active = 1;
      ++s.activeCount;
      b.age = 0;
      b.lifetime = std::uint16_t(std::int32_t(double(level) * 0.0625 + 1.0));
      const std::int32_t g1 = RandomDraw();
      const std::int32_t g2 = RandomDraw();
      b.startX = std::int16_t(double((g1 + g2) * (w - 10)) * 1.5259254737998596e-5 + 5.0);
      GrowBolt(&b, h);
      break;
    }
  }
  s.flicker = rejitter ? 1 : s.flicker ^ 1;
  for (Bolt& b : s.bolts) {
    if (!b.active) continue;
    if (rejitter) RejitterBolt(&b);
    for (int i = 0; i < b.pointCount; ++i) {
      const std::int32_t width =
          std::int32_t(double(b.brightness[i]) * s.peak * (1.0 / 32768) + 0.5);
      if (width == 0 || s.flicker != 1) continue;
      const int p = b.parent[i];
      DrawLineSmooth(ctx->destination, c, ctx->pitch, b.x[p], h - b.y[p], b.x[i], h - b.y[i],
                     0xFFFFFFu, width);
    }
    ++b.age;
    if (b.age > b.lifetime) {
      b.active = 0;
      --s.activeCount;
    }
  }
}

}  // namespace

LightningFamilyState& LightningState() {
  static LightningFamilyState state;
  return state;
}

void GrowBolt(Bolt* b, std::int32_t height) {
  b->x[0] = b->startX;
  b->y[0] = height;
  b->parent[0] = 0;
  b->brightness[0] = 1024;
  int k = 0;
  // Every point gets at least one child, so the points run out long before the parents do.
  for (int p = 0; p < kBoltPoints; ++p) {
    const std::int32_t n = std::int32_t(RandomDraw() * 3.173924985503708e-5 + 1.0);
    b->children[p] = std::int16_t(n);
    for (int j = 0; j < n; ++j) {
      if (++k > kBoltPoints - 1) {
        b->pointCount = kBoltPoints;
        return;
      }
      b->parent[k] = std::int16_t(p);
      PlacePoint(b, k, p);
      const std::int32_t factor = n == 1 ? 1020 : (j == 0 ? 690 : 290);
      b->brightness[k] = std::int16_t(b->brightness[p] * factor / 1024);
    }
  }
  b->pointCount = std::int16_t(k + 1);
}

void RejitterBolt(Bolt* b) {
  int k = 0;
  for (int p = 0; p < kBoltPoints; ++p) {
    for (int j = 0; j < b->children[p]; ++j) {
      if (++k > kBoltPoints - 1) return;
      PlacePoint(b, k, p);
    }
  }
}

void Lightening(RenderContext* ctx) {
  BoltFrame(ctx, false);
}
void Lightening2(RenderContext* ctx) {
  BoltFrame(ctx, true);
}

}  // namespace tarvelo::animations
