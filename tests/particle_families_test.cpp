// The eleven particle animations: spawn and draw counts per frame at silence, at full level
// and on a beat, and the edge cases of their motion and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "animations/animations.h"
#include "animations/bubble.h"
#include "animations/firework.h"
#include "animations/lightning.h"
#include "animations/rain.h"
#include "animations/snow.h"
#include "animations/space.h"
#include "animations/water_jet.h"
#include "particle_test_support.h"

namespace tarvelo::animations {
namespace {

// The update routine a family gives its records, taken from one it spawned.
template <typename Entry>
ParticleUpdateFn UpdateOf(Entry entry, RenderContext* ctx, ParticleList& list) {
  entry(ctx);
  EXPECT_NE(list.head(), nullptr);
  return list.head() ? list.head()->update : nullptr;
}

// --- Bubble and MetalBubble ------------------------------------------------------------------

using BubbleTest = ParticleTest;

TEST_F(BubbleTest, SpawnCountsAndDrawsPerFrame) {
  struct Case {
    const char* name;
    EntryFn entry;
    float level;
    int bubbles;  // per frame at 640 x 480
    int spawnDraws;
  };
  const Case cases[] = {
      {"Bubble silent", &Bubble, 0.0f, 0, 1},                  // g % 4096 < 0 never holds
      {"Bubble full", &Bubble, 255.0f, 3, 3 * 2},              // n = 15300: n / 4096 = 3
      {"MetalBubble full", &MetalBubble, 255.0f, 14, 14 * 2},  // n = 61200
      {"Bubble at n = 4098", &Bubble, 68.3f, 1, 2},
  };
  for (const Case& c : cases) {
    Prepare(640, 480, c.level);
    std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(BubbleState().list.size(), c.bubbles) << c.name;
    EXPECT_EQ(DrawsBetween(before, Rng().state), c.spawnDraws) << c.name;
    // Next frame: two draws per live bubble (wobble and vanishing test), then the spawn.
    const int live = BubbleState().list.size();
    Next(c.level);
    before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(DrawsBetween(before, Rng().state), 2 * live + c.spawnDraws) << c.name;
    EXPECT_EQ(ctx.frameCount, 2) << c.name;
  }
}

TEST_F(BubbleTest, BubblesRiseByRadiusTimesRiseAndTakeTurningHues) {
  // The colour counter holds whatever an earlier entry left: it wraps as an unsigned value.
  Prepare(640, 480, 255.0f);
  ctx.work[kColourCounterWord].i = -2;  // 0xFFFFFFFE
  MetalBubble(&ctx);
  ASSERT_EQ(BubbleState().list.size(), 14);
  std::uint32_t counter = 0xFFFFFFFEu;
  std::map<const ParticleRecord*, std::int32_t> y;
  BubbleState().list.DrawAll([&](const ParticleRecord& r) {
    EXPECT_EQ(r.colour, HueWheelColour(std::int32_t((counter * 64u) & 8191u)));
    ++counter;
    EXPECT_GE(r.bubble.radius, 3);
    EXPECT_LE(r.bubble.radius, 28);  // (15 * 240) / 140 + 3
    EXPECT_EQ(r.bubble.y, 480 * 256);
    EXPECT_EQ(r.bubble.x % 256, 0);
    y[&r] = r.bubble.y;
  });
  EXPECT_EQ(std::uint32_t(ctx.work[kColourCounterWord].i), 12u);
  EXPECT_EQ(BubbleState().rise, 184);
  Next(0.0f);
  MetalBubble(&ctx);
  int moved = 0;
  BubbleState().list.DrawAll([&](const ParticleRecord& r) {
    if (!y.count(&r)) return;
    EXPECT_EQ(y[&r] - r.bubble.y, r.bubble.radius * 184);
    ++moved;
  });
  EXPECT_GT(moved, 10);  // about 2.3 % vanish per frame
}

TEST_F(BubbleTest, BallDiameterFollowsTheRadius) {
  struct Case {
    EntryFn entry;
    std::int32_t radius, diameter;
  };
  // MetalBubble draws opaque balls 4 * (6r / 16) wide; Bubble's glass ball is 7 * (6r / 16)
  // wide but keeps the black picture at its centre, so only its extent is checked.
  const Case cases[] = {
      {&MetalBubble, 3, 4}, {&MetalBubble, 28, 40}, {&Bubble, 3, 7}, {&Bubble, 28, 70}};
  for (const Case& c : cases) {
    Prepare(640, 480, 0.0f);
    c.entry(&ctx);  // borrows and builds the texture
    ParticleRecord* r = BubbleState().list.Allocate();
    r->bubble = BubbleParticle{320 * 256, 240 * 256, c.radius};
    r->colour = 0x808080u;
    BubbleState().list.Append(r);  // no update: it stays put
    Next(0.0f);
    c.entry(&ctx);
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int yy = 0; yy < 480; ++yy)
      for (int xx = 0; xx < 640; ++xx)
        if (frame.at(xx, yy)) {
          left = std::min(left, xx);
          right = std::max(right, xx);
          top = std::min(top, yy);
          bottom = std::max(bottom, yy);
        }
    EXPECT_LE(right - left + 1, c.diameter) << c.radius;
    EXPECT_LE(bottom - top + 1, c.diameter) << c.radius;
    // The glass ball's circle test is strict, so its widest row is a little narrower.
    EXPECT_GE(right - left + 1, c.entry == &Bubble ? c.diameter - 2 : c.diameter) << c.radius;
    EXPECT_GE(left, 320 - c.diameter / 2);
    EXPECT_GE(top, 240 - c.diameter / 2);
  }
}

// --- FireWork and FireWork3D ---------------------------------------------------------------

using FireWorkTest = ParticleTest;

TEST_F(FireWorkTest, LaunchesOnlyOnBeatsWithCountsFromTheLevel) {
  struct Case {
    const char* name;
    EntryFn entry;
    float level;
    int beat, sparks, draws;
  };
  const Case cases[] = {
      {"2D no beat", &FireWork, 255.0f, 0, 0, 0},
      {"2D beat", &FireWork, 255.0f, 1, 680, 3 + 3 * 680},  // burst x (2), y (1), 3 a spark
      {"2D beat at level 0", &FireWork, 0.0f, 1, 0, 3},
      {"2D beat at level 48", &FireWork, 48.0f, 1, 128, 3 + 3 * 128},
      {"3D no beat", &FireWork3D, 255.0f, 0, 0, 0},
      {"3D beat", &FireWork3D, 255.0f, 1, 2040, 4 + 4 * 2040},  // burst x, y, z; 4 a spark
      {"3D beat at level 0", &FireWork3D, 0.0f, 1, 0, 4},
  };
  for (const Case& c : cases) {
    Prepare(640, 480, c.level, c.beat);
    ctx.work[kColourCounterWord].i = 0x7FFFFFFF;  // wraps to 0x80000000 this frame
    const std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(FireWorkState().list.size(), c.sparks) << c.name;
    EXPECT_EQ(DrawsBetween(before, Rng().state), c.draws) << c.name;
    EXPECT_EQ(std::uint32_t(ctx.work[kColourCounterWord].i), 0x80000000u) << c.name;
    FireWorkState().list.DrawAll([&](const ParticleRecord& r) {
      ASSERT_EQ(r.colour, HueWheelColour(0)) << c.name;
      ASSERT_GE(r.spark.lifetime, 64);
      ASSERT_LE(r.spark.lifetime, 191);
    });
    if (c.sparks) {
      EXPECT_GT(LitPixels(), 0) << c.name;
    }
  }
}

TEST_F(FireWorkTest, SparksLiveExactlyTheirLifetime) {
  for (EntryFn entry : {&FireWork, &FireWork3D}) {
    Prepare(640, 480, 255.0f, 1);
    entry(&ctx);
    std::vector<int> lifetimes;
    FireWorkState().list.DrawAll([&](const ParticleRecord& r) {
      EXPECT_EQ(r.spark.age, 0);
      lifetimes.push_back(r.spark.lifetime);
    });
    ASSERT_FALSE(lifetimes.empty());
    for (int k = 1; k <= 192; ++k) {
      Next(0.0f);
      entry(&ctx);
      const auto alive =
          std::count_if(lifetimes.begin(), lifetimes.end(), [&](int t) { return t >= k; });
      ASSERT_EQ(FireWorkState().list.size(), alive) << "frame " << k;
    }
    EXPECT_EQ(FireWorkState().list.size(), 0);
  }
}

TEST_F(FireWorkTest, FlatSparksFadeWithAge) {
  Prepare(640, 480, 255.0f, 1);
  const ParticleUpdateFn update = UpdateOf(&FireWork, &ctx, FireWorkState().list);
  struct Case {
    std::int32_t age;  // before this frame's update
    std::uint32_t drawn;
  };
  // 32 of 64 frames left halves the colour; at the lifetime the spark is drawn black.
  for (const Case c : {Case{31, 0x7F4020u}, Case{63, 0u}, Case{0, 0xFB7E3Fu}}) {
    Prepare(640, 480, 0.0f);
    FireWork(&ctx);
    ParticleRecord* r = FireWorkState().list.Allocate();
    r->spark.y = r->spark.y0 = -100 * 128;
    r->spark.age = c.age;
    r->spark.lifetime = 64;
    r->colour = 0xFF8040u;
    r->update = update;
    FireWorkState().list.Append(r);
    Next(0.0f);
    FireWork(&ctx);
    ASSERT_EQ(FireWorkState().list.size(), 1);
    const std::int32_t sx = 320, sy = -r->spark.y / 128;
    EXPECT_EQ(frame.at(sx, sy - 1), c.drawn) << c.age;
    EXPECT_EQ(frame.at(sx - 1, sy), c.drawn) << c.age;
    EXPECT_EQ(LitPixels(), c.drawn ? 5 : 0) << c.age;
  }
}

// --- Lightening and Lightening2 --------------------------------------------------------------

class LightningTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    LightningState() = LightningFamilyState{};
  }
  // Draws GrowBolt takes: one per parent visited, two per point made. When the last point
  // is made by the last child of a parent, the next parent still draws its child count.
  static long GrowDraws(const Bolt& b) {
    int made = 0;
    long parents = 0;
    for (int p = 0; made < kBoltPoints - 1; ++p) {
      ++parents;
      made += b.children[p];
    }
    if (made == kBoltPoints - 1) ++parents;
    return parents + 2 * (kBoltPoints - 1);
  }
};

