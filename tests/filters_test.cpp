#include "effects/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

using effects::gFilterState;

constexpr std::uint32_t kWhite = 0xFFFFFF;

struct Size {
  int w, h;
};

std::uint32_t Rgb(int r, int g, int b) {
  return std::uint32_t(r << 16 | g << 8 | b);
}

// Number of draws taken from the one random stream between two of its states.
int DrawsBetween(std::uint32_t from, std::uint32_t to) {
  for (int n = 0; n < 1 << 20; ++n) {
    if (from == to) return n;
    from = from * 214013u + 2531011u;
  }
  return -1;
}

// One effect stage on two frame buffers: `src` is the previous picture, `dst` the one being
// made, with the pool behind the context's callbacks.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    PoolBeginFrame();
    SeedRandom(12345);
    Resize(64, 48);
    ctx_.firstFrame = 1;
    ctx_.borrowBuffer = &PoolBorrow;
    ctx_.keepBuffer = &PoolKeep;
    ctx_.clearBuffer = &PoolClear;
  }
  void TearDown() override { PoolFree(); }

  void Resize(int w, int h) {
    ctx_.source = src_->origin();
    ctx_.destination = dst_->origin();
    ctx_.clip = {0, 0, w, h};
    ctx_.pitch = kPitch;
    ctx_.width = w;
    ctx_.height = h;
  }
  // Runs the effect as the frame pass would: firstFrame is cleared and the pool frame
  // turned over afterwards.
  void Run(EntryFn effect) {
    effect(&ctx_);
    ctx_.firstFrame = 0;
    PoolEndFrame();
    PoolBeginFrame();
  }
  // Runs the effect and reports how many random draws it took.
  int RunCountingDraws(EntryFn effect) {
    const std::uint32_t before = Rng().state;
    Run(effect);
    return DrawsBetween(before, Rng().state);
  }
  void FillSource(std::uint32_t colour) {
    for (int y = 0; y < kMaxHeight; ++y)
      for (int x = 0; x < kMaxWidth; ++x) src_->at(x, y) = colour;
  }

  std::unique_ptr<FrameBuffer> src_ = std::make_unique<FrameBuffer>();
  std::unique_ptr<FrameBuffer> dst_ = std::make_unique<FrameBuffer>();
  RenderContext ctx_{};
};

TEST_F(FilterTest, BlackClearsTheClipOnly) {
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 70; ++x) dst_->at(x, y) = kWhite;
  Run(&effects::Black);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 70; ++x)
      ASSERT_EQ(dst_->at(x, y), x < 64 && y < 48 ? 0u : kWhite) << x << "," << y;
}

TEST_F(FilterTest, BlurSpreadsAWhitePixelToItsFourNeighbours) {
  src_->at(10, 10) = kWhite;
  Run(&effects::Blur);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool neighbour = std::abs(x - 10) + std::abs(y - 10) == 1;
      ASSERT_EQ(dst_->at(x, y), neighbour ? 0x3F3F3Fu : 0u) << x << "," << y;
    }
}

TEST_F(FilterTest, BlurKeepsChannelsApart) {
  // Low bits of one channel must not carry into the next: 0x03 quarters to 0, 0xFC to 0x3F.
  const std::uint32_t p = Rgb(0x03, 0xFC, 0x03);
  src_->at(9, 10) = src_->at(11, 10) = src_->at(10, 9) = src_->at(10, 11) = p;
  Run(&effects::Blur);
  EXPECT_EQ(dst_->at(10, 10), Rgb(0, 0xFC, 0));
}

