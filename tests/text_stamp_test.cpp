#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animations/animations.h"
#include "animations/text.h"
#include "entry_frame.h"
#include "fixed_text_renderer.h"
#include "pipeline/portable_math.h"

namespace tarvelo::animations {
namespace {

using tarvelo::testing::FixedTextRenderer;

// A small known word image: 9 x 5, its border all ink (the sampler never reads the outer
// ring) and an asymmetric pattern inside.
constexpr int kTw = 9, kTh = 5, kTextPitch = 16;
const char* const kGlyph[kTh] = {
    "#########", "##..#.###", "#.#.#..##", "#...###.#", "#########",
};
std::vector<std::uint32_t> GlyphImage() {
  std::vector<std::uint32_t> image(kTextPitch * kTh, 0);
  for (int y = 0; y < kTh; ++y)
    for (int x = 0; x < kTw; ++x)
      if (kGlyph[y][x] == '#') image[std::size_t(y * kTextPitch + x)] = 0x010101u * (1 + x + y);
  return image;
}

std::uint32_t PerChannel(std::uint32_t a, std::uint32_t b, bool add) {
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const std::uint32_t x = (a >> shift) & 255u, y = (b >> shift) & 255u;
    out |= (add ? std::min(x + y, 255u) : std::max(x, y)) << shift;
  }
  return out;
}

// The sampler exactly as described, one pixel at a time.
void ReferenceStamp(std::uint32_t* dest, int pitch, const std::uint32_t* text, int textPitch,
                    const ClipRect& clip, int tw, int th, int x, int y, float angle, float scale,
                    std::uint32_t colour, StampRule rule) {
  if (scale == 0.0f) return;
  const long long inv = (long long)(32768.0f / scale);
  const long long half = (long long)(std::sqrt(double(tw * tw + th * th)) * scale * 0.5);
  const long long cA = (long long)(math::Cos(double(angle)) * 16384.0);
  const long long sA = (long long)(math::Sin(double(angle)) * 16384.0);
  for (long long py = y - half; py < y + half; ++py)
    for (long long px = x - half; px < x + half; ++px) {
      if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) continue;
      const long long u = ((px - x) * inv) >> 8, v = ((py - y) * inv) >> 8;
      const long long sx = tw / 2 + ((u * cA + v * sA) >> 21);
      const long long sy = th / 2 + ((v * cA - u * sA) >> 21);
      if (!(0 < sx && sx < tw - 1 && 0 < sy && sy < th - 1)) continue;
      if (text[sy * textPitch + sx] == 0) continue;
      std::uint32_t& p = dest[py * pitch + px];
      p = rule == StampRule::kReplace ? colour : PerChannel(p, colour, rule == StampRule::kAdd);
    }
}

class TextStampTest : public tarvelo::testing::EntryFrame {
 protected:
  void Paint(std::uint32_t c) {
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) frame.at(x, y) = c;
  }
};

// Unturned, the word is the image scaled about the stamp point: destination offset d shows
// source offset floor(d / scale) from the image's centre.
TEST_F(TextStampTest, UnturnedStampIsTheImageScaledAboutThePoint) {
  const auto image = GlyphImage();
  Prepare(64, 48);
  for (const float scale : {1.0f, 2.0f, 0.5f, 4.0f}) {  // 32768 / scale exact
    frame.Clear();
    const int x = 30, y = 20;
    StampText(frame.origin(), kPitch, image.data(), kTextPitch, ctx.clip, ClipRect{0, 0, kTw, kTh},
              x, y, 0.0f, scale, 0xFF8040, StampRule::kReplace);
    const int half = int(std::sqrt(double(kTw * kTw + kTh * kTh)) * scale * 0.5);
    long ink = 0;
    for (int py = 0; py < 48; ++py)
      for (int px = 0; px < 64; ++px) {
        const int dx = px - x, dy = py - y;
        const int sx = kTw / 2 + int(std::floor(dx / double(scale)));
        const int sy = kTh / 2 + int(std::floor(dy / double(scale)));
        const bool inSquare = dx >= -half && dx < half && dy >= -half && dy < half;
        const bool inner = sx > 0 && sx < kTw - 1 && sy > 0 && sy < kTh - 1;
        const bool stamped = inSquare && inner && kGlyph[sy][sx] == '#';
        ASSERT_EQ(frame.at(px, py), stamped ? 0xFF8040u : 0u)
            << "scale " << scale << " at " << px << "," << py;
        ink += stamped;
      }
    EXPECT_GT(ink, 0);
  }
}

