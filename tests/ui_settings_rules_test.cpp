/*
 * Checks the rules that make settings usable after they were read from a file that can hold any
 * number. SanitizeSettings corrects sizes, frame rate and catalogue indices in place and reports
 * whether it changed something, while ValidAnimationIndex and ValidEffectIndex apply the index
 * rule to a single number. The window position is left to PlaceOnScreen, because judging it takes
 * the work areas of the screens.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "pipeline/catalogue.h"
#include "ui/portable/settings_rules.h"

namespace tarvelo {
namespace {

// Written as a difference because 2147483648 does not fit a 32-bit int, and the minus sign would
// be applied only after that literal was read.
constexpr std::int32_t kMin32 = -2147483647 - 1;
constexpr std::int32_t kMax32 = 2147483647;

TEST(SettingsRules, ValuesOutsideTheirRangeAreBroughtIntoIt) {
  struct Case {
    const char* what;
    // A pointer to member lets each row name the field it sets, so one loop serves sizes, rates
    // and indices alike.
    std::int32_t Settings::*field;
    std::int32_t value, want;
  };
  // Sizes go to the nearer limit, so a width of 2000 becomes 1024 and a width of 1 becomes 200. A
  // bad index goes to entry 0 and not to the nearest one: animation 110 gives 0, not 109.
  const Case cases[] = {
      {"picture 1 wide", &Settings::Window_Screen_width, 1, 200},
      {"negative width", &Settings::Window_Screen_width, -640, 200},
      {"most negative width", &Settings::Window_Screen_width, kMin32, 200},
      {"too wide", &Settings::Window_Screen_width, 2000, 1024},
      {"height whose + 50 overflows", &Settings::Window_Screen_height, kMax32 - 10, 768},
      {"height 1", &Settings::Window_Screen_height, 1, 150},
      {"smallest picture kept", &Settings::Window_Screen_width, 200, 200},
      {"full screen 1280 wide", &Settings::Full_Screen_width, 1280, 1024},
      {"full screen 1024 high", &Settings::Full_Screen_height, 1024, 768},
      {"full screen below the menu", &Settings::Full_Screen_width, 100, 320},
      {"full screen negative", &Settings::Full_Screen_height, -1, 240},
      {"a menu mode kept", &Settings::Full_Screen_width, 800, 800},
      {"negative frame rate", &Settings::Frame_Rate, -5, 0},
      {"most negative frame rate", &Settings::Frame_Rate, kMin32, 0},
      {"cap the menu lacks kept", &Settings::Frame_Rate, 20, 20},
      {"animation past the end", &Settings::Animation_Id, 110, 0},
      {"animation far out", &Settings::Animation_Id, kMax32, 0},
      {"animation negative", &Settings::Animation_Id, -7, 0},
      {"last animation kept", &Settings::Animation_Id, 109, 109},
      {"effect past the end", &Settings::Effect_Id, 43, 0},
      {"effect negative", &Settings::Effect_Id, kMin32, 0},
      {"last effect kept", &Settings::Effect_Id, 42, 42},
      {"position far off is left to PlaceOnScreen", &Settings::Screen_x, kMax32, kMax32},
      {"a switch value other than 0 or 1 kept", &Settings::Show_Help, 7, 7},
  };
  for (const Case& c : cases) {
    Settings s;
    s.*c.field = c.value;
    const bool changed = SanitizeSettings(s);
    EXPECT_EQ(s.*c.field, c.want) << c.what;
    // The return value must be true exactly when the field had to move.
    EXPECT_EQ(changed, c.want != c.value) << c.what;
    // Nothing else moves.
    Settings expected;
    // Defaults with only the tested field set, so comparing over the key table catches a
    // correction that spills into another field.
    expected.*c.field = c.want;
    for (const SettingsKey& k : kSettingsKeys) EXPECT_EQ(s.*k.field, expected.*k.field) << c.what;
  }
  Settings defaults;
  EXPECT_FALSE(SanitizeSettings(defaults)) << "the defaults are all usable";
}

TEST(SettingsRules, ValidIndices) {
  EXPECT_EQ(ValidAnimationIndex(0), 0);
  EXPECT_EQ(ValidAnimationIndex(kAnimationCount - 1), kAnimationCount - 1);
  EXPECT_EQ(ValidAnimationIndex(kAnimationCount), 0);
  EXPECT_EQ(ValidAnimationIndex(-1), 0);
  EXPECT_EQ(ValidEffectIndex(kEffectCount - 1), kEffectCount - 1);
  EXPECT_EQ(ValidEffectIndex(kEffectCount), 0);
  EXPECT_EQ(ValidEffectIndex(kMin32), 0);
}

TEST(SettingsRules, WindowIsBroughtBackOntoTheNearestWorkArea) {
  // Two monitors side by side; the right one's work area leaves out a task bar.
  const ScreenRect screens[] = {{0, 0, 1280, 1000}, {1280, 0, 3200, 1040}};
  struct Case {
    const char* what;
    std::int32_t x, y, w, h;
    bool moves;
    std::int32_t wantX, wantY;
  };
  // A window may hang off the screen as long as 50 pixels of width and 5 rows of its title strip
  // stay on a work area: at x = -640 a width of 690 leaves 50, at -641 only 49. One that must move
  // goes to the nearest place where it fits whole, so far right gives 3200 - 690 = 2510 and far
  // below gives 1000 - 530 = 470. If it is too large to fit, the top-left corner wins.
  const Case cases[] = {
      {"default place stays", 50, 50, 690, 530, false, 0, 0},
      {"partly off the top-left stays", -30, -20, 690, 530, false, 0, 0},
      {"title strip 5 rows on screen stays", 100, -20, 690, 530, false, 0, 0},
      {"title strip 4 rows on screen moves down", 100, -21, 690, 530, true, 100, 0},
      {"50 pixels of title left stays", -640, 10, 690, 530, false, 0, 0},
      {"49 pixels of title left moves", -641, 10, 690, 530, true, 0, 10},
      {"on the second monitor stays", 2000, 500, 690, 530, false, 0, 0},
      {"far right goes to the right monitor's edge", 9000, 100, 690, 530, true, 2510, 100},
      {"far below the left monitor", 100, 3000, 690, 530, true, 100, 470},
      {"far above", 300, -4000, 690, 530, true, 300, 0},
      {"near 2^31", kMax32 - 700, kMax32 - 600, 690, 530, true, 2510, 510},
      // A far corner past 2^31 does not shrink the window: it lands whole.
      {"far corner past 2^31", kMax32 - 47, kMin32 + 48, 690, 818, true, 2510, 0},
      {"most negative corner", kMin32, kMin32, 690, 530, true, 0, 0},
      {"only the body on screen, not the title", 400, -500, 690, 530, true, 400, 0},
      {"larger than the work area starts at its corner", 5000, 0, 2500, 1200, true, 1280, 0},
  };
  for (const Case& c : cases) {
    // No row expects -1, so it shows whether the outputs were written.
    std::int32_t x = -1, y = -1;
    EXPECT_EQ(PlaceOnScreen(c.x, c.y, c.w, c.h, screens, 2, &x, &y), c.moves) << c.what;
    if (c.moves) {
      EXPECT_EQ(x, c.wantX) << c.what;
      EXPECT_EQ(y, c.wantY) << c.what;
    } else {
      EXPECT_EQ(x, -1) << c.what << ": not written when the window stays";
    }
  }
  // This position lies off both listed screens, so the result false comes from the count of 0 and
  // not from the array.
  std::int32_t x = 1, y = 2;
  EXPECT_FALSE(PlaceOnScreen(kMax32 - 10, 0, 10, 10, screens, 0, &x, &y))
      << "no screens known: the window stays";
}

}  // namespace
}  // namespace tarvelo
