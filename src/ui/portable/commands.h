#pragma once
#include <cstdint>

#include "pipeline/settings.h"

namespace tarvelo {

// Command numbers of the popup menu, the keys and the skin buttons.
enum Command : int {
  kCmdFullScreen = 40001,
  kCmdRes320 = 40002,
  kCmdShowFps = 40003,
  kCmdShowRes = 40004,
  kCmdExit = 40005,
  kCmdAbout = 40006,
  kCmdVisitWeb = 40007,
  kCmdRes640 = 40009,
  kCmdRes800 = 40010,
  kCmdRes1024 = 40011,
  kCmdRes512 = 40012,
  kCmdRateMax = 40015,
  kCmdRate50 = 40016,
  kCmdRate33 = 40017,
  kCmdRate25 = 40018,
  kCmdRate15 = 40019,
  kCmdShowHelp = 40020,
  kCmdShowAnimation = 40021,
  kCmdShowEffect = 40022,
  kCmdScreenSaver = 40023,
  kCmdAnimationBase = 42000,
  kCmdEffectBase = 43000,
};

inline constexpr int kMenuResource = 101;
inline constexpr unsigned kButtonClickedMessage = 2022;  // wParam = button id, lParam = 0
inline constexpr int kLogoButtonId = 0;
inline constexpr int kFullScreenButtonId = 2;
inline constexpr int kCloseButtonId = 3;

// Virtual-key codes the window reacts to (the values are the Windows ones; kept here so the
// decisions need no OS header).
enum VirtualKey : int {
  kVkReturn = 0x0D,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,  // Page Up
  kVkNext = 0x22,   // Page Down
  kVkUp = 0x26,
  kVkDown = 0x28,
  kVkF = 'F',
  kVkH = 'H',
  kVkM = 'M',
  kVkR = 'R',
  kVkF1 = 0x70,
  kVkF5 = 0x74,
  kVkF6 = 0x75,
  kVkF7 = 0x76,
  kVkF8 = 0x77,
};

struct ChoiceRow {
  int command;
  std::int32_t a;  // resolution width or frame-rate cap
  std::int32_t b;  // resolution height (unused for frame rates)
};
inline constexpr int kResolutionChoices = 5;
inline constexpr ChoiceRow kResolutionTable[kResolutionChoices] = {
    {kCmdRes320, 320, 240}, {kCmdRes512, 512, 384},   {kCmdRes640, 640, 480},
    {kCmdRes800, 800, 600}, {kCmdRes1024, 1024, 768},
};
inline constexpr int kFrameRateChoices = 5;
inline constexpr ChoiceRow kFrameRateTable[kFrameRateChoices] = {
    {kCmdRateMax, 0, 0}, {kCmdRate50, 50, 0}, {kCmdRate33, 33, 0},
    {kCmdRate25, 25, 0}, {kCmdRate15, 15, 0},
};
struct SwitchRow {
  int command;
  std::int32_t Settings::*field;
};
inline constexpr int kSwitchChoices = 5;
inline constexpr SwitchRow kSwitchTable[kSwitchChoices] = {
    {kCmdShowFps, &Settings::Show_Fps},       {kCmdShowRes, &Settings::Show_Res},
    {kCmdShowHelp, &Settings::Show_Help},     {kCmdShowAnimation, &Settings::Show_Animation},
    {kCmdShowEffect, &Settings::Show_Effect},
};

// What the window layer has to do after an event. The settings have already been changed.
enum class Action {
  kNone,              // handled, nothing more to do
  kDefault,           // hand the message to the default handling
  kPostCommand,       // post `value` to the window as a menu command
  kDestroyWindow,     // close the visualizer (ends the run)
  kForwardToHost,     // post the same message to the host's window
  kSelectAnimation,   // Animation_Id changed: radio-check it, restart the animation stage
  kSelectEffect,      // Effect_Id changed: radio-check it, restart the effect stage
  kToggleFullScreen,  // enter or leave full screen
  kMenuMarks,         // a check mark changed: refresh the menu's marks from the settings
  kShowAbout,
  kOpenWebPage,
  kStartScreenSaverThenDestroy,
};

struct Outcome {
  Action action = Action::kNone;
  int value = 0;
  bool operator==(const Outcome&) const = default;
};

// Key-down: `fullScreen` is the user's full-screen choice (on also in the fallback state).
Outcome OnKeyDown(int vk, bool fullScreen, Settings& s);
// Key-up: forwarded to the host, except F1.
Outcome OnKeyUp(int vk);
// System key-up: releasing Alt+Enter toggles full screen.
Outcome OnSysKeyUp(int vk);
// A menu command (low 16 bits of the command message's word parameter).
Outcome OnCommand(int command, Settings& s);
// Message 2022 from a skin button.
Outcome OnButtonClicked(int id);

// The menu's check marks, derived from the settings they mirror.
bool ResolutionChecked(const ChoiceRow& row, const Settings& s);
bool FrameRateChecked(const ChoiceRow& row, const Settings& s);
bool SwitchChecked(const SwitchRow& row, const Settings& s);

}  // namespace tarvelo