TEST_F(LightningTest, BeatStartsOneBoltInTheFirstFreeSlot) {
  Prepare(640, 480, 200.0f);
  const std::uint32_t quiet = Rng().state;
  Lightening(&ctx);
  EXPECT_EQ(LightningState().activeCount, 0);
  EXPECT_EQ(Rng().state, quiet);  // no beat, no bolt, no draw
  EXPECT_EQ(LitPixels(), 0);
  Next(200.0f, 1);
  const std::uint32_t before = Rng().state;
  Lightening(&ctx);
  const LightningFamilyState& s = LightningState();
  ASSERT_EQ(s.activeCount, 1);
  const Bolt& b = s.bolts[0];
  EXPECT_EQ(b.active, 1);
  EXPECT_EQ(b.lifetime, 13);  // trunc(200 / 16 + 1)
  EXPECT_EQ(b.pointCount, kBoltPoints);
  EXPECT_EQ(DrawsBetween(before, Rng().state), 2 + GrowDraws(b));
  EXPECT_GE(b.startX, 5);
  EXPECT_LE(b.startX, 635);
  EXPECT_EQ(b.x[0], b.startX);
  EXPECT_EQ(b.y[0], 480);
  EXPECT_EQ(b.brightness[0], 1024);
  for (int k = 1; k < kBoltPoints; ++k) {
    const int p = b.parent[k];
    ASSERT_LT(p, k);
    EXPECT_LE(std::abs(b.x[k] - b.x[p]), 15);
    EXPECT_GE(b.y[p] - b.y[k], 1);
    EXPECT_LE(b.y[p] - b.y[k], 16);
    const int factor = b.children[p] == 1 ? 1020 : (b.parent[k - 1] == p ? 290 : 690);
    EXPECT_EQ(b.brightness[k], b.brightness[p] * factor / 1024) << k;
  }
  // Lightening2 moves every active bolt's points each frame: two draws a point.
  Next(200.0f);
  const std::uint32_t again = Rng().state;
  Lightening2(&ctx);
  EXPECT_EQ(DrawsBetween(again, Rng().state), 2 * (kBoltPoints - 1));
  // With all 16 slots busy a beat starts nothing and draws nothing.
  for (Bolt& bolt : LightningState().bolts) {
    bolt.active = 1;
    bolt.lifetime = 100;
  }
  Next(200.0f, 1);
  const std::uint32_t full = Rng().state;
  Lightening(&ctx);
  EXPECT_EQ(Rng().state, full);
}

