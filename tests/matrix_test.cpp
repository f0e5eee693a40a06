#include "animations/matrix.h"

#include <gtest/gtest.h>

#include <vector>

#include "animations/animations.h"
#include "entry_frame.h"
#include "fixed_text_renderer.h"
#include "pipeline/clock.h"

namespace tarvelo::animations {
namespace {

using tarvelo::testing::FixedTextRenderer;

constexpr std::uint32_t kSeed = 777;
constexpr std::uint32_t kPicture = 0x202020;

class MatrixTest : public tarvelo::testing::EntryFrame {
 protected:
  void SetUp() override {
    EntryFrame::SetUp();
    MatrixRain() = MatrixState{};
    SetClock(&clock);
    SetTextRenderer(&text);
  }
  void TearDown() override {
    SetTextRenderer(nullptr);
    SetClock(nullptr);
    EntryFrame::TearDown();
  }

  // The n-th draw (1-based) after seeding with `seed`.
  static int Draw(std::uint32_t seed, int n) {
    const std::uint32_t saved = Rng().state;
    SeedRandom(seed);
    int v = 0;
    for (int i = 0; i < n; ++i) v = RandomDraw();
    Rng().state = saved;
    return v;
  }
  // Fills the picture with one grey, so keyed-out pixels can be told from drawn black.
  void PaintPicture() {
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) frame.at(x, y) = kPicture;
  }
  int Column(int c) const { return MatrixRain().rain[0][c]; }

  SimulatedClock clock{0, 20000, kSeed};  // 50 frames a second
  FixedTextRenderer text;
};

TEST_F(MatrixTest, BlitKeyedCopiesAllButTheKey) {
  // A 4 x 3 source inside a larger sheet; the key is a colour, not only black.
  const std::uint32_t key = 0x123456;
  std::vector<std::uint32_t> sheet(10 * 6, 0xDEAD);
  const std::uint32_t cells[3][4] = {{1, key, 3, 4}, {key, 0, key, 7}, {8, 9, key, key}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) sheet[std::size_t((2 + y) * 10 + 5 + x)] = cells[y][x];
  std::vector<std::uint32_t> dest(20 * 10, 0xABCDEF);
  BlitKeyed(dest.data(), sheet.data(), 7, 4, ClipRect{5, 2, 9, 5}, 20, 10, key);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 7 && x < 11 && y >= 4 && y < 7;
      const std::uint32_t src = inside ? cells[y - 4][x - 7] : key;
      EXPECT_EQ(dest[std::size_t(y * 20 + x)], src == key ? 0xABCDEFu : src) << x << "," << y;
    }
}

TEST_F(MatrixTest, FirstFrameRendersASheetOfRandomGreenDigits) {
  Run(&Matrix);
  // 1200 one-digit strings in the default face, 14 pixels high at 640 x 480, green.
  ASSERT_EQ(text.calls.size(), 1200u);
  const std::uint32_t* sheet = ctx.workBuffer[0];
  ASSERT_NE(sheet, nullptr);
  for (int i = 0; i < 1200; ++i) {
    const FixedTextRenderer::Call& call = text.calls[std::size_t(i)];
    const char digit = char('0' + Draw(kSeed, i + 1) % 2);
    ASSERT_EQ(call.text, std::string(1, digit)) << i;
    ASSERT_EQ(call.height, 14);
    ASSERT_EQ(call.face, "(default)");
    ASSERT_EQ(call.pixel, 0x00FF00u);
    // The digit's top-left corner is its cell's: 16 x 16 cells, glyphs 7 x 14 (the odd
    // width's last column is dropped by the blit).
    const int x0 = (i % 40) * 16, y0 = (i / 40) * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool ink = x < 6 && y < 14 && FixedTextRenderer::Ink(digit, x, y, 7, 14);
        ASSERT_EQ(sheet[(y0 + y) * kPitch + x0 + x], ink ? 0x00FF00u : 0u) << i;
      }
  }
  // Silence starts no digits, so nothing reaches the picture.
  EXPECT_EQ(Lit(), 0);
  // The sheet is kept, not rebuilt, on the next frames.
  Run(&Matrix);
  EXPECT_EQ(text.calls.size(), 1200u);
  EXPECT_EQ(ctx.workBuffer[0], sheet);
}