// A positive angle turns the word clockwise on the screen (y grows downward).
TEST_F(TextStampTest, PositiveAngleTurnsTheWordClockwiseOnScreen) {
  constexpr int tw = 21, th = 11, pitch = 24;
  std::vector<std::uint32_t> image(pitch * th, 0);
  image[5 * pitch + 10 + 4] = 1;  // one ink pixel 4 to the right of the centre
  Prepare(64, 48);
  const float angle = 0.5f, scale = 3.0f;
  StampText(frame.origin(), kPitch, image.data(), pitch, ctx.clip, ClipRect{0, 0, tw, th}, 30, 20,
            angle, scale, 0xFFFFFF, StampRule::kReplace);
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (frame.at(x, y) != 0) {
        sx += x;
        sy += y;
        ++n;
      }
  ASSERT_GE(n, 4);
  // The pixel's block sits about 4 * 3 pixels from the point along the turned x axis.
  EXPECT_NEAR(sx / n, 30 + 12 * std::cos(0.5) + 1.5, 1.5);
  EXPECT_NEAR(sy / n, 20 + 12 * std::sin(0.5) + 1.5, 1.5);
}

TEST_F(TextStampTest, MatchesTheSamplerForEveryRuleAngleAndClip) {
  const auto image = GlyphImage();
  struct Case {
    int x, y;
    float angle, scale;
    StampRule rule;
    ClipRect clip;
  };
  const Case cases[] = {
      {30, 20, 0.3f, 2.5f, StampRule::kReplace, {0, 0, 64, 48}},
      {30, 20, -1.0471976f, 4.0f, StampRule::kAdd, {0, 0, 64, 48}},
      {30, 20, 1.0471976f, 2.55f, StampRule::kMaximum, {0, 0, 64, 48}},
      {2, 3, 0.8f, 5.0f, StampRule::kAdd, {0, 0, 64, 48}},          // cut by the corner
      {60, 45, -0.2f, 3.3f, StampRule::kReplace, {10, 5, 62, 46}},  // a smaller clip
      {30, 20, 0.1f, 0.01f, StampRule::kReplace, {0, 0, 64, 48}},   // too small to show
  };
  for (const Case& c : cases) {
    Prepare(64, 48);
    for (int y = -kGuard; y < 56; ++y)
      for (int x = -kGuard; x < 72; ++x)
        frame.at(x, y) = std::uint32_t((x * 37 + y * 91) * 977) & 0xFFFFFFu;
    std::vector<std::uint32_t> want = Snapshot();
    ReferenceStamp(want.data() + kOriginOffset, kPitch, image.data(), kTextPitch, c.clip, kTw, kTh,
                   c.x, c.y, c.angle, c.scale, 0x3070B0, c.rule);
    StampText(frame.origin(), kPitch, image.data(), kTextPitch, c.clip, ClipRect{0, 0, kTw, kTh},
              c.x, c.y, c.angle, c.scale, 0x3070B0, c.rule);
    EXPECT_EQ(Snapshot(), want) << c.x << "," << c.y << " angle " << c.angle;
  }
}