TEST_F(FilterTest, BlurSlowAveragesTheTwoOppositeNeighboursOfTheDrawnDirection) {
  struct Case {
    int dx, dy;  // the pair is (dx, dy) and (-dx, -dy)
  };
  const Case kDirections[4] = {{0, 1}, {1, 1}, {1, -1}, {1, 0}};
  bool seen[4] = {};
  for (std::uint32_t seed = 1; seed < 200; ++seed) {
    SeedRandom(seed);
    const int r = RandomDraw() & 3;
    if (seen[r]) continue;
    seen[r] = true;
    SCOPED_TRACE(r);
    src_->Clear();
    dst_->Clear();
    src_->at(20, 20) = kWhite;
    SeedRandom(seed);
    EXPECT_EQ(RunCountingDraws(&effects::BlurSlow), 1);
    const Case c = kDirections[r];
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool lit = (x == 20 + c.dx && y == 20 + c.dy) || (x == 20 - c.dx && y == 20 - c.dy);
        ASSERT_EQ(dst_->at(x, y), lit ? 0x7F7F7Fu : 0u) << x << "," << y;
      }
  }
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(FilterTest, FadeOutAndColorFadeOutChannelMaps) {
  // Each channel on its own: the three channels of one pixel carry different values.
  struct Case {
    EntryFn effect;
    int phase;  // ColorFadeOut only
    std::uint32_t in, out;
  };
  const Case kCases[] = {
      {&effects::FadeOut, 0, Rgb(255, 16, 15), Rgb(225, 15, 0)},
      {&effects::FadeOut, 0, Rgb(0, 100, 31), Rgb(0, 90, 15)},
      {&effects::ColorFadeOut, 0, kWhite, Rgb(231, 247, 247)},
      {&effects::ColorFadeOut, 1, kWhite, Rgb(231, 231, 247)},
      {&effects::ColorFadeOut, 2, kWhite, Rgb(247, 231, 247)},
      {&effects::ColorFadeOut, 3, kWhite, Rgb(231, 247, 231)},
      {&effects::ColorFadeOut, 4, kWhite, Rgb(247, 247, 231)},
      {&effects::ColorFadeOut, 5, Rgb(1, 32, 100), Rgb(0, 29, 90)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in << " phase " << c.phase);
    src_->at(5, 5) = c.in;
    ctx_.firstFrame = 0;
    ctx_.beat = 0;
    ctx_.work[effects::kColorFadePhaseWord].i = c.phase;
    Run(c.effect);
    EXPECT_EQ(dst_->at(5, 5), c.out);
  }
}

TEST_F(FilterTest, ColorFadeOutPhaseMovesOnBeatsAfterTheFrameAndRestartsOnFirstFrame) {
  src_->at(5, 5) = kWhite;
  int& phase = ctx_.work[effects::kColorFadePhaseWord].i;
  // firstFrame resets before the beat is looked at: this frame is phase 0, the next is 1.
  phase = 4;
  ctx_.firstFrame = 1;
  ctx_.beat = 1;
  Run(&effects::ColorFadeOut);
  EXPECT_EQ(dst_->at(5, 5), Rgb(231, 247, 247));
  EXPECT_EQ(phase, 1);
  ctx_.beat = 0;
  Run(&effects::ColorFadeOut);
  EXPECT_EQ(dst_->at(5, 5), Rgb(231, 231, 247));
  EXPECT_EQ(phase, 1);
  // The phase wraps from 5 back to 0.
  phase = 5;
  ctx_.beat = 1;
  Run(&effects::ColorFadeOut);
  EXPECT_EQ(dst_->at(5, 5), Rgb(247, 231, 231));
  EXPECT_EQ(phase, 0);
}

TEST_F(FilterTest, BlurUpRisesWithFifteenSixteenthsAndNeverWritesColumnZero) {
  for (int y = 0; y < 48; ++y) dst_->at(0, y) = 0x123456;
  src_->at(0, 20) = kWhite;  // feeds column 1 of the rows above
  src_->at(30, 20) = kWhite;
  Run(&effects::BlurUp);
  for (int y = 0; y < 48; ++y) ASSERT_EQ(dst_->at(0, y), 0x123456u) << y;
  EXPECT_EQ(dst_->at(30, 20), 0x0F0F0Fu);
  for (int dy = 1; dy <= 3; ++dy) {
    EXPECT_EQ(dst_->at(29, 20 - dy), 0x1F1F1Fu) << dy;
    EXPECT_EQ(dst_->at(31, 20 - dy), 0x1F1F1Fu) << dy;
    EXPECT_EQ(dst_->at(30, 20 - dy), dy == 3 ? 0x1F1F1Fu : 0u) << dy;
  }
  EXPECT_EQ(dst_->at(1, 19), 0x1F1F1Fu);
  // Uniform white: 15 + 7 * 31 = 232 everywhere away from the bottom edge.
  FillSource(kWhite);
  Run(&effects::BlurUp);
  EXPECT_EQ(dst_->at(40, 10), Rgb(232, 232, 232));
}