TEST_F(LightningTest, LineWidthFollowsBrightnessTimesPeak) {
  struct Case {
    std::int16_t brightness;
    int litPerRow;
  };
  // Peak 255: 1020 gives trunc(7.94 + 0.5) = 8, 64 gives 0.998 (not drawn), 65 gives 1.
  for (const Case c : {Case{1020, 8}, Case{64, 0}, Case{65, 1}, Case{1024, 8}}) {
    Prepare(640, 480, 255.0f);
    Lightening(&ctx);  // empties the slots
    LightningFamilyState& s = LightningState();
    s.peak = 0.0;
    s.flicker = 0;  // shown this frame
    Bolt& b = s.bolts[0];
    b.active = 1;
    b.lifetime = 10;
    b.age = 0;
    b.pointCount = 2;
    b.x[0] = b.x[1] = 300;
    b.y[0] = 480;
    b.y[1] = 380;
    b.parent[0] = b.parent[1] = 0;
    b.brightness[1] = c.brightness;
    Next(255.0f);
    Lightening(&ctx);
    int lit = 0;
    for (int x = 0; x < 640; ++x) lit += frame.at(x, 50) == 0xFFFFFFu;
    EXPECT_EQ(lit, c.litPerRow) << c.brightness;
    EXPECT_EQ(LitPixels() == 0, c.litPerRow == 0) << c.brightness;
  }
}