// Only each row's run inside the word is walked: held to the per-pixel sampler over turns all
// the way round (where the source column falls along the row as well as rises), negative and
// tiny scales, stamp points off the picture and clips cutting through the word.
TEST(TextStampRuns, MatchTheSamplerOverManyTurnsScalesAndPlaces) {
  const auto image = GlyphImage();
  // A 64 x 48 picture inside a canvas with a 16-pixel margin all round, so a write outside
  // the clip would show.
  constexpr int kCanvasPitch = 96, kMargin = 16;
  std::vector<std::uint32_t> canvas(kCanvasPitch * 80);
  std::uint32_t* const origin = canvas.data() + kMargin * kCanvasPitch + kMargin;
  SeedRandom(2718);
  const auto pick = [](int lo, int hi) { return lo + RandomDraw() % (hi - lo); };
  for (int i = 0; i < 400; ++i) {
    const float angle = float(pick(-31416, 31416)) * 1e-4f;
    const float scale = (i % 7 == 0 ? -1.0f : 1.0f) * float(pick(1, 900)) * 0.01f;
    const int x = pick(-40, 104), y = pick(-30, 78);
    const ClipRect clip{pick(0, 20), pick(0, 15), pick(40, 65), pick(30, 49)};
    const StampRule rule = StampRule(i % 3);
    for (std::size_t k = 0; k < canvas.size(); ++k)
      canvas[k] = std::uint32_t(k * 977u * 37u) & 0xFFFFFFu;
    std::vector<std::uint32_t> want = canvas;
    ReferenceStamp(want.data() + (origin - canvas.data()), kCanvasPitch, image.data(), kTextPitch,
                   clip, kTw, kTh, x, y, angle, scale, 0x3070B0, rule);
    StampText(origin, kCanvasPitch, image.data(), kTextPitch, clip, ClipRect{0, 0, kTw, kTh}, x, y,
              angle, scale, 0x3070B0, rule);
    ASSERT_EQ(canvas, want) << "case " << i << ": at " << x << "," << y << " angle " << angle
                            << " scale " << scale;
  }
}

TEST_F(TextStampTest, RulesReplaceAddOrKeepTheBrighterChannel) {
  const auto image = GlyphImage();
  struct Case {
    StampRule rule;
    std::uint32_t want;
  };
  // Picture 0x408010 under colour 0x2090F0.
  for (const Case c : {Case{StampRule::kReplace, 0x2090F0}, Case{StampRule::kAdd, 0x60FFFF},
                       Case{StampRule::kMaximum, 0x4090F0}}) {
    Prepare(64, 48);
    Paint(0x408010);
    StampText(frame.origin(), kPitch, image.data(), kTextPitch, ctx.clip, ClipRect{0, 0, kTw, kTh},
              30, 20, 0.0f, 2.0f, 0x2090F0, c.rule);
    long stamped = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint32_t p = frame.at(x, y);
        if (p == 0x408010u) continue;
        ASSERT_EQ(p, c.want);
        ++stamped;
      }
    EXPECT_GT(stamped, 10);
  }
  // Scale 0 stamps nothing, nor do scales too small to cover a pixel or negative ones.
  Prepare(64, 48);
  for (const float scale : {0.0f, 1e-30f, 0.1f, -2.0f})
    StampText(frame.origin(), kPitch, image.data(), kTextPitch, ctx.clip, ClipRect{0, 0, kTw, kTh},
              30, 20, 0.0f, scale, 0xFFFFFF, StampRule::kReplace);
  EXPECT_EQ(Lit(), 0);
}

TEST_F(TextStampTest, RandomHelpersTakeTheirDrawsInOrder) {
  for (std::uint32_t seed : {1u, 99u, 123456u}) {
    SeedRandom(seed);
    const int r = RandomDraw(), g = RandomDraw(), b = RandomDraw(), f = RandomDraw();
    SeedRandom(seed);
    EXPECT_EQ(RandomColour(), std::uint32_t((r % 256) << 16 | (g % 256) << 8 | (b % 256)));
    const float v = RandomFloatRange(-1.0471976f, 1.0471976f);
    EXPECT_EQ(v, -1.0471976f + float(f) * (2.0f * 1.0471976f) * 3.051851e-05f);
  }
  // Over many draws the range holds: a draw of 0 gives lo, 32767 just under hi.
  SeedRandom(5);
  for (int i = 0; i < 20000; ++i) {
    const float v = RandomFloatRange(-1.0471976f, 1.0471976f);
    ASSERT_GE(v, -1.0471976f);
    ASSERT_LE(v, 1.0471976f);
  }
}

