#include "animations/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animations/bubble.h"
#include "animations/firework.h"
#include "animations/rain.h"
#include "animations/snow.h"
#include "animations/space.h"
#include "animations/water_jet.h"
#include "draw/blit_add.h"
#include "draw/lens_ball.h"
#include "draw/primitives.h"
#include "draw/translucent_line.h"
#include "particle_test_support.h"

namespace tarvelo::animations {
namespace {

// --- SmoothSoundLevel, HueWheelColour, RandomRange -----------------------------------------

TEST(ParticleCore, SmoothSoundLevelFollowsRisesAndDecaysAfterPeaks) {
  struct Case {
    float previous, level, expected;
  };
  const Case cases[] = {
      {200.0f, 100.0f, 180.0f},  // below the previous level: 0.9 of it
      {200.0f, 250.0f, 250.0f},  // a rise is followed at once
      {200.0f, 300.0f, 255.0f},  // capped
      {200.0f, 200.0f, 200.0f},  // equal counts as a rise
      {0.0f, 0.0f, 0.0f},       {10.0f, -5.0f, 9.0f}, {0.0f, -5.0f, 0.0f},  // never below 0
  };
  for (const Case& c : cases) {
    RenderContext ctx{};
    ctx.smoothLevel = c.previous;
    ctx.soundLevel = c.level;
    SmoothSoundLevel(&ctx, 0.9, 1.0);
    EXPECT_FLOAT_EQ(ctx.soundLevel, c.expected) << c.previous << " " << c.level;
    EXPECT_FLOAT_EQ(ctx.smoothLevel, c.expected) << c.previous << " " << c.level;
  }
  // Decay over several frames of silence: 100, 90, 81, 72.9.
  RenderContext ctx{};
  ctx.smoothLevel = 100.0f;
  for (float expected : {90.0f, 81.0f, 72.9f}) {
    ctx.soundLevel = 0.0f;
    SmoothSoundLevel(&ctx, 0.9, 1.0);
    EXPECT_NEAR(ctx.soundLevel, expected, 1e-4);
  }
}

TEST(ParticleCore, HueWheelColourAtKnownAngles) {
  BuildTables();
  struct Case {
    std::int32_t index;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {0, 0xFF8000u},     // cos 1: red capped at 255, blue 0
      {1024, 0xDADA26u},  // cos = sin = 23170: 218, 218, 38
      {2048, 0x80FF80u},  // sin 1: green capped
      {4096, 0x0080FFu},  // cos -1: blue capped
      {6144, 0x800080u},  // sin -1: green 0
      {8192 + 1024, 0xDADA26u},
  };
  for (const Case& c : cases) EXPECT_EQ(HueWheelColour(c.index), c.colour) << c.index;
}

TEST(ParticleCore, RandomRangeCoversLoToHiMinusOneWithOneDrawEach) {
  SeedRandom(99);
  int lo = 1000, hi = -1000;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t before = Rng().state;
    const std::int32_t v = RandomRange(-100, 100);
    Rng().state = before;
    ASSERT_EQ(v, RandomDraw() % 200 - 100);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, -100);
  EXPECT_EQ(hi, 99);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomRange(5, 6), 5);
}

// --- ParticleList ----------------------------------------------------------------------------

std::vector<std::int32_t> Ids(const ParticleList& list) {
  std::vector<std::int32_t> out;
  list.DrawAll([&](const ParticleRecord& r) { out.push_back(r.drop.x); });
  // The backward links must give the same order.
  std::vector<std::int32_t> back;
  for (const ParticleRecord* r = list.tail(); r; r = r->prev) back.insert(back.begin(), r->drop.x);
  EXPECT_EQ(out, back);
  EXPECT_EQ(std::int32_t(out.size()), list.size());
  return out;
}

ParticleList* gList = nullptr;
std::vector<std::int32_t> gVisited;