TEST_F(MatrixTest, LoudColumnsStartDigitsThatFallOneRowAFrame) {
  // Column 5 reads bin 20, column 7 bin 24, column 8 bin 26: only values above 30 count.
  spectrum[20] = 200;
  spectrum[24] = 30;
  spectrum[26] = 31;
  Run(&Matrix);
  // After the sheet's 1200 draws, columns 5 and 8 take the next two.
  EXPECT_EQ(Column(5), Draw(kSeed, 1201) % 1200);
  EXPECT_EQ(Column(8), Draw(kSeed, 1202) % 1200);
  EXPECT_EQ(Column(7), 0);
  const std::int16_t first = MatrixRain().rain[0][5];
  ASSERT_NE(first, 0);
  spectrum[20] = spectrum[24] = spectrum[26] = 0;
  for (int frameNo = 2; frameNo <= 31; ++frameNo) {
    clock.Advance();
    Run(&Matrix);
    for (int r = 0; r < kMatrixRows; ++r)
      for (int c = 0; c < kMatrixColumns; ++c) {
        const std::int16_t want = (c == 5 && r == frameNo - 1) ? first : 0;
        if (c != 8) {
          ASSERT_EQ(MatrixRain().rain[r][c], want) << frameNo << " " << r << "," << c;
        }
      }
  }
  // Frame 30 put the digit on the bottom row; the 31st shift dropped it.
  for (int r = 0; r < kMatrixRows; ++r) EXPECT_EQ(MatrixRain().rain[r][5], 0);
}

TEST_F(MatrixTest, WithinOneSecondEveryFrameRepeatsTheSameDraws) {
  Run(&Matrix);  // the sheet takes the first 1200 draws of this frame
  spectrum[20] = 200;
  std::vector<int> tops;
  for (int k = 0; k < 49; ++k) {  // frames 2..50 all lie in the first second
    clock.Advance();
    Run(&Matrix);
    tops.push_back(Column(5));
  }
  const int expected = Draw(kSeed, 1) % 1200;
  for (int v : tops) EXPECT_EQ(v, expected);
  // A constantly loud column shows a solid stream of that one cell.
  for (int r = 0; r < kMatrixRows; ++r) EXPECT_EQ(MatrixRain().rain[r][5], expected) << r;
  // The next second reseeds with the next calendar second.
  clock.Advance();
  Run(&Matrix);
  EXPECT_EQ(Column(5), Draw(kSeed + 1, 1) % 1200);
}

TEST_F(MatrixTest, DigitsAreCopiedFromTheirSheetCellsOverThePicture) {
  PaintPicture();
  spectrum[20] = 200;  // column 5
  spectrum[88] = 200;  // column 39
  Run(&Matrix);
  const std::uint32_t* sheet = ctx.workBuffer[0];
  const struct {
    int column, x;  // x = trunc(column * 640 * 0.025)
  } drawn[] = {{5, 80}, {39, 624}};
  std::vector<bool> covered(std::size_t(640 * 480), false);
  long ink = 0;
  for (const auto& d : drawn) {
    const int v = Column(d.column), sx = 16 * (v % 40), sy = 16 * (v / 40);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t src = sheet[(sy + y) * kPitch + sx + x];
        ASSERT_EQ(frame.at(d.x + x, y), src != 0 ? src : kPicture) << d.column;
        covered[std::size_t(y * 640 + d.x + x)] = true;
        ink += src != 0;
      }
  }
  EXPECT_GT(ink, 10);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (!covered[std::size_t(y * 640 + x)]) {
        ASSERT_EQ(frame.at(x, y), kPicture) << x << "," << y;
      }
  EXPECT_TRUE(OnlyPictureWritten());
}

TEST_F(MatrixTest, CellsFollowThePictureSize) {
  struct Size {
    int w, h, font;
  };
  // Font height ((W + H) * 256 / 1120) / 18; cells W / 40 by H / 30.
  for (const Size s : {Size{1024, 768, 22}, Size{200, 150, 4}, Size{641, 479, 14}}) {
    MatrixRain() = MatrixState{};
    text.calls.clear();
    Prepare(s.w, s.h);
    PaintPicture();
    std::fill(spectrum.begin(), spectrum.end(), 255);
    for (int k = 0; k < 40; ++k) {
      Run(&Matrix);
      clock.Advance();
    }
    ASSERT_EQ(text.calls.size(), 1200u);
    EXPECT_EQ(text.calls[0].height, s.font);
    // The full rain covers every column and row of cells; nothing is drawn outside.
    EXPECT_TRUE(OnlyPictureWritten()) << s.w;
    long green = 0;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) green += frame.at(x, y) == 0x00FF00u;
    // Every cell shows a digit (the smallest glyphs have two ink pixels).
    EXPECT_GE(green, 1200 * 2) << s.w;
  }
}

TEST_F(MatrixTest, WithoutASheetTheRainFallsButNothingIsDrawn) {
  ctx.borrowBuffer = [](std::int32_t*) -> std::uint32_t* { return nullptr; };
  PaintPicture();
  std::fill(spectrum.begin(), spectrum.end(), 255);
  Run(&Matrix);
  Run(&Matrix);
  EXPECT_TRUE(text.calls.empty());
  EXPECT_NE(MatrixRain().rain[1][0], 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(frame.at(x, y), kPicture);
}

}  // namespace
}  // namespace tarvelo::animations