TEST_F(LightningTest, OneFrameBoltFlickersInLighteningButNotInLightening2) {
  for (bool crawl : {false, true}) {
    const EntryFn entry = crawl ? &Lightening2 : &Lightening;
    Prepare(640, 480, 0.0f);
    entry(&ctx);
    LightningState().peak = 400.0;  // keeps the lines wide while the level is 0
    Next(0.0f, 1);                  // a beat at level 0: lifetime 1
    entry(&ctx);
    ASSERT_EQ(LightningState().bolts[0].lifetime, 1);
    const int first = LitPixels();
    EXPECT_EQ(LightningState().activeCount, 1);
    Next(0.0f);
    entry(&ctx);
    const int second = LitPixels();
    EXPECT_EQ(LightningState().activeCount, 0);  // age 2 is past the lifetime
    if (crawl) {
      EXPECT_GT(first, 0);
      EXPECT_GT(second, 0);
    } else {
      EXPECT_TRUE((first > 0) != (second > 0)) << first << " " << second;
    }
    Next(0.0f);
    entry(&ctx);
    EXPECT_EQ(LitPixels(), 0);
  }
}

// --- Rain ------------------------------------------------------------------------------------

using RainTest = ParticleTest;

TEST_F(RainTest, DropsPerFrameFollowHalfTheLevel) {
  struct Case {
    float level;
    int drops;
  };
  for (const Case c : {Case{0.0f, 0}, Case{1.9f, 0}, Case{2.0f, 1}, Case{255.0f, 127}}) {
    Prepare(640, 480, c.level);
    const std::uint32_t before = Rng().state;
    Rain(&ctx);
    EXPECT_EQ(RainState().list.size(), c.drops) << c.level;
    EXPECT_EQ(DrawsBetween(before, Rng().state), 2 * c.drops) << c.level;
    RainState().list.DrawAll([&](const ParticleRecord& r) {
      EXPECT_GE(r.drop.x, -160);   // -(W >> 1) / 2
      EXPECT_LT(r.drop.x, 800);    // W + W / 2 - 160
      EXPECT_GE(r.drop.speed, 4);  // ((g % 20 + 3) * 128) / 128 + 1
      EXPECT_LE(r.drop.speed, 23);
      EXPECT_EQ(r.drop.y, 0);
    });
  }
}