// Removes records whose id is odd, and itself only.
void VisitAndDropOdd(RenderContext*, ParticleRecord* r) {
  gVisited.push_back(r->drop.x);
  if (r->drop.x % 2) gList->Remove(r);
}

TEST(ParticleCore, UpdateThatRemovesItsOwnRecordKeepsTheWalkGoing) {
  ParticleList list;
  gList = &list;
  gVisited.clear();
  for (int i = 0; i < 7; ++i) {
    ParticleRecord* r = list.Allocate();
    ASSERT_NE(r, nullptr);
    r->drop.x = i;
    r->update = &VisitAndDropOdd;
    list.Append(r);
  }
  // One record without an update is skipped, not a stop.
  ParticleRecord* still = list.Allocate();
  still->drop.x = 100;
  list.Append(still);
  ParticleRecord* last = list.Allocate();
  last->drop.x = 9;
  last->update = &VisitAndDropOdd;
  list.Append(last);

  list.UpdateAll(nullptr);
  EXPECT_EQ(gVisited, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 9}));
  EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{0, 2, 4, 6, 100}));
  EXPECT_EQ(list.head()->prev, nullptr);
  EXPECT_EQ(list.tail()->next, nullptr);
}

TEST(ParticleCore, RemoveAtHeadMiddleAndTailAndReuseAfterClear) {
  ParticleList list;
  std::vector<ParticleRecord*> r;
  for (int i = 0; i < 5; ++i) {
    r.push_back(list.Allocate());
    r.back()->drop.x = i;
    list.Append(r.back());
  }
  list.Remove(r[0]);
  list.Remove(r[2]);
  list.Remove(r[4]);
  EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{1, 3}));
  list.Remove(r[1]);
  list.Remove(r[3]);
  EXPECT_EQ(list.head(), nullptr);
  EXPECT_EQ(list.tail(), nullptr);
  EXPECT_EQ(list.size(), 0);

  // Retired records come back zeroed, appended in order after the ones kept.
  for (int i = 0; i < 3; ++i) {
    ParticleRecord* n = list.Allocate();
    EXPECT_EQ(n->drop.speed, 0);
    EXPECT_EQ(n->update, nullptr);
    n->drop.x = 10 + i;
    n->drop.speed = 7;
    list.Append(n);
  }
  EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{10, 11, 12}));
  list.Clear();
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{});
  // Far more than one block of storage.
  for (int i = 0; i < 3000; ++i) {
    ParticleRecord* n = list.Allocate();
    ASSERT_NE(n, nullptr);
    n->drop.x = i;
    list.Append(n);
  }
  EXPECT_EQ(list.size(), 3000);
  EXPECT_EQ(list.tail()->drop.x, 2999);
  list.Release();
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.head(), nullptr);
}

TEST(ParticleCore, RefusedStorageGivesNoRecordButRetiredOnesAreStillReused) {
  ParticleList list;
  ParticleRecord* a = list.Allocate();
  list.Append(a);
  list.Clear();
  SetParticleAllocHook([] { return false; });
  // The free store still holds a whole block from the first allocation.
  int got = 0;
  while (ParticleRecord* r = list.Allocate()) {
    list.Append(r);
    ++got;
  }
  EXPECT_GT(got, 0);
  EXPECT_EQ(list.Allocate(), nullptr);
  SetParticleAllocHook(nullptr);
  EXPECT_NE(list.Allocate(), nullptr);
}

// --- Drawing routines --------------------------------------------------------------------------