TEST_F(FilterTest, WaterChannelRuleAndClamping) {
  struct Case {
    int n, w, s, e, old, out;  // one channel's values
  };
  const Case kCases[] = {
      {0, 0, 0, 0, 0, 0},            // black stays black
      {255, 0, 0, 0, 0, 127},        // half the neighbour sum, rounded down
      {255, 255, 255, 255, 0, 255},  // 510 limited to 255
      {0, 0, 0, 0, 200, 0},          // trough limited to 0
      {100, 100, 100, 100, 60, 140},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.n << " " << c.w << " " << c.s << " " << c.e << " " << c.old);
    // The same case in blue, the mirrored values in green, so no channel leaks.
    auto two = [](int v) { return Rgb(0, 255 - v, v); };
    src_->at(10, 9) = two(c.n);
    src_->at(9, 10) = two(c.w);
    src_->at(10, 11) = two(c.s);
    src_->at(11, 10) = two(c.e);
    dst_->at(10, 10) = Rgb(0, 0, c.old);
    Run(&effects::Water);
    EXPECT_EQ(dst_->at(10, 10) & 0xFF, std::uint32_t(c.out));
    const int green = std::min(255, (1020 - c.n - c.w - c.s - c.e) / 2);
    EXPECT_EQ((dst_->at(10, 10) >> 8) & 0xFF, std::uint32_t(green));
    EXPECT_EQ(dst_->at(10, 10) >> 16, 0u);
  }
}

TEST_F(FilterTest, WaterRingsSpreadAndLeaveATroughTwoFramesLater) {
  // Run the two buffers as the frame pass does, swapping every frame.
  src_->at(20, 20) = Rgb(0, 0, 255);
  Run(&effects::Water);
  EXPECT_EQ(dst_->at(21, 20), Rgb(0, 0, 127));
  EXPECT_EQ(dst_->at(20, 20), 0u);
  std::swap(src_, dst_);
  Resize(64, 48);
  Run(&effects::Water);
  // (4 * 127) / 2 - 255 = -1 at the centre, limited to black; the ring has moved outward.
  EXPECT_EQ(dst_->at(20, 20), 0u);
  EXPECT_EQ(dst_->at(22, 20), Rgb(0, 0, 63));
  EXPECT_EQ(dst_->at(21, 21), Rgb(0, 0, 127));
}

TEST_F(FilterTest, ShiftEnvelopeDecaysBySixteenthsAndMovesThePicture) {
  for (int y = 0; y < kMaxHeight; ++y)
    for (int x = 0; x < kMaxWidth; ++x) src_->at(x, y) = std::uint32_t(y * 1024 + x + 1);
  Resize(640, 480);
  gFilterState = {};
  gFilterState.shiftFrame = 149;  // n = 150: both sways are near their crest
  ctx_.soundLevel = 255;
  Run(&effects::Shift);
  EXPECT_EQ(gFilterState.shiftFrame, 150);
  EXPECT_EQ(gFilterState.shiftLevel, 255.0f);
  const double amp = 255 * 0.125;
  const int dx = int(amp * (math::Sin(0.0077 * 150) + math::Sin(0.0095 * 150)));
  const int dy = int(amp * (math::Cos(0.0086 * 150) + math::Sin(0.0071 * 150)));
  ASSERT_GT(dx, 20);  // tens of pixels at full level
  ASSERT_GT(dy, 20);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x + dx < 640 && y + dy < 480;
      ASSERT_EQ(dst_->at(x, y), inside ? src_->at(x + dx, y + dy) : 0u) << x << "," << y;
    }
  // Silence: the envelope falls by the factor 0.9375 per frame, and a quieter level than
  // the envelope does not lift it.
  float expected = 255.0f;
  for (int i = 0; i < 5; ++i) {
    ctx_.soundLevel = i == 2 ? 100.0f : 0.0f;
    Run(&effects::Shift);
    expected *= 0.9375f;
    EXPECT_EQ(gFilterState.shiftLevel, expected);
  }
}

