#include "common/text_freetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "draw/primitives.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo {
namespace {

struct Ink {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // inclusive bounds
  long pixels = 0;
};
Ink InkOf(const TextImage& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.pixels[std::size_t(y) * image.width + x] != 0) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.pixels;
      }
  return ink;
}

class FreeTypeTextTest : public ::testing::Test {
 protected:
  FreeTypeTextRenderer renderer;
};

TEST_F(FreeTypeTextTest, FaceNamesResolveToBoldInstalledFaces) {
  FreeTypeTextRenderer::Resolved serif, plain;
  ASSERT_TRUE(renderer.Resolve("Times New Roman", &serif));
  EXPECT_EQ(serif.family, "Liberation Serif");  // metric-compatible with the Windows face
  EXPECT_NE(serif.style.find("Bold"), std::string::npos) << serif.style;
  EXPECT_FALSE(serif.synthetic);
  ASSERT_TRUE(renderer.Resolve(nullptr, &plain));
  EXPECT_NE(plain.family.find("Sans"), std::string::npos) << plain.family;
  EXPECT_NE(plain.style.find("Bold"), std::string::npos) << plain.style;
  FreeTypeTextRenderer::Resolved empty;
  ASSERT_TRUE(renderer.Resolve("", &empty));
  EXPECT_EQ(empty.file, plain.file);
}

TEST_F(FreeTypeTextTest, RendersTheGivenHeightInTheColourCentredInItsBox) {
  struct Case {
    const char* face;
    int height;
  };
  for (const Case c : {Case{"Times New Roman", 40}, Case{nullptr, 24}, Case{nullptr, 11}}) {
    TextImage image;
    ASSERT_TRUE(renderer.Render("Tarvelo", 0x3080F0, c.height, c.face, &image)) << c.height;
    EXPECT_EQ(image.height, c.height);
    ASSERT_EQ(image.pixels.size(), std::size_t(image.width) * image.height);
    // Seven letters of a bold face: wider than tall, not absurdly so.
    EXPECT_GT(image.width, 2 * c.height);
    EXPECT_LT(image.width, 6 * c.height);
    const Ink ink = InkOf(image);
    ASSERT_GT(ink.pixels, 0);
    // The ink fills most of the box and sits in its middle.
    EXPECT_LE(std::abs(ink.left - (image.width - 1 - ink.right)), 2 + c.height / 8) << c.height;
    EXPECT_GT(ink.bottom - ink.top, c.height / 2);
    // Every pixel is the colour scaled by coverage, and the fully covered ones are the colour.
    long full = 0;
    for (const std::uint32_t p : image.pixels) {
      if (p == 0) continue;
      ASSERT_EQ(p & 0xFF000000u, 0u);
      const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
      ASSERT_LE(r, 0x30);
      ASSERT_LE(g, 0x80);
      ASSERT_LE(b, 0xF0);
      ASSERT_NEAR(r * 0xF0, b * 0x30, 0xF0 + 0x30);  // same coverage in every channel
      full += p == 0x3080F0u;
    }
    EXPECT_GT(full, 0) << c.height;
  }
}

TEST_F(FreeTypeTextTest, WidthFollowsTheTextAndTheHeight) {
  TextImage one, two, big;
  ASSERT_TRUE(renderer.Render("W", 0xFFFFFF, 30, "Times New Roman", &one));
  ASSERT_TRUE(renderer.Render("WW", 0xFFFFFF, 30, "Times New Roman", &two));
  ASSERT_TRUE(renderer.Render("W", 0xFFFFFF, 60, "Times New Roman", &big));
  EXPECT_NEAR(two.width, 2 * one.width, 1);
  EXPECT_NEAR(big.width, 2 * one.width, 2);
  // Bold glyphs: a thick vertical stem in an "l" at 40 pixels is several pixels wide.
  TextImage l;
  ASSERT_TRUE(renderer.Render("l", 0xFFFFFF, 40, nullptr, &l));
  int widest = 0;
  for (int y = 0; y < l.height; ++y) {
    int run = 0;
    for (int x = 0; x < l.width; ++x) run += l.pixels[std::size_t(y) * l.width + x] == 0xFFFFFFu;
    widest = std::max(widest, run);
  }
  EXPECT_GE(widest, 4);
}