TEST(ParticleDraw, TranslucentLineTintsByAnEighth) {
  FrameBuffer f;
  const ClipRect clip{0, 0, 100, 100};
  // Horizontal, width 3: the upper edge row takes 256 >> 3 = 32 of white, the two inner rows
  // an eighth each, the lower edge row weight 0.
  DrawLineTranslucent(f.origin(), clip, kPitch, 10, 10, 20, 10, 0xFFFFFFu, 3);
  for (int x = 0; x < 30; ++x) {
    const bool on = x >= 10 && x <= 20;
    EXPECT_EQ(f.at(x, 8), 0u);
    EXPECT_EQ(f.at(x, 9), on ? 0x1F1F1Fu : 0u) << x;
    EXPECT_EQ(f.at(x, 10), on ? 0x1F1F1Fu : 0u) << x;
    EXPECT_EQ(f.at(x, 11), on ? 0x1F1F1Fu : 0u) << x;
    EXPECT_EQ(f.at(x, 12), 0u) << x;
  }
  // A second streak: 7 * (0x1F >> 3) + 0x1F = 52 inside.
  DrawLineTranslucent(f.origin(), clip, kPitch, 10, 10, 20, 10, 0xFFFFFFu, 3);
  EXPECT_EQ(f.at(15, 10), 0x343434u);
  // Over a coloured picture the channels stay apart.
  f.at(50, 50) = 0xFF0080u;
  DrawLineTranslucent(f.origin(), clip, kPitch, 50, 40, 50, 60, 0x00FF00u, 3);
  EXPECT_EQ(f.at(50, 50), (7u * 0x1F0010u) + 0x001F00u);
}

TEST(ParticleDraw, TranslucentLineHalfCoverageEdgesAndClipRing) {
  FrameBuffer f;
  const ClipRect clip{0, 0, 100, 100};
  // Vertical, so coverage w = 0 on every row: edge weights 256 >> 3 = 32 and 0 >> 3 = 0.
  DrawLineTranslucent(f.origin(), clip, kPitch, 40, 10, 40, 30, 0x808080u, 1);
  // Width 1: the edge pixels are x and x + 1 (h = 0, H = 1); no inner pixels.
  EXPECT_EQ(f.at(40, 10), 0x101010u);  // (128 * 32) >> 8
  EXPECT_EQ(f.at(41, 10), 0u);
  // Lines never touch the outermost ring of the clip rectangle, nor leave it.
  FrameBuffer g;
  DrawLineTranslucent(g.origin(), clip, kPitch, -50, 0, 150, 0, 0xFFFFFFu, 3);
  DrawLineTranslucent(g.origin(), clip, kPitch, 0, -50, 0, 150, 0xFFFFFFu, 3);
  DrawLineTranslucent(g.origin(), clip, kPitch, 99, -50, 99, 150, 0xFFFFFFu, 3);
  for (int y = -8; y < 108; ++y) {
    for (int x = -8; x < 108; ++x) {
      if (x <= 0 || y <= 0 || x >= 99 || y >= 99) {
        ASSERT_EQ(g.at(x, y), 0u) << x << "," << y;
      }
    }
  }
  // A zero-length line draws nothing.
  DrawLineTranslucent(g.origin(), clip, kPitch, 50, 50, 50, 50, 0xFFFFFFu, 3);
  EXPECT_EQ(g.at(50, 50), 0u);
}

TEST(ParticleDraw, BlitAddSaturatesPerChannelAndMatchesThePlainPath) {
  std::vector<std::uint32_t> sprite(40 * 40);
  std::uint32_t seed = 7;
  for (std::uint32_t& p : sprite) {
    seed = seed * 1103515245u + 12345u;
    p = (seed >> 5) & 0xFFFFFFu;
  }
  // Source rectangles of odd widths exercise the tail after the four-pixel steps.
  const ClipRect sources[] = {{0, 0, 32, 32}, {3, 5, 30, 12}, {1, 1, 2, 2}, {0, 0, 7, 40}};
  for (const ClipRect& src : sources) {
    FrameBuffer a, b;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) a.at(x, y) = b.at(x, y) = std::uint32_t(x * 4 + y * 0x40300);
    BlitAdd(a.origin(), sprite.data(), 5, 6, src, kPitch, 40);
    BlitAddPlain(b.origin(), sprite.data(), 5, 6, src, kPitch, 40);
    for (int y = -8; y < 70; ++y)
      for (int x = -8; x < 70; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    // Spot check the rule on the first pixel.
    const std::uint32_t old = std::uint32_t(5 * 4 + 6 * 0x40300);
    const std::uint32_t s = sprite[std::size_t(src.top) * 40 + src.left];
    std::uint32_t expected = 0;
    for (int sh : {0, 8, 16})
      expected |= std::min(((old >> sh) & 255u) + ((s >> sh) & 255u), 255u) << sh;
    EXPECT_EQ(a.at(5, 6), expected);
    EXPECT_EQ(a.at(4, 6), b.at(4, 6));
  }
  EXPECT_EQ(AddSaturated(0x80FF10u, 0x8001F0u), 0xFFFFFFu);
  EXPECT_EQ(AddSaturated(0x102030u, 0x010203u), 0x112233u);
}