// --- the entries ----------------------------------------------------------------------------

class TextEntryTest : public TextStampTest {
 protected:
  void SetUp() override {
    TextStampTest::SetUp();
    SetTextRenderer(&text);
  }
  void TearDown() override {
    SetTextRenderer(nullptr);
    TextStampTest::TearDown();
  }
  FixedTextRenderer text;
};

TEST_F(TextEntryTest, FirstFrameRendersTheWordIntoTheTextImage) {
  SeedRandom(2024);
  const int r = RandomDraw() % 256, g = RandomDraw() % 256, b = RandomDraw() % 256;
  SeedRandom(2024);
  Run(&Text_Key);
  ASSERT_EQ(text.calls.size(), 1u);
  EXPECT_EQ(text.calls[0].text, "Tarvelo");
  EXPECT_EQ(text.calls[0].face, "Times New Roman");
  EXPECT_EQ(text.calls[0].height, 112);  // 14 * 256 / 32 at 640 x 480
  // The random colour goes in as an OS colour, red and blue exchanged on the way.
  const std::uint32_t pixel = std::uint32_t(b << 16 | g << 8 | r);
  EXPECT_EQ(text.calls[0].pixel, pixel);
  // Top-left corner at (q / 2, q / 128) = (128, 2); the word is 7 cells of 56 x 112.
  const std::uint32_t* image = ctx.workBuffer[0];
  ASSERT_NE(image, nullptr);
  const std::string word = "Tarvelo";
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 640; ++x) {
      const int gx = x - 128, gy = y - 2;
      const bool ink = gx >= 0 && gx < 392 && gy >= 0 && gy < 112 &&
                       FixedTextRenderer::Ink(word[std::size_t(gx / 56)], gx % 56, gy, 56, 112);
      ASSERT_EQ(image[y * kPitch + x], ink ? pixel : 0u) << x << "," << y;
    }
  Run(&Text_Key);
  EXPECT_EQ(text.calls.size(), 1u);  // kept, not rendered again
}

// Each frame draws the angle, then y, then x, and stamps the word with the phase colour.
TEST_F(TextEntryTest, EachFrameStampsWithTheNextAngleRowAndColumn) {
  struct Case {
    EntryFn entry;
    StampRule rule;
    bool halve;
  };
  for (const Case c :
       {Case{&Text_Key, StampRule::kReplace, false}, Case{&Text_Add, StampRule::kAdd, true},
        Case{&Text_Max, StampRule::kMaximum, false}}) {
    Prepare(640, 480);
    Paint(0x403020);
    SeedRandom(31337);
    ctx.soundLevel = 140.0f;
    ctx.frameCount = 5000;
    Run(c.entry);  // renders the word and stamps once
    std::vector<std::uint32_t> want = Snapshot();
    const std::uint32_t* image = ctx.workBuffer[0];
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t state = Rng().state;
      const std::uint32_t phase = std::uint32_t(ctx.frameCount);
      std::uint32_t colour = TextColour(phase);
      if (c.halve) colour = (colour >> 1) & 0x7F7F7Fu;
      const float angle = RandomFloatRange(-1.0471976f, 1.0471976f);
      const int y = RandomDraw() % 480, x = RandomDraw() % 640;
      Rng().state = state;
      StampText(want.data() + kOriginOffset, kPitch, image, kPitch, ctx.clip,
                ClipRect{0, 0, 640, 120}, x, y, angle, 1.4f, colour, c.rule);
      Run(c.entry);
      ASSERT_EQ(Snapshot(), want) << "frame " << k;
      EXPECT_EQ(std::uint32_t(ctx.frameCount), phase + 140u);
    }
  }
}