TEST_F(FreeTypeTextTest, FailsWithoutTextOrHeight) {
  TextImage image;
  EXPECT_FALSE(renderer.Render("", 0xFFFFFF, 20, nullptr, &image));
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_FALSE(renderer.Render("x", 0xFFFFFF, 0, nullptr, &image));
  EXPECT_FALSE(renderer.Render(nullptr, 0xFFFFFF, 20, nullptr, &image));
  EXPECT_EQ(image.width, 0);
}

TEST_F(FreeTypeTextTest, DrawFontTextPutsRedAndBlueExchangedTextAtItsTopLeftCorner) {
  SetTextRenderer(&renderer);
  FrameBuffer frame;
  frame.Clear();
  const ClipRect clip{0, 0, 640, 480};
  // An OS colour value with red in the low byte: pure red on screen arrives as blue.
  ASSERT_EQ(DrawFontText(frame.origin(), clip, kPitch, "Tarvelo", 0x0000FF, 100, 50, 32,
                         "Times New Roman"),
            1);
  SetTextRenderer(nullptr);
  TextImage image;
  ASSERT_TRUE(renderer.Render("Tarvelo", 0xFF0000, 32, "Times New Roman", &image));
  long lit = 0;
  for (int y = -kGuard; y < kRawRows - kGuard; ++y)
    for (int x = -kGuard; x < kPitch - kGuard; ++x) {
      const std::uint32_t p = frame.at(x, y);
      if (p == 0) continue;
      ++lit;
      ASSERT_EQ(p & 0x00FFFFu, 0u) << x << "," << y;  // red only
      ASSERT_GE(x, 100);
      ASSERT_LT(x, 100 + image.width);
      ASSERT_GE(y, 50);
      ASSERT_LT(y, 50 + image.height);
      // Matches the renderer's own image, placed with its top-left corner at (100, 50).
      ASSERT_EQ(p, image.pixels[std::size_t(y - 50) * image.width + (x - 100)]);
    }
  EXPECT_EQ(
      lit, InkOf(image).pixels - [&] {
        // An odd width or height loses its last column or row in the blit.
        long lost = 0;
        for (int y = 0; y < image.height; ++y)
          for (int x = 0; x < image.width; ++x)
            if ((x >= (image.width & ~1) || y >= (image.height & ~1)) &&
                image.pixels[std::size_t(y) * image.width + x] != 0)
              ++lost;
        return lost;
      }());
}

// The renderer keeps faces sized and glyphs rendered between calls; whatever the order of
// faces and heights, each string comes out as a renderer that has drawn nothing before
// makes it.
TEST_F(FreeTypeTextTest, KeptFacesAndGlyphsGiveTheSameImagesAsAFreshRenderer) {
  struct Case {
    const char* text;
    int height;
    const char* face;
    std::uint32_t pixel;
  };
  const Case cases[] = {{"Tarvelo", 112, "Times New Roman", 0xC08040},
                        {"0", 14, nullptr, 0x00FF00},
                        {"Tarvelo", 40, "Times New Roman", 0xFFFFFF},
                        {"1", 14, nullptr, 0x00FF00},
                        {"0", 14, nullptr, 0x00FF00},
                        {"Tarvelo", 112, "Times New Roman", 0x102030},
                        {"10", 22, nullptr, 0x00FF00}};
  for (const Case& c : cases) {
    TextImage kept, fresh;
    ASSERT_TRUE(renderer.Render(c.text, c.pixel, c.height, c.face, &kept));
    FreeTypeTextRenderer first;
    ASSERT_TRUE(first.Render(c.text, c.pixel, c.height, c.face, &fresh));
    EXPECT_EQ(kept.width, fresh.width) << c.text << " " << c.height;
    EXPECT_EQ(kept.height, fresh.height);
    EXPECT_EQ(kept.pixels, fresh.pixels) << c.text << " " << c.height;
    EXPECT_GT(InkOf(kept).pixels, 0);
  }
}

}  // namespace
}  // namespace tarvelo