TEST_F(FilterTest, ShiftAtSilenceCopiesThePicture) {
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) src_->at(x, y) = std::uint32_t(y * 64 + x);
  gFilterState = {};
  ctx_.soundLevel = 0;
  Run(&effects::Shift);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(dst_->at(x, y), src_->at(x, y));
}

TEST_F(FilterTest, ColorCornersAndLimit) {
  ctx_.frameCount = 0;
  Run(&effects::Color);
  EXPECT_EQ(ctx_.frameCount, 1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(dst_->at(x, y), kWhite);

  // Later frames: each channel lies between its corners; along the top row it starts one
  // step right of the top-left value and ends on the top-right one, short of the rounding.
  ctx_.frameCount = 100;
  Run(&effects::Color);
  auto v = [](int k) {
    const int c = gTables.cosine[(k * 100) & 8191];
    return ((c & ~0xFF) + 32768) * 256;
  };
  const int corners[4][3] = {
      {v(21), v(85), v(49)}, {v(12), v(76), v(30)}, {v(3), v(67), v(21)}, {v(94), v(58), v(12)}};
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch);
    const int shift = 16 - 8 * ch;
    int lo = 1 << 30, hi = -1;
    for (const auto& c : corners) lo = std::min(lo, c[ch] >> 16), hi = std::max(hi, c[ch] >> 16);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const int value = int(dst_->at(x, y) >> shift) & 0xFF;
        ASSERT_GE(value, std::min(lo, 255));
        ASSERT_LE(value, std::min(hi, 255));
      }
    const int step = (corners[1][ch] - corners[0][ch]) / 64;
    EXPECT_EQ(int(dst_->at(0, 0) >> shift) & 0xFF, std::min((corners[0][ch] + step) >> 16, 255));
    EXPECT_EQ(int(dst_->at(63, 0) >> shift) & 0xFF,
              std::min((corners[0][ch] + 64 * step) >> 16, 255));
  }
}

TEST_F(FilterTest, FoggyBlurTableAndWeights) {
  FillSource(kWhite);
  EXPECT_EQ(RunCountingDraws(&effects::FoggyBlur), 4 * effects::kFoggyTableSize);
  // Weights 1/2 + 1/4 + 1/8 + 1/16 of white, each rounded down: 127 + 63 + 31 + 15. Taps
  // reach 6 pixels up and left, into the black margin, so look further in.
  for (int y = 6; y < 48; ++y)
    for (int x = 6; x < 64; ++x) ASSERT_EQ(dst_->at(x, y), Rgb(236, 236, 236));
  const auto* table = reinterpret_cast<const std::int32_t*>(ctx_.workBuffer[0]);
  for (int i = 0; i < effects::kFoggyTableSize; ++i) {
    const int t = table[i];
    const int rows = (t + 6 * kPitch + 6) / kPitch - 6;  // offsets are a*pitch + b, |b| <= 6
    const int cols = t - rows * kPitch;
    ASSERT_TRUE(rows != 0 && std::abs(rows) <= 6 && cols != 0 && std::abs(cols) <= 6) << i;
  }
  // The table stays; later frames draw nothing and keep the slot.
  const int slot = ctx_.workSlot[0];
  EXPECT_EQ(RunCountingDraws(&effects::FoggyBlur), 0);
  std::int32_t other = -1;
  PoolBorrow(&other);
  EXPECT_NE(other, slot);
}

TEST_F(FilterTest, FoggyBlurReadsThroughItsTable) {
  // One white source pixel reaches exactly the outputs whose taps point at it.
  src_->at(30, 20) = kWhite;
  Run(&effects::FoggyBlur);
  const auto* table = reinterpret_cast<const std::int32_t*>(ctx_.workBuffer[0]);
  const std::uint32_t kWeights[4] = {0x7F7F7F, 0x3F3F3F, 0x1F1F1F, 0x0F0F0F};
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const int n = 1 + x + y * 65;
      std::uint32_t expected = 0;
      for (int k = 0; k < 4; ++k)
        if (y * kPitch + x + table[(n + k) & 32767] == 20 * kPitch + 30) expected += kWeights[k];
      ASSERT_EQ(dst_->at(x, y), expected) << x << "," << y;
    }
}

