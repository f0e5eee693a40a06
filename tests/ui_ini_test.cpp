#include <gtest/gtest.h>

#include <string>

#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"

namespace tarvelo {
namespace {

constexpr const char* kSection = "Tarvelo Visualizer";

TEST(Ini, NoFileWritesAllKeysInOrder) {
  IniDocument doc;
  WriteSettings(doc, kSection, Settings{});
  EXPECT_EQ(doc.Text(),
            "[Tarvelo Visualizer]\r\nScreen_x=50\r\nScreen_y=50\r\nWindow_Screen_width=640\r\n"
            "Window_Screen_height=480\r\nFull_Screen_width=640\r\nFull_Screen_height=480\r\n"
            "Frame_Rate=0\r\nShow_Res=1\r\nShow_Fps=1\r\nShow_Animation=1\r\nShow_Effect=1\r\n"
            "Show_Help=1\r\nAnimation_Id=0\r\nEffect_Id=0\r\n");
}

TEST(Ini, ReadsHandEditedValuesAndKeepsDefaultsForBadOnes) {
  const IniDocument doc(
      "; my notes\n[other]\nFrame_Rate=99\n[tarvelo visualizer]\n"
      "  frame_rate = 20 \nScreen_x=-30\nScreen_y=12abc\nShow_Help=yes\n"
      "Window_Screen_width=2000\nEffect_Id=\n");
  Settings s;
  ReadSettings(doc, kSection, s);
  EXPECT_EQ(s.Frame_Rate, 20);
  EXPECT_EQ(s.Screen_x, -30);
  EXPECT_EQ(s.Screen_y, 12);
  EXPECT_EQ(s.Show_Help, 1) << "not a number keeps the default";
  EXPECT_EQ(s.Window_Screen_width, 2000) << "no range checks when reading";
  EXPECT_EQ(s.Effect_Id, 0);
  EXPECT_EQ(s.Animation_Id, 0);
}

TEST(Ini, WritingKeepsUnknownSectionsKeysAndComments) {
  const std::string before =
      "; kept comment\r\n[Other]\r\nA=1\r\n\r\n[Tarvelo Visualizer]\r\nScreen_x=1\r\n"
      "Mine=keep\r\n; inside\r\n\r\n[Last]\r\nB=2\r\n";
  IniDocument doc(before);
  Settings s;
  s.Screen_x = -7;
  WriteSettings(doc, kSection, s);
  const std::string text = doc.Text();
  EXPECT_EQ(text.find("; kept comment\r\n[Other]\r\nA=1\r\n\r\n[Tarvelo Visualizer]\r\n"
                      "Screen_x=-7\r\nMine=keep\r\n; inside\r\nScreen_y=50\r\n"),
            0u)
      << text;
  EXPECT_NE(text.find("Effect_Id=0\r\n\r\n[Last]\r\nB=2\r\n"), std::string::npos) << text;
  // Reading it back gives the same settings.
  Settings back;
  back.Screen_x = 0;
  ReadSettings(IniDocument(text), kSection, back);
  EXPECT_EQ(back.Screen_x, -7);
  EXPECT_EQ(back.Effect_Id, 0);
}

TEST(Ini, ParseProfileInt) {
  struct Case {
    const char* text;
    bool ok;
    int want;
  };
  const Case cases[] = {{"42", true, 42},
                        {" -5", true, -5},
                        {"+8x", true, 8},
                        {"", false, 0},
                        {"-", false, 0},
                        {"x1", false, 0},
                        {"2147483647", true, 2147483647},
                        {"-2147483648", true, -2147483647 - 1}};
  for (const Case& c : cases) {
    std::int32_t v = 1234;
    EXPECT_EQ(ParseProfileInt(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

TEST(SettingsPath, BesideLibraryAndUserFallback) {
  EXPECT_EQ(SettingsPathBeside("C:\\Program Files\\Player\\Plugins\\vis_tarvelo.dll"),
            "C:\\Program Files\\Player\\Plugins\\korvan.ini");
  EXPECT_EQ(SettingsPathBeside("vis_tarvelo.dll"), "korvan.ini");
  EXPECT_EQ(UserSettingsPath("C:\\Users\\a\\AppData\\Roaming"),
            "C:\\Users\\a\\AppData\\Roaming\\Tarvelo\\korvan.ini");
  EXPECT_EQ(UserSettingsPath("C:\\x\\"), "C:\\x\\Tarvelo\\korvan.ini");
  EXPECT_EQ(UserSettingsPath(""), "");
  EXPECT_EQ(FolderOf("C:\\x\\Tarvelo\\korvan.ini"), "C:\\x\\Tarvelo");

  const std::string beside = "D:\\p\\korvan.ini", user = "C:\\u\\Tarvelo\\korvan.ini";
  EXPECT_EQ(&ChooseLoadPath(beside, user, false), &beside);
  EXPECT_EQ(&ChooseLoadPath(beside, user, true), &user);
  const std::string none;
  EXPECT_EQ(&ChooseLoadPath(beside, none, true), &beside);

  SaveOrder fromBeside = ChooseSavePaths(beside, beside, user);
  ASSERT_EQ(fromBeside.count, 2);
  EXPECT_EQ(*fromBeside.paths[0], beside);
  EXPECT_EQ(*fromBeside.paths[1], user);
  SaveOrder fromUser = ChooseSavePaths(user, beside, user);
  ASSERT_EQ(fromUser.count, 1);
  EXPECT_EQ(*fromUser.paths[0], user);
  EXPECT_EQ(ChooseSavePaths(beside, beside, none).count, 1);
}

}  // namespace
}  // namespace tarvelo