TEST_F(RainTest, DirectionSwingsAroundStraightDownAndOnlyTheLowerHalfDraws) {
  Prepare(640, 480, 0.0f);
  Rain(&ctx);
  Prepare(640, 480, 2.0f);
  const ParticleUpdateFn update = UpdateOf(&Rain, &ctx, RainState().list);
  struct Case {
    std::int32_t counter;  // the frame counter the update sees
    std::int32_t y;
    std::int32_t dx, dy;
    long draws;
  };
  const std::int32_t slantX = (gTables.sine[512] * 10) >> 15;
  const std::int32_t slantY = (gTables.cosine[512] * 10) >> 15;
  const Case cases[] = {
      {0, 100, slantX, slantY, 0},  // Cos[0] >> 6 = 512: 22.5 degrees, x grows
      {128, 100, 0, 10, 0},         // straight down
      {256, 100, (gTables.sine[8192 - 512] * 10) >> 15, slantY, 0},
      {128, 229, 0, 10, 0},  // 239: still the upper half
      {128, 230, 0, 10, 1},  // reaches the lower half: one draw for the vanishing test
      {128, 300, 0, 10, 1},
  };
  for (const Case& c : cases) {
    Prepare(640, 480, 0.0f);
    Rain(&ctx);
    ParticleRecord* r = RainState().list.Allocate();
    r->drop = DropParticle{320, c.y, 10, 0, 0};
    r->update = update;
    RainState().list.Append(r);
    Next(0.0f);
    ctx.frameCount = c.counter - 1;
    const std::uint32_t before = Rng().state;
    Rain(&ctx);
    EXPECT_EQ(DrawsBetween(before, Rng().state), c.draws) << c.counter << " " << c.y;
    if (RainState().list.size() == 0) continue;  // vanished at random
    EXPECT_EQ(r->drop.x - 320, c.dx) << c.counter;
    EXPECT_EQ(r->drop.y - c.y, c.dy) << c.counter;
    EXPECT_EQ(r->drop.px, 320);
    EXPECT_EQ(r->drop.py, c.y);
    EXPECT_GT(LitPixels(), 0);
  }
}

TEST_F(RainTest, SlowDropsGoneOffTheLeftAreRemovedAndTheListStaysBounded) {
  // At 200 x 150 fall is 40, so one drop in twenty gets speed 1: it falls only when the wind
  // points straight down and drifts left. Such a drop off the left edge is dropped; slow
  // drops off the right edge drift back through the picture and are kept.
  Prepare(200, 150, 2.0f);
  const ParticleUpdateFn update = UpdateOf(&Rain, &ctx, RainState().list);
  Prepare(200, 150, 0.0f);
  Rain(&ctx);
  struct Case {
    std::int32_t x, speed;
    bool kept;
  };
  const Case cases[] = {
      {-20, 1, false}, {-8, 1, true}, {250, 1, true}, {-20, 2, true}, {100, 1, true}};
  std::vector<ParticleRecord*> records;
  for (const Case& c : cases) {
    ParticleRecord* r = RainState().list.Allocate();
    r->drop = DropParticle{c.x, 10, c.speed, c.x, 10};
    r->update = update;
    RainState().list.Append(r);
    records.push_back(r);
  }
  Next(0.0f);
  ctx.frameCount = 127;  // sees 128: straight down, no sideways step
  Rain(&ctx);
  std::vector<std::int32_t> kept;
  RainState().list.DrawAll([&](const ParticleRecord& r) { kept.push_back(r.drop.x); });
  EXPECT_EQ(kept, (std::vector<std::int32_t>{-8, 250, -20, 100}));

  // Full level for thousands of frames: the list levels off instead of growing by the slow
  // drops (about six a frame) for ever.
  Prepare(200, 150, 255.0f);
  // Kept, the slow drops alone would add about 12,700 records over the last 2000 frames.
  int most = 0, mostLate = 0;
  for (int i = 0; i < 4000; ++i) {
    Rain(&ctx);
    Next(255.0f);
    if (i > 1000 && i <= 2000) most = std::max(most, RainState().list.size());
    if (i > 2000) mostLate = std::max(mostLate, RainState().list.size());
  }
  EXPECT_LT(most, 10000);
  EXPECT_LE(mostLate, most + most / 10);
}

// --- Snow and Snow_Small -----------------------------------------------------------------------

using SnowTest = ParticleTest;

TEST_F(SnowTest, SixteenFlakesAFrameAboveTheQuietThreshold) {
  struct Case {
    EntryFn entry;
    float level;
    int flakes;
  };
  const Case cases[] = {{&Snow, 0.0f, 0},
                        {&Snow, 32.0f, 0},
                        {&Snow, 32.5f, 16},
                        {&Snow, 255.0f, 16},
                        {&Snow_Small, 255.0f, 16}};
  for (const Case& c : cases) {
    Prepare(640, 480, c.level);
    std::uint32_t before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(SnowState().list.size(), c.flakes) << c.level;
    EXPECT_EQ(DrawsBetween(before, Rng().state), 3 * c.flakes) << c.level;
    EXPECT_EQ(SnowState().fall, 60);
    EXPECT_EQ(SnowState().size, c.entry == &Snow ? 77 : 38);
    SnowState().list.DrawAll([&](const ParticleRecord& r) {
      EXPECT_GE(r.flake.x, -320);
      EXPECT_LT(r.flake.x, 960);
      // A far flake at H = 480 always falls one pixel a frame: (2 * 60) / 128 = 0.
      if (r.flake.kind == 0) {
        EXPECT_EQ(r.flake.speed, 1);
      }
      EXPECT_LE(r.flake.speed, (6 * 60) / 128 + 1);
    });
    // Every flake takes one draw a frame for its sway.
    const int live = SnowState().list.size();
    Next(c.level);
    before = Rng().state;
    c.entry(&ctx);
    EXPECT_EQ(DrawsBetween(before, Rng().state), live + 3 * c.flakes) << c.level;
  }
}