TEST_F(TextEntryTest, BeatsStampWhiteOrHalfWhite) {
  struct Case {
    EntryFn entry;
    std::uint32_t colour;
  };
  for (const Case c :
       {Case{&Text_Key, 0xFFFFFF}, Case{&Text_Add, 0x7F7F7F}, Case{&Text_Max, 0xFFFFFF}}) {
    Prepare(640, 480);
    SeedRandom(77);
    ctx.soundLevel = 100.0f;  // the word at its rendered size
    ctx.beat = 1;
    Run(c.entry);
    long stamped = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t p = frame.at(x, y);
        if (p == 0) continue;
        ASSERT_EQ(p, c.colour);
        ++stamped;
      }
    EXPECT_GT(stamped, 100);
    EXPECT_TRUE(OnlyPictureWritten());
  }
}

TEST_F(TextEntryTest, SilenceStampsNothingButStillDraws) {
  SeedRandom(8);
  Run(&Text_Max);  // colour (3 draws), angle, y, x
  Run(&Text_Max);  // angle, y, x
  SeedRandom(8);
  for (int i = 0; i < 9; ++i) RandomDraw();
  const std::uint32_t expected = Rng().state;
  SeedRandom(8);
  Prepare(640, 480);
  Run(&Text_Max);
  Run(&Text_Max);
  EXPECT_EQ(Rng().state, expected);
  EXPECT_EQ(Lit(), 0);
  EXPECT_EQ(ctx.frameCount, 0);
}

TEST_F(TextEntryTest, WithoutARendererNothingIsStamped) {
  SetTextRenderer(nullptr);
  ctx.soundLevel = 255.0f;
  for (int k = 0; k < 3; ++k) Run(&Text_Add);
  EXPECT_EQ(Lit(), 0);
}

// The channels are 128 + COS >> 8, which is 256 where the cosine is 32768: capped at 255 so
// nothing spills into the next channel.
TEST_F(TextEntryTest, ColourChannelsAreCappedAt255) {
  // Phases 30359, 20117 and 14144 put red, green and blue on table index 0 (cosine 32768).
  EXPECT_EQ(TextColour(30359) >> 16, 0xFFu);
  EXPECT_EQ((TextColour(20117) >> 8) & 255, 0xFFu);
  EXPECT_EQ(TextColour(14144) & 255, 0xFFu);
  // Green at its cap leaves red as its own cosine says.
  EXPECT_EQ(TextColour(20117) >> 16,
            std::uint32_t((gTables.cosine[(17u * 20117 / 64 + 128) & 8191] >> 8) + 128));
  for (std::uint32_t f = 0; f < 400000; f += 7) {
    const std::uint32_t c = TextColour(f);
    ASSERT_LE(c, 0xFFFFFFu) << f;
    const std::uint32_t b =
        std::uint32_t(std::min((gTables.cosine[(22u * f / 64 + 3330) & 8191] >> 8) + 128, 255));
    ASSERT_EQ(c & 255, b) << f;
  }
}

// The phase and its products wrap as unsigned 32-bit values.
TEST_F(TextEntryTest, ColourPhaseWrapsAsUnsigned) {
  // 17, 19 and 22 times 2^31 wrap to 2^31, 2^31 and 0: the same indices as phase 0.
  EXPECT_EQ(TextColour(0x80000000u), TextColour(0));
  ctx.frameCount = std::int32_t(0xFFFFFFF0u);
  ctx.soundLevel = 255.0f;
  Run(&Text_Add);
  EXPECT_EQ(std::uint32_t(ctx.frameCount), 0xEFu);
  ctx.frameCount = 0x7FFFFFF0;
  Run(&Text_Add);
  EXPECT_EQ(std::uint32_t(ctx.frameCount), 0x800000EFu);
}

}  // namespace
}  // namespace tarvelo::animations
