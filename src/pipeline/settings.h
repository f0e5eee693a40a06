#pragma once
#include <cstdint>

namespace tarvelo {

// The fourteen integers that persist from one run to the next. Defaults are the values at
// load; a second run in the same process starts from what the first one left.
struct Settings {
  std::int32_t Screen_x = 50;
  std::int32_t Screen_y = 50;
  std::int32_t Window_Screen_width = 640;
  std::int32_t Window_Screen_height = 480;
  std::int32_t Full_Screen_width = 640;
  std::int32_t Full_Screen_height = 480;
  std::int32_t Frame_Rate = 0;
  std::int32_t Show_Res = 1;
  std::int32_t Show_Fps = 1;
  std::int32_t Show_Animation = 1;
  std::int32_t Show_Effect = 1;
  std::int32_t Show_Help = 1;
  std::int32_t Animation_Id = 0;
  std::int32_t Effect_Id = 0;
};

struct SettingsKey {
  const char* name;
  std::int32_t Settings::*field;
};

// Keys in file order.
inline constexpr int kSettingsKeyCount = 14;
inline constexpr SettingsKey kSettingsKeys[kSettingsKeyCount] = {
    {"Screen_x", &Settings::Screen_x},
    {"Screen_y", &Settings::Screen_y},
    {"Window_Screen_width", &Settings::Window_Screen_width},
    {"Window_Screen_height", &Settings::Window_Screen_height},
    {"Full_Screen_width", &Settings::Full_Screen_width},
    {"Full_Screen_height", &Settings::Full_Screen_height},
    {"Frame_Rate", &Settings::Frame_Rate},
    {"Show_Res", &Settings::Show_Res},
    {"Show_Fps", &Settings::Show_Fps},
    {"Show_Animation", &Settings::Show_Animation},
    {"Show_Effect", &Settings::Show_Effect},
    {"Show_Help", &Settings::Show_Help},
    {"Animation_Id", &Settings::Animation_Id},
    {"Effect_Id", &Settings::Effect_Id},
};

}  // namespace tarvelo