TEST_F(SnowTest, FlakeMasksForEverySize) {
  const std::uint8_t* m = SnowState().masks;
  // Size 1 is empty, size 2 lights one pixel, size 3 a 2 x 2 block of 192.
  EXPECT_EQ(m[FlakeMaskOffset(1)], 0);
  EXPECT_EQ(FlakeMaskOffset(2), 1);
  EXPECT_EQ(std::vector<int>(m + 1, m + 5), (std::vector<int>{0, 0, 0, 251}));
  EXPECT_EQ(FlakeMaskOffset(3), 5);
  EXPECT_EQ(std::vector<int>(m + 5, m + 14), (std::vector<int>{0, 0, 0, 0, 192, 192, 0, 192, 192}));
  // Every size up to the largest a 1024 x 768 picture needs: near flakes of Snow there are
  // (trunc(sqrt(768) * 128 / 36) * 1024 * 6) / 32768 + 2 = 20 pixels.
  const int size = int(std::sqrt(768.0) * 128 * 0.027777777777777776);
  EXPECT_EQ((size * 1024 * 6) / 32768 + 2, kMaxFlakeSize);
  for (int s = 2; s <= kMaxFlakeSize; ++s) {
    const std::uint8_t* mask = m + FlakeMaskOffset(s);
    const int peak = 255 - 4 * (s - 1);
    int most = 0;
    for (int i = 0; i < s * s; ++i) most = std::max(most, int(mask[i]));
    EXPECT_GT(most, 0) << s;
    EXPECT_LE(most, peak) << s;
    EXPECT_EQ(mask[0], 0) << s;  // the top-left corner is outside the disc
    for (int r = 0; r < s; ++r)
      for (int q = 0; q < r; ++q) ASSERT_EQ(mask[r * s + q], mask[q * s + r]) << s;
  }
  EXPECT_EQ(FlakeMaskOffset(kMaxFlakeSize + 1), kFlakeMaskBytes);
}

TEST_F(SnowTest, FlakesBlendTowardWhiteByTheMask) {
  FrameBuffer f;
  f.at(10, 10) = 0x204060u;
  DrawSnowFlake(f.origin(), 10, 10, kPitch, 3);  // top-left at (9, 9)
  EXPECT_EQ(f.at(9, 9), 0u);
  EXPECT_EQ(f.at(10, 10), ((0x20u * 64 + 255 * 192) >> 8) << 16 |
                              ((0x40u * 64 + 255 * 192) >> 8) << 8 |
                              ((0x60u * 64 + 255 * 192) >> 8));
  EXPECT_EQ(f.at(11, 11), (255u * 192 >> 8) * 0x010101u);
  EXPECT_EQ(f.at(12, 12), 0u);
  // The largest disc at 1024 x 768 with a full Snow run.
  Prepare(1024, 768, 255.0f);
  for (int i = 0; i < 40; ++i) {
    Snow(&ctx);
    Next(255.0f);
  }
  Snow(&ctx);
  EXPECT_GT(LitPixels(), 16 * 20);
}

TEST_F(SnowTest, FlakeVectorPathCheckedAgainstThePlainPath) {
  // Every size, on a noisy picture whose top bytes are set too: a pixel the mask leaves out
  // keeps its whole word, a blended one loses its top byte, in both paths alike.
  std::uint32_t seed = 5;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (int s = 1; s <= kMaxFlakeSize; ++s) {
    for (int shift = 0; shift < 2; ++shift) {
      FrameBuffer a, b, original;
      for (int y = -8; y < 60; ++y)
        for (int x = -8; x < 60; ++x) a.at(x, y) = b.at(x, y) = original.at(x, y) = next();
      const int x = 25 + shift, y = 24 + 3 * shift;
      DrawSnowFlake(a.origin(), x, y, kPitch, s);
      DrawSnowFlakePlain(b.origin(), x, y, kPitch, s);
      int changed = 0;
      for (int yy = -8; yy < 60; ++yy)
        for (int xx = -8; xx < 60; ++xx) {
          ASSERT_EQ(a.at(xx, yy), b.at(xx, yy)) << "size " << s << " at " << xx << "," << yy;
          changed += a.at(xx, yy) != original.at(xx, yy);
        }
      // Size 1 is an empty mask; every larger one blends at least its middle.
      if (s == 1) {
        EXPECT_EQ(changed, 0);
      } else {
        EXPECT_GT(changed, 0) << s;
      }
    }
  }
}

