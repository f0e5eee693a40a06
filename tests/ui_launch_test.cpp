/*
 * Checks the text used to start the screen saver maker and to fill the About box, and the
 * conversion of 32-bit pixels to the format of a drawing surface. ChooseSurfaceFormat picks a
 * format from the bit depth and the green mask, and ConvertPicture then writes rows in that
 * format, with ToRgb555 and ToRgb565 giving the packed 16-bit values.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/portable/launch.h"
#include "ui/portable/pixel_convert.h"

namespace tarvelo {
namespace {

// Windows splits an unquoted command line at blanks, so a program path holding one needs quotes.
// The path is taken to end at .exe in either letter case, which leaves "/s" outside the quotes;
// without .exe the whole text is quoted. A path without blanks or already in quotes comes back
// unchanged.
TEST(Launch, QuotesUnquotedProgramPathsWithSpaces) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Tarvelo\\TVL ScreenSaver Maker.exe",
       "\"C:\\Program Files\\Tarvelo\\TVL ScreenSaver Maker.exe\""},
      {"C:\\Program Files\\Tool\\maker.exe /s", "\"C:\\Program Files\\Tool\\maker.exe\" /s"},
      {"C:\\Program Files\\Tool\\maker.EXE", "\"C:\\Program Files\\Tool\\maker.EXE\""},
      {"\"C:\\Program Files\\Tool\\maker.exe\" /s", "\"C:\\Program Files\\Tool\\maker.exe\" /s"},
      {"C:\\Tools\\maker.exe", "C:\\Tools\\maker.exe"},
      {"C:\\Tools\\maker.exe /s /t", "C:\\Tools\\maker.exe /s /t"},
      {"TVL ScreenSaver Maker.exe", "\"TVL ScreenSaver Maker.exe\""},
      {"C:\\My Tools\\maker", "\"C:\\My Tools\\maker\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteProgramPath(c.in), c.want) << c.in;
}

TEST(Launch, CommandLineAndAboutText) {
  // The stored command counts only when the flag says there is one; otherwise the fixed program
  // name is used.
  EXPECT_EQ(ScreenSaverCommandLine(false, "ignored"), "TVL ScreenSaver Maker.exe");
  EXPECT_EQ(ScreenSaverCommandLine(true, "C:\\t\\m.exe"), "C:\\t\\m.exe");
  const std::string about = AboutText("https://tarvelo.example/");
  EXPECT_EQ(about.find("Tarvelo Visualizer\nFast and Beautiful Music Visualizer\n"
                       "No 3D accelerator is required.\nOver 5000 Effects are combined.\n"),
            0u);
  EXPECT_NE(about.find("https://tarvelo.example/"), std::string::npos);
}

TEST(PixelConvert, FormatsAndValues) {
  EXPECT_EQ(ChooseSurfaceFormat(32, 0xFF00), SurfaceFormat::kRgb32);
  // Both layouts have 16 bits, so the green mask tells them apart: 0x03E0 has five bits and 0x07E0
  // has six.
  EXPECT_EQ(ChooseSurfaceFormat(16, 0x03E0), SurfaceFormat::kRgb555);
  EXPECT_EQ(ChooseSurfaceFormat(16, 0x07E0), SurfaceFormat::kRgb565);
  EXPECT_EQ(ChooseSurfaceFormat(24, 0xFF00), SurfaceFormat::kNone);
  EXPECT_EQ(ChooseSurfaceFormat(16, 0x00F0), SurfaceFormat::kNone);
  EXPECT_EQ(ToRgb555(0x00FFFFFF), 0x7FFF);
  EXPECT_EQ(ToRgb565(0x00FFFFFF), 0xFFFF);
  // Each channel keeps its top bits: 128 becomes 16 in five bits, and 16 at bits 10, 5 and 0 makes
  // 0x4210. In the next line green has six bits and becomes 32, which gives 0x8410.
  EXPECT_EQ(ToRgb555(0x00808080), 0x4210);
  EXPECT_EQ(ToRgb565(0x00808080), 0x8410);
  EXPECT_EQ(ToRgb565(0x00FF0000), 0xF800);
  EXPECT_EQ(ToRgb555(0x000000FF), 0x001F);
}

TEST(PixelConvert, RowsUseBothPitches) {
  // 3 x 2 picture in a pitch-5 source, into a surface with a 16-byte pitch.
  const std::uint32_t src[10] = {0x00FFFFFF, 0x00808080, 0x00FF0000, 9, 9,
                                 0x0000FF00, 0x000000FF, 0x00000000, 9, 9};
  std::uint16_t s16[2 * 8];
  for (std::uint16_t& v : s16) v = 0xABCD;
  // The source pitch of 5 counts pixels, while the surface pitch of 16 counts bytes, which is
  // eight 16-bit values here and four 32-bit values below.
  ConvertPicture(src, 5, 3, 2, SurfaceFormat::kRgb565, s16, 16);
  const std::uint16_t want565[] = {0xFFFF, 0x8410, 0xF800, 0xABCD, 0x07E0, 0x001F, 0x0000, 0xABCD};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s16[i], want565[i]) << i;
  // The second row starts at value 8. The fourth value of each row lies past the picture's width
  // of 3 and must keep its filler.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s16[8 + i], want565[4 + i]) << i;
  std::uint32_t s32[2 * 4];
  for (std::uint32_t& v : s32) v = 7;
  ConvertPicture(src, 5, 3, 2, SurfaceFormat::kRgb32, s32, 16);
  EXPECT_EQ(s32[2], 0x00FF0000u);
  EXPECT_EQ(s32[3], 7u);
  EXPECT_EQ(s32[4], 0x0000FF00u);
  // kNone writes nothing, so the pixels of the call before are still there.
  ConvertPicture(src, 5, 3, 2, SurfaceFormat::kNone, s32, 16);
  EXPECT_EQ(s32[0], 0x00FFFFFFu);
  std::uint32_t untouched[4] = {5, 5, 5, 5};
  ConvertPicture(src, 5, 3, 1, SurfaceFormat::kNone, untouched, 16);
  EXPECT_EQ(untouched[0], 5u);
}

}  // namespace
}  // namespace tarvelo
