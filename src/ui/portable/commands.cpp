/*
 * Turns keys, menu commands and button clicks into an Outcome for the window layer to carry out,
 * touching no window itself. Settings are changed before the Outcome is returned, so the caller
 * can redraw marks or restart a stage from them. Many keys only post a command number, which
 * returns through OnCommand, so a key and its menu entry share one path. The effect and animation
 * keys instead step their setting directly.
 */
#include "ui/portable/commands.h"

#include "pipeline/catalogue.h"
#include "ui/portable/settings_rules.h"

namespace tarvelo {
namespace {

Outcome Post(int command) {
  return {Action::kPostCommand, command};
}

}  // namespace

bool ResolutionChecked(const ChoiceRow& row, const Settings& s) {
  // The width alone identifies a row, because no two rows of the resolution table share one.
  return s.Full_Screen_width == row.a;
}
bool FrameRateChecked(const ChoiceRow& row, const Settings& s) {
  return s.Frame_Rate == row.a;
}
bool SwitchChecked(const SwitchRow& row, const Settings& s) {
  // Any nonzero value counts as on, including one read from a settings file.
  return s.*row.field != 0;
}

Outcome OnKeyDown(int vk, bool fullScreen, Settings& s) {
  switch (vk) {
    case kVkEscape:
      // In full screen, Escape posts the toggle and the window survives; only in windowed mode
      // does it end the run.
      return fullScreen ? Post(kCmdFullScreen) : Outcome{Action::kDestroyWindow, 0};
    case kVkSpace:
      return Post(kCmdVisitWeb);
    // The steps start from the entry actually shown: an index outside the catalogue shows
    // the default entry, so the keys step from there and always land inside.
    case kVkPrior: {
      const int at = ValidEffectIndex(s.Effect_Id);
      // Wraps backwards: from entry 0 to kEffectCount - 1, otherwise one down, so 3 becomes 2.
      s.Effect_Id = at == 0 ? kEffectCount - 1 : at - 1;
      return {Action::kSelectEffect, s.Effect_Id};
    }
    case kVkNext: {
      const int at = ValidEffectIndex(s.Effect_Id);
      s.Effect_Id = at == kEffectCount - 1 ? 0 : at + 1;
      return {Action::kSelectEffect, s.Effect_Id};
    }
    case kVkUp: {
      const int at = ValidAnimationIndex(s.Animation_Id);
      s.Animation_Id = at == 0 ? kAnimationCount - 1 : at - 1;
      return {Action::kSelectAnimation, s.Animation_Id};
    }
    case kVkDown: {
      const int at = ValidAnimationIndex(s.Animation_Id);
      s.Animation_Id = at == kAnimationCount - 1 ? 0 : at + 1;
      return {Action::kSelectAnimation, s.Animation_Id};
    }
    case kVkF:
    case kVkF7:
      return Post(kCmdShowFps);
    case kVkH:
    case kVkF1:
      return Post(kCmdShowHelp);
    case kVkR:
    case kVkF8:
      return Post(kCmdShowRes);
    case kVkF5:
      return Post(kCmdShowAnimation);
    case kVkF6:
      return Post(kCmdShowEffect);
    // Frame_Rate is not written here: OnCommand stores the cap when the posted command arrives.
    // Repeated presses go 0, 50, 33, 25, 15 and back to 0, where 0 is the kCmdRateMax row.
    case kVkM:
      // Each cap posts the command of the next one; a cap the menu does not offer stays.
      switch (s.Frame_Rate) {
        case 0:
          return Post(kCmdRate50);
        case 50:
          return Post(kCmdRate33);
        case 33:
          return Post(kCmdRate25);
        case 25:
          return Post(kCmdRate15);
        case 15:
          return Post(kCmdRateMax);
        default:
          return {};
      }
    default:
      return {Action::kForwardToHost, vk};
  }
}

Outcome OnKeyUp(int vk) {
  // The F1 key-down was used for the help switch and never reached the host, so its release is
  // dropped too.
  if (vk == kVkF1) return {};
  return {Action::kForwardToHost, vk};
}

Outcome OnSysKeyUp(int vk) {
  if (vk == kVkReturn) return Post(kCmdFullScreen);
  return {Action::kDefault, 0};
}

Outcome OnCommand(int command, Settings& s) {
  // The upper bound keeps the index inside the catalogue: 42003 gives animation 3, while 42000 +
  // kAnimationCount falls through to the later checks.
  if (command >= kCmdAnimationBase && command < kCmdAnimationBase + kAnimationCount) {
    s.Animation_Id = command - kCmdAnimationBase;
    return {Action::kSelectAnimation, s.Animation_Id};
  }
  if (command >= kCmdEffectBase && command < kCmdEffectBase + kEffectCount) {
    s.Effect_Id = command - kCmdEffectBase;
    return {Action::kSelectEffect, s.Effect_Id};
  }
  for (const ChoiceRow& row : kResolutionTable) {
    if (row.command != command) continue;
    // Choosing the current entry again changes nothing, so no menu refresh is requested.
    if (ResolutionChecked(row, s)) return {};
    s.Full_Screen_width = row.a;
    s.Full_Screen_height = row.b;
    return {Action::kMenuMarks, command};
  }
  for (const ChoiceRow& row : kFrameRateTable) {
    if (row.command != command) continue;
    if (FrameRateChecked(row, s)) return {};
    s.Frame_Rate = row.a;
    return {Action::kMenuMarks, command};
  }
  for (const SwitchRow& row : kSwitchTable) {
    if (row.command != command) continue;
    // Stores exactly 0 or 1, whatever was there: a value of 5 counts as on and becomes 0.
    s.*row.field = SwitchChecked(row, s) ? 0 : 1;
    return {Action::kMenuMarks, command};
  }
  switch (command) {
    case kCmdFullScreen:
      return {Action::kToggleFullScreen, 0};
    case kCmdExit:
      return {Action::kDestroyWindow, 0};
    case kCmdAbout:
      return {Action::kShowAbout, 0};
    case kCmdVisitWeb:
      return {Action::kOpenWebPage, 0};
    case kCmdScreenSaver:
      return {Action::kStartScreenSaverThenDestroy, 0};
    default:
      return {Action::kDefault, 0};
  }
}

Outcome OnButtonClicked(int id) {
  switch (id) {
    case kLogoButtonId:
      return {Action::kOpenWebPage, 0};
    case kFullScreenButtonId:
      // The click is sent from inside the button's own procedure; posting lets that call return
      // before the window changes mode.
      return Post(kCmdFullScreen);
    case kCloseButtonId:
      return {Action::kDestroyWindow, 0};
    default:
      return {};
  }
}

}  // namespace tarvelo