// --- Space -----------------------------------------------------------------------------------

using SpaceTest = ParticleTest;

TEST_F(SpaceTest, StarsPerFrameFromTheLevelAndTheBeat) {
  struct Case {
    float level;
    int beat, stars;
  };
  for (const Case c : {Case{0.0f, 1, 0}, Case{8.0f, 0, 1}, Case{8.0f, 1, 2}, Case{255.0f, 0, 31},
                       Case{255.0f, 1, 63}}) {
    Prepare(640, 480, c.level, c.beat);
    ctx.work[kColourCounterWord].i = -1;
    const std::uint32_t before = Rng().state;
    Space(&ctx);
    EXPECT_EQ(SpaceState().list.size(), c.stars) << c.level << " " << c.beat;
    EXPECT_EQ(DrawsBetween(before, Rng().state), 4 * c.stars);
    EXPECT_EQ(std::uint32_t(ctx.work[kColourCounterWord].i), std::uint32_t(c.stars - 1));
    SpaceState().list.DrawAll([&](const ParticleRecord& r) {
      EXPECT_EQ(r.star.x - 32 * 640, r.star.vx);
      EXPECT_EQ(r.star.y - 32 * 480, r.star.vy);
      EXPECT_GE(r.star.vx, -2048);
      EXPECT_LE(r.star.vx, 2047);
    });
  }
}

TEST_F(SpaceTest, StarsAccelerateAndLiveAtMost129Frames) {
  Prepare(640, 480, 8.0f);
  const ParticleUpdateFn update = UpdateOf(&Space, &ctx, SpaceState().list);
  Prepare(640, 480, 0.0f);
  Space(&ctx);
  ParticleRecord* still = SpaceState().list.Allocate();
  still->star = StarParticle{32 * 640, 32 * 480, 0, 0, 0};
  still->update = update;
  SpaceState().list.Append(still);
  ParticleRecord* fast = SpaceState().list.Allocate();
  fast->star = StarParticle{32 * 640 + 2047, 32 * 480, 2047, 0, 0};
  fast->update = update;
  SpaceState().list.Append(fast);
  Next(0.0f);
  Space(&ctx);
  EXPECT_EQ(fast->star.vx, 2174);
  EXPECT_EQ(fast->star.x, 32 * 640 + 2047 + 135);
  EXPECT_EQ(fast->star.age, 1);
  // The still star stays at the centre and is drawn there, brightest at its middle.
  EXPECT_EQ(still->star.x, 32 * 640);
  EXPECT_NE(frame.at(320, 240), 0u);
  for (int k = 2; k <= 129; ++k) {
    Next(0.0f);
    Space(&ctx);
  }
  ASSERT_EQ(SpaceState().list.size(), 1);  // the fast one left long ago
  EXPECT_EQ(SpaceState().list.head()->star.age, 129);
  Next(0.0f);
  Space(&ctx);
  EXPECT_EQ(SpaceState().list.size(), 0);
  EXPECT_EQ(LitPixels(), 0);
}

// --- WaterJet --------------------------------------------------------------------------------

using WaterJetTest = ParticleTest;