TEST(ParticleDraw, LensBallSpansGiveTheLensBallsPixels) {
  FrameBuffer texture, a, b;
  MakeBallTexture(texture.origin(), kPitch, 0, 0, 129, true);
  std::uint32_t* scratchA = texture.origin() + 128 * kPitch;
  std::vector<std::uint32_t> scratchB(300 * 300);
  std::uint32_t seed = 11;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Odd rows carry top bytes, which the ball's own pixels never get. The pixels outside the
  // clip are lit too, so a ball that read them instead of black would show.
  for (std::size_t i = 0; i < kRawPixels; ++i) b.raw()[i] = ~std::uint32_t(i);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) b.at(x, y) = (next() & 0xFFFFFFu) | (y % 2 ? 0x7F000000u : 0u);
  std::copy(b.raw(), b.raw() + kRawPixels, a.raw());
  // Balls inside, across every edge and wholly outside; diameters odd, even, tiny and wider
  // than a worked chunk of a row.
  struct Ball {
    int cx, cy, d;
  };
  std::vector<Ball> balls = {{200, 150, 7},  {200, 150, 70},   {0, 0, 40},     {399, 299, 41},
                             {-30, 100, 70}, {420, 10, 56},    {100, 150, 1},  {100, 150, 2},
                             {50, 50, 112},  {-100, -100, 20}, {200, 150, 290}};
  for (int i = 0; i < 200; ++i)
    balls.push_back({int(next() % 460) - 30, int(next() % 360) - 30, int(next() % 130)});
  for (const Ball& ball : balls) {
    const std::uint32_t colour = next() & 0xFFFFFFu;
    for (int y = -8; y < 310; ++y)
      for (int x = -8; x < 410; ++x) b.at(x, y) = a.at(x, y);
    DrawLensBall(a.origin(), scratchA, kPitch, ball.cx, ball.cy, ball.d, texture.origin(), 128,
                 colour, 400, 300);
    DrawLensBallSpans(b.origin(), scratchB.data(), kPitch, ball.cx, ball.cy, ball.d,
                      texture.origin(), 128, colour, 400, 300);
    for (int y = -8; y < 310; ++y)
      for (int x = -8; x < 410; ++x)
        ASSERT_EQ(a.at(x, y), b.at(x, y)) << ball.cx << "," << ball.cy << " d " << ball.d;
  }
}