TEST_F(FilterTest, SmokeRebuildsItsTableEveryFrameAndAveragesFourTapsBelow) {
  FillSource(kWhite);
  ctx_.frameCount = 7;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(RunCountingDraws(&effects::Smoke), 3 * effects::kSmokeTableSize);
    EXPECT_EQ(ctx_.frameCount, 8 + frame);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(dst_->at(x, y), Rgb(252, 252, 252));
  }
  // Every tap lies 1 to 8 rows below, shifted by the drift plus 1 to 6 columns.
  const auto* table = reinterpret_cast<const std::int32_t*>(ctx_.workBuffer[0]);
  const int drift = int(4 * math::Cos(0.01 * 9));
  for (int i = 0; i < effects::kSmokeTableSize; ++i) {
    const int rows = (table[i] + kPitch / 2) / kPitch;
    const int side = table[i] - rows * kPitch - drift;
    ASSERT_TRUE(rows >= 1 && rows <= 8 && side != 0 && std::abs(side) <= 6) << i;
  }
}

TEST_F(FilterTest, SmokeAtTheLargestPictureStaysInsideTheBuffer) {
  // The bottom-right taps pass the end of the raw buffer; they must read something inside.
  Resize(kMaxWidth, kMaxHeight);
  FillSource(kWhite);
  for (int frame = 0; frame < 40; ++frame) Run(&effects::Smoke);
  EXPECT_EQ(dst_->at(500, 300), Rgb(252, 252, 252));
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// Every kernel against its rule written out channel by channel, on noise (margins included)
// at sizes leaving every remainder of four columns and at the widest picture, so that
// packed-word shortcuts, vector tails and the reads past the right edge are covered.
TEST_F(FilterTest, KernelsMatchTheirChannelRulesOnNoise) {
  std::uint32_t state = 99;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) & 0xFFFFFF;
  };
  auto ch = [](std::uint32_t p, int c) { return int(p >> (8 * c)) & 0xFF; };
  auto pack = [](const int v[3]) { return std::uint32_t(v[2] << 16 | v[1] << 8 | v[0]); };
  auto tap = [&](const std::uint32_t* origin, int x, int y, std::ptrdiff_t offset) {
    return origin[std::ptrdiff_t(y) * kPitch + x + offset];
  };
  std::vector<std::uint32_t> old(kRawPixels);

  struct Case {
    const char* name;
    EntryFn effect;
    std::function<int(int x, int y, int c)> rule;  // -1: keeps the old destination pixel
  };
  const std::uint32_t* s = src_->origin();
  auto at = [&](int x, int y, int dx, int dy, int c) {
    return ch(s[(y + dy) * kPitch + x + dx], c);
  };
  auto oldAt = [&](int x, int y, int c) { return ch(old[kOriginOffset + y * kPitch + x], c); };
  const std::int32_t* table = nullptr;
  int smokeFrame = 0;
  const Case kCases[] = {
      {"Blur", &effects::Blur,
       [&](int x, int y, int c) {
         return (at(x, y, 0, -1, c) >> 2) + (at(x, y, -1, 0, c) >> 2) + (at(x, y, 0, 1, c) >> 2) +
                (at(x, y, 1, 0, c) >> 2);
       }},
      {"BlurUp", &effects::BlurUp,
       [&](int x, int y, int c) {
         if (x == 0) return -1;
         return (at(x, y, 0, 0, c) >> 4) + (at(x, y, -1, 1, c) >> 3) + (at(x, y, 1, 1, c) >> 3) +
                (at(x, y, -1, 2, c) >> 3) + (at(x, y, 1, 2, c) >> 3) + (at(x, y, -1, 3, c) >> 3) +
                (at(x, y, 1, 3, c) >> 3) + (at(x, y, 0, 3, c) >> 3);
       }},
      {"FadeOut", &effects::FadeOut,
       [&](int x, int y, int c) { return (at(x, y, 0, 0, c) >> 4) * 15; }},
      {"ColorFadeOut", &effects::ColorFadeOut,
       [&](int x, int y, int c) {
         const int k[3] = {31, 29, 31};  // phase 2: blue, green, red
         return (at(x, y, 0, 0, c) * k[c]) >> 5;
       }},
      {"Water", &effects::Water,
       [&](int x, int y, int c) {
         const int sum =
             at(x, y, 0, -1, c) + at(x, y, -1, 0, c) + at(x, y, 0, 1, c) + at(x, y, 1, 0, c);
         return std::clamp(sum / 2 - oldAt(x, y, c), 0, 255);
       }},
      {"FoggyBlur", &effects::FoggyBlur,
       [&](int x, int y, int c) {
         const int n = 1 + x + y * (ctx_.clip.right + 1);
         int v = 0;
         for (int k = 0; k < 4; ++k) v += ch(tap(s, x, y, table[(n + k) & 32767]), c) >> (k + 1);
         return v;
       }},
      {"Color", &effects::Color,
       [&](int x, int y, int c) {
         // Frame 41's corners; a channel's 16.16 value after x + 1 steps along row y.
         auto value = [](int k) {
           return ((gTables.cosine[(k * 41) & 8191] & ~0xFF) + 32768) * 256;
         };
         const int k[4][3] = {{49, 85, 21}, {30, 76, 12}, {21, 67, 3}, {12, 58, 94}};
         const int w = ctx_.clip.right, h = ctx_.clip.bottom;
         const int left = value(k[0][c]) + y * ((value(k[2][c]) - value(k[0][c])) / h);
         const int right = value(k[1][c]) + y * ((value(k[3][c]) - value(k[1][c])) / h);
         return std::min((left + (x + 1) * ((right - left) / w)) >> 16, 255);
       }},
      {"Smoke", &effects::Smoke,
       [&](int x, int y, int c) {
         const int* cosine = gTables.cosine;
         const int step = (cosine[(32 * smokeFrame) & 8191] + 16384) >> 11;
         const int amp = cosine[(29 * smokeFrame) & 8191] >> 12;
         const int wobble = (cosine[(step * y) & 8191] * amp) >> 15;
         const int n = 1 + x + y * (ctx_.clip.right + 1);
         int v = 0;
         for (int k = 0; k < 4; ++k) v += ch(tap(s, x, y, table[(n + k) & 4095] + wobble), c) >> 2;
         return v;
       }},
  };
  // Both builds of the kernels: the 128-bit one is the 32-bit plug-in's on older processors.
  struct WidestAgain {
    ~WidestAgain() { NarrowVectorsForced() = false; }
  } const widestAgain;
  for (const bool narrow : {false, true})
    for (const Size size :
         {Size{100, 70}, Size{37, 23}, Size{66, 19}, Size{203, 31}, Size{kMaxWidth, 40}}) {
      NarrowVectorsForced() = narrow;
      for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << " " << size.w << "x" << size.h << (narrow ? " 128-bit" : ""));
        for (std::size_t i = 0; i < kRawPixels; ++i) src_->raw()[i] = noise();
        for (std::size_t i = 0; i < kRawPixels; ++i) old[i] = dst_->raw()[i] = noise();
        Resize(size.w, size.h);
        ctx_.firstFrame = 1;
        ctx_.beat = 0;
        ctx_.frameCount = 41;
        smokeFrame = 41;
        ctx_.work[effects::kColorFadePhaseWord].i = 2;
        if (c.effect == &effects::ColorFadeOut) ctx_.firstFrame = 0;
        Run(c.effect);
        table = reinterpret_cast<const std::int32_t*>(ctx_.workBuffer[0]);
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x) {
            int v[3];
            for (int k = 0; k < 3; ++k) v[k] = c.rule(x, y, k);
            const std::uint32_t expected = v[0] < 0 ? old[kOriginOffset + y * kPitch + x] : pack(v);
            ASSERT_EQ(dst_->at(x, y), expected) << x << "," << y;
          }
      }
    }
}

}  // namespace
}  // namespace tarvelo