TEST_F(WaterJetTest, FountainsSpawnFromTheirBandsEnergy) {
  struct Case {
    const char* name;
    int firstBin, lastBin;  // set to 255, the rest 0
    int droplets;
  };
  const Case cases[] = {
      {"silent", 0, -1, 0},
      {"bin 0 weighs nothing", 0, 0, 0},
      // Fountain 15: sum of 255 k / 4 over 120..127 = 62982, strength capped at 2048.
      {"top band", 120, 127, 80},
  };
  for (const Case& c : cases) {
    Prepare(640, 480, 0.0f);
    std::fill(spectrum.begin(), spectrum.end(), 0);
    for (int k = c.firstBin; k <= c.lastBin; ++k) spectrum[k] = 255;
    const std::uint32_t before = Rng().state;
    WaterJet(&ctx);
    EXPECT_EQ(WaterJetState().list.size(), c.droplets) << c.name;
    EXPECT_EQ(DrawsBetween(before, Rng().state), 9 * c.droplets) << c.name;
    const std::int32_t column = (640 * 31) / 32;
    WaterJetState().list.DrawAll([&](const ParticleRecord& r) {
      EXPECT_EQ(r.droplet.y, 478 * 128);
      EXPECT_LE(r.droplet.vy, 4096 * 32768 >> 15);
      EXPECT_EQ(r.droplet.x, column * 128);  // spawned at, not yet moved
    });
  }
  // Every bin loud: fountain 15 still gives exactly 80.
  Prepare(640, 480, 0.0f);
  std::fill(spectrum.begin(), spectrum.end(), 255);
  WaterJet(&ctx);
  int top = 0;
  WaterJetState().list.DrawAll(
      [&](const ParticleRecord& r) { top += r.droplet.x == ((640 * 31) / 32) * 128; });
  EXPECT_EQ(top, 80);
}

TEST_F(WaterJetTest, HueTurnsWithAFrameCounterThatRunsOnAndWraps) {
  struct Case {
    std::int32_t counterBefore;
    std::uint32_t hueIndex;
  };
  // Not reset on the first frame; 330 Angle16 units a frame, a table step being 8 units.
  const Case cases[] = {{9, (10u * 330u & 0xFFFFu) >> 3},
                        {0x7FFFFFFF, 0},  // wraps to 0x80000000
                        {-1, 0}};
  for (const Case& c : cases) {
    Prepare(640, 480, 0.0f);
    std::fill(spectrum.begin(), spectrum.end(), 0);
    std::fill(spectrum.begin() + 100, spectrum.begin() + 128, 255);
    ctx.frameCount = c.counterBefore;
    WaterJet(&ctx);
    EXPECT_EQ(ctx.frameCount, std::int32_t(std::uint32_t(c.counterBefore) + 1u));
    ASSERT_GT(WaterJetState().list.size(), 0);
    WaterJetState().list.DrawAll([&](const ParticleRecord& r) {
      ASSERT_EQ(r.colour, HueWheelColour(std::int32_t(c.hueIndex)));
    });
  }
}

TEST_F(WaterJetTest, DropletsRiseFallBackAndLeave) {
  Prepare(640, 480, 0.0f);
  std::fill(spectrum.begin(), spectrum.end(), 0);
  std::fill(spectrum.begin() + 64, spectrum.begin() + 128, 255);
  WaterJet(&ctx);
  const int launched = WaterJetState().list.size();
  ASSERT_GT(launched, 0);
  std::fill(spectrum.begin(), spectrum.end(), 0);
  int lit = 0;
  for (int i = 0; i < 200; ++i) {
    Next(0.0f);
    WaterJet(&ctx);
    lit += LitPixels();
  }
  EXPECT_GT(lit, 0);
  // With nothing spawned they all fall back to the bottom within a couple of hundred frames.
  EXPECT_EQ(WaterJetState().list.size(), 0);
}

}  // namespace
}  // namespace tarvelo::animations

namespace tarvelo::animations {
namespace {

// --- Records that cannot be had ------------------------------------------------------------

TEST_F(ParticleTest, NoRecordMeansNoParticleAndNothingDrawn) {
  StopFamilies();  // no storage left anywhere
  SetParticleAllocHook([] { return false; });
  for (const char* name : {"Bubble", "MetalBubble", "FireWork", "FireWork3D", "Space", "WaterJet",
                           "Snow", "Snow_Small", "Rain"}) {
    Prepare(640, 480, 255.0f, 1);
    std::fill(spectrum.begin(), spectrum.end(), 255);
    for (int i = 0; i < 3; ++i) {
      DrawAnimation(FindAnimation(name), &ctx);
      Next(255.0f, 1);
    }
    DrawAnimation(FindAnimation(name), &ctx);
    EXPECT_EQ(LitPixels(), 0) << name;
  }
  for (const ParticleList* list : {&BubbleState().list, &FireWorkState().list, &SpaceState().list,
                                   &WaterJetState().list, &SnowState().list, &RainState().list})
    EXPECT_EQ(list->size(), 0);
  SetParticleAllocHook(nullptr);
  Prepare(640, 480, 255.0f, 1);
  Rain(&ctx);
  EXPECT_EQ(RainState().list.size(), 127);
}

}  // namespace
}  // namespace tarvelo::animations