TEST(ParticleDraw, TexturedBallSpansGiveTheTexturedBallsPixels) {
  FrameBuffer texture, a, b;
  MakeBallTexture(texture.origin(), kPitch, 0, 0, 128, false);
  std::uint32_t seed = 13;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // Top bytes set too: the ball's pixels have none, the pixels around it keep theirs.
  for (int y = -8; y < 310; ++y)
    for (int x = -8; x < 410; ++x) a.at(x, y) = b.at(x, y) = next() | 0x3F000000u;
  struct Ball {
    int cx, cy, d;
  };
  // Inside, across every edge, wholly outside; diameters odd, even, tiny and wider than a
  // worked chunk of a row.
  std::vector<Ball> balls = {{200, 150, 7},  {200, 150, 64},  {0, 0, 40},      {399, 299, 41},
                             {-30, 100, 70}, {420, 10, 56},   {100, 150, 1},   {100, 150, 2},
                             {100, 150, 3},  {200, 150, 290}, {-100, -100, 20}};
  for (int i = 0; i < 200; ++i)
    balls.push_back({int(next() % 460) - 30, int(next() % 360) - 30, int(next() % 70)});
  // Full-strength tints too, where the tint plus the highlight passes 255.
  const std::uint32_t colours[] = {0xFFFFFFu, 0x000000u, 0xFF00FFu};
  int n = 0;
  for (const Ball& ball : balls) {
    const std::uint32_t colour = n < 3 ? colours[n] : (next() & 0xFFFFFFu);
    ++n;
    DrawTexturedBall(a.origin(), kPitch, ball.cx, ball.cy, ball.d, texture.origin(), 128, colour,
                     400, 300);
    DrawTexturedBallSpans(b.origin(), kPitch, ball.cx, ball.cy, ball.d, texture.origin(), 128,
                          colour, 400, 300);
    for (int y = -8; y < 310; ++y)
      for (int x = -8; x < 410; ++x)
        ASSERT_EQ(a.at(x, y), b.at(x, y)) << ball.cx << "," << ball.cy << " d " << ball.d;
  }
  EXPECT_EQ(b.at(200, 150) >> 24, 0u);
  EXPECT_EQ(b.at(-8, -8) >> 24, 0x3Fu);
}

TEST(ParticleDraw, SparkPlusBuildsTheMiddleRowFromLeftToRight) {
  FrameBuffer f;
  f.at(10, 10) = 0x500000u;  // the old centre is overwritten, not added to
  f.at(11, 10) = 0x000050u;
  AddSparkPlus(f.origin(), kPitch, 10, 10, 0x101010u, 0x202020u);
  EXPECT_EQ(f.at(10, 9), 0x101010u);
  EXPECT_EQ(f.at(9, 10), 0x101010u);
  EXPECT_EQ(f.at(10, 10), 0x303030u);  // new left + middle
  EXPECT_EQ(f.at(11, 10), 0x404040u);  // new centre + side
  EXPECT_EQ(f.at(10, 11), 0x101010u);
  EXPECT_EQ(f.at(12, 10), 0u);
  EXPECT_EQ(f.at(9, 9), 0u);
}

// --- Start and stop hooks ------------------------------------------------------------------

TEST_F(ParticleTest, StopFamiliesEmptiesEveryListAndStartBeginsEmpty) {
  const auto sizes = [] {
    return std::vector<std::int32_t>{SnowState().list.size(),   RainState().list.size(),
                                     BubbleState().list.size(), FireWorkState().list.size(),
                                     SpaceState().list.size(),  WaterJetState().list.size()};
  };
  for (const char* name : {"Snow", "Rain", "MetalBubble", "FireWork", "Space", "WaterJet"}) {
    const int index = FindAnimation(name);
    ASSERT_GE(index, 0);
    Prepare(320, 240, 255.0f, 1);
    std::fill(spectrum.begin(), spectrum.end(), 200);
    for (int i = 0; i < 5; ++i) {
      DrawAnimation(index, &ctx);
      Next(255.0f, 1);
    }
  }
  for (std::int32_t n : sizes()) EXPECT_GT(n, 0);
  StopFamilies();
  for (std::int32_t n : sizes()) EXPECT_EQ(n, 0);
  StartFamilies();
  for (std::int32_t n : sizes()) EXPECT_EQ(n, 0);
  // Start rebuilt the one-off images: the star sprite's centre is lit, the flake masks hold
  // the size-2 single pixel.
  EXPECT_NE(SpaceState().sprite[16 * kStarSprite + 16], 0u);
  EXPECT_EQ(SnowState().masks[FlakeMaskOffset(2) + 3], 251);
}

}  // namespace
}  // namespace tarvelo::animations
