/*
 * Checks the mapping from input to actions: virtual key codes, menu command ids and button numbers
 * go in, and an Outcome with an action and a value comes out. Selection keys and selection
 * commands also store the chosen index in the Settings passed to them, so the tests look at both
 * the returned Outcome and the Settings afterwards. Keys for frame rate, display switches and full
 * screen return a command id to post, and OnCommand is where such an id takes effect.
 */
#include <gtest/gtest.h>

#include "pipeline/catalogue.h"
#include "ui/portable/commands.h"

namespace tarvelo {
namespace {

struct KeyCase {
  int vk;
  bool fullScreen;
  Outcome want;
};

// Escape closes the window when windowed but posts the full-screen command when full screen, so
// the flag must reach OnKeyDown. Codes without a mapping go to the host with the key code itself
// as the value.
TEST(KeyMap, KeyDownTable) {
  const KeyCase cases[] = {
      {kVkEscape, false, {Action::kDestroyWindow, 0}},
      {kVkEscape, true, {Action::kPostCommand, kCmdFullScreen}},
      {kVkSpace, false, {Action::kPostCommand, kCmdVisitWeb}},
      {kVkF, false, {Action::kPostCommand, kCmdShowFps}},
      {kVkF7, false, {Action::kPostCommand, kCmdShowFps}},
      {kVkH, false, {Action::kPostCommand, kCmdShowHelp}},
      {kVkF1, false, {Action::kPostCommand, kCmdShowHelp}},
      {kVkR, false, {Action::kPostCommand, kCmdShowRes}},
      {kVkF8, false, {Action::kPostCommand, kCmdShowRes}},
      {kVkF5, false, {Action::kPostCommand, kCmdShowAnimation}},
      {kVkF6, false, {Action::kPostCommand, kCmdShowEffect}},
      {'Z', false, {Action::kForwardToHost, 'Z'}},    // a host playback letter
      {0x60, false, {Action::kForwardToHost, 0x60}},  // numeric keypad 0
      {kVkReturn, false, {Action::kForwardToHost, kVkReturn}},
  };
  for (const KeyCase& c : cases) {
    Settings s;
    // The keys in this table must leave both selection indices alone, so the copy is compared
    // after the call.
    const Settings before = s;
    EXPECT_EQ(OnKeyDown(c.vk, c.fullScreen, s), c.want) << "vk " << c.vk;
    EXPECT_EQ(s.Animation_Id, before.Animation_Id);
    EXPECT_EQ(s.Effect_Id, before.Effect_Id);
  }
}

// The arrows step the animation and the page keys step the effect, wrapping at both ends: with 110
// animations, Down from 109 gives 0 and Up from 0 gives 109.
TEST(KeyMap, ArrowsAndPagesStepAndWrap) {
  struct StepCase {
    int vk;
    int from;
    int want;
    bool animation;
  };
  const StepCase cases[] = {
      {kVkDown, kAnimationCount - 1, 0, true},
      {kVkDown, 5, 6, true},
      {kVkUp, 0, kAnimationCount - 1, true},
      {kVkUp, 7, 6, true},
      {kVkPrior, 0, kEffectCount - 1, false},
      {kVkPrior, 3, 2, false},
      {kVkNext, kEffectCount - 1, 0, false},
      {kVkNext, 10, 11, false},
      // From an index outside the catalogue (a hand-edited file) the keys step from the
      // default entry that is shown, and always land inside, even from the extremes.
      {kVkDown, 1000, 1, true},
      {kVkDown, 2147483647, 1, true},
      {kVkUp, -7, kAnimationCount - 1, true},
      {kVkUp, -2147483647 - 1, kAnimationCount - 1, true},
      {kVkDown, kAnimationCount, 1, true},
      {kVkNext, -7, 1, false},
      {kVkNext, 2147483647, 1, false},
      {kVkPrior, kEffectCount, kEffectCount - 1, false},
      {kVkPrior, -2147483647 - 1, kEffectCount - 1, false},
  };
  // Adding 1 to 2147483647 or taking 1 from the lowest int would overflow, so an index has to be
  // checked before it is stepped, not after.
  for (const StepCase& c : cases) {
    Settings s;
    (c.animation ? s.Animation_Id : s.Effect_Id) = c.from;
    // The new index must appear twice, in the Outcome for the caller and in the Settings field,
    // because OnKeyDown stores it before it returns.
    const Outcome o = OnKeyDown(c.vk, false, s);
    EXPECT_EQ(o.action, c.animation ? Action::kSelectAnimation : Action::kSelectEffect);
    EXPECT_EQ(o.value, c.want);
    EXPECT_EQ(c.animation ? s.Animation_Id : s.Effect_Id, c.want);
  }
  // Pins the catalogues at 110 animations and 43 effects, the sizes behind the literal offsets 109
  // and 42 in the command tests.
  EXPECT_EQ(kAnimationCount - 1, 109);
  EXPECT_EQ(kEffectCount - 1, 42);
}

// The key picks the command for the next lower cap, from 0 to 50 and on down to 15, and then
// kCmdRateMax. A cap outside that walk, such as 20, has no successor, so the key does nothing.
TEST(KeyMap, MStepsOfferedCapsAndIgnoresOthers) {
  const int from[] = {0, 50, 33, 25, 15, 20};
  const Outcome want[] = {{Action::kPostCommand, kCmdRate50},  {Action::kPostCommand, kCmdRate33},
                          {Action::kPostCommand, kCmdRate25},  {Action::kPostCommand, kCmdRate15},
                          {Action::kPostCommand, kCmdRateMax}, {Action::kNone, 0}};
  for (int i = 0; i < 6; ++i) {
    Settings s;
    s.Frame_Rate = from[i];
    EXPECT_EQ(OnKeyDown(kVkM, false, s), want[i]) << from[i];
    EXPECT_EQ(s.Frame_Rate, from[i]);  // the posted command changes it, not the key
  }
}

// F1 already acts on key down, so its release is swallowed and not handed to the host, while the
// release of Escape still goes there. System key releases other than Enter must return kDefault so
// that normal window handling goes on.
TEST(KeyMap, KeyUpForwardsAllButF1AndSysKeyUpEnterToggles) {
  EXPECT_EQ(OnKeyUp(kVkF1), (Outcome{Action::kNone, 0}));
  EXPECT_EQ(OnKeyUp('X'), (Outcome{Action::kForwardToHost, 'X'}));
  EXPECT_EQ(OnKeyUp(kVkEscape), (Outcome{Action::kForwardToHost, kVkEscape}));
  EXPECT_EQ(OnSysKeyUp(kVkReturn), (Outcome{Action::kPostCommand, kCmdFullScreen}));
  EXPECT_EQ(OnSysKeyUp('X'), (Outcome{Action::kDefault, 0}));
}

// A selection command carries its index as an offset from a base id: 42000 + 109 selects animation
// 109 and 43000 + 42 selects effect 42.
TEST(Commands, SelectionRangesAndOthers) {
  Settings s;
  EXPECT_EQ(OnCommand(42000 + 109, s), (Outcome{Action::kSelectAnimation, 109}));
  EXPECT_EQ(s.Animation_Id, 109);
  EXPECT_EQ(OnCommand(43000 + 42, s), (Outcome{Action::kSelectEffect, 42}));
  EXPECT_EQ(s.Effect_Id, 42);
  // One past each catalogue is not a selection.
  EXPECT_EQ(OnCommand(42000 + 110, s).action, Action::kDefault);
  EXPECT_EQ(OnCommand(43000 + 43, s).action, Action::kDefault);
  // One Settings serves the whole test so that these lines can show the two rejected ids left the
  // earlier selections in place.
  EXPECT_EQ(s.Animation_Id, 109);
  EXPECT_EQ(s.Effect_Id, 42);
  EXPECT_EQ(OnCommand(kCmdFullScreen, s).action, Action::kToggleFullScreen);
  EXPECT_EQ(OnCommand(kCmdExit, s).action, Action::kDestroyWindow);
  EXPECT_EQ(OnCommand(kCmdAbout, s).action, Action::kShowAbout);
  EXPECT_EQ(OnCommand(kCmdVisitWeb, s).action, Action::kOpenWebPage);
  EXPECT_EQ(OnCommand(kCmdScreenSaver, s).action, Action::kStartScreenSaverThenDestroy);
  EXPECT_EQ(OnCommand(40008, s).action, Action::kDefault);
}

TEST(Commands, ResolutionsAndFrameRatesChangeOnlyWhenNotChecked) {
  for (const ChoiceRow& row : kResolutionTable) {
    Settings s;
    // Width 1 matches no row, so the first command for each row has to count as a change.
    s.Full_Screen_width = 1;
    EXPECT_EQ(OnCommand(row.command, s).action, Action::kMenuMarks);
    EXPECT_EQ(s.Full_Screen_width, row.a);
    EXPECT_EQ(s.Full_Screen_height, row.b);
    // Already checked (matched by width): nothing, even with another height.
    s.Full_Screen_height = 7;
    EXPECT_EQ(OnCommand(row.command, s).action, Action::kNone);
    EXPECT_EQ(s.Full_Screen_height, 7);
  }
  for (const ChoiceRow& row : kFrameRateTable) {
    Settings s;
    s.Frame_Rate = 20;  // hand-edited: no item checked
    for (const ChoiceRow& other : kFrameRateTable) EXPECT_FALSE(FrameRateChecked(other, s));
    // The first command stores the cap and asks for new menu marks; the same command again finds
    // its row checked and returns kNone.
    EXPECT_EQ(OnCommand(row.command, s).action, Action::kMenuMarks);
    EXPECT_EQ(s.Frame_Rate, row.a);
    EXPECT_TRUE(FrameRateChecked(row, s));
    EXPECT_EQ(OnCommand(row.command, s).action, Action::kNone);
  }
}

TEST(Commands, SwitchesToggle) {
  for (const SwitchRow& row : kSwitchTable) {
    Settings s;
    s.*row.field = 2;  // hand-edited non-zero counts as checked
    // A toggle turns a non-zero value into 0 and 0 into 1, so the 2 goes to 0 here and to 1 on the
    // next command, never back to 2.
    EXPECT_EQ(OnCommand(row.command, s), (Outcome{Action::kMenuMarks, row.command}));
    EXPECT_EQ(s.*row.field, 0);
    OnCommand(row.command, s);
    EXPECT_EQ(s.*row.field, 1);
    int others = 0;
    // The sum includes the commanded switch itself, which is 1 again after the second command.
    for (const SwitchRow& o : kSwitchTable) others += s.*o.field;
    EXPECT_EQ(others, 5) << "only the commanded switch moves";
  }
}

// Button 2 posts the full-screen command and does not toggle by itself, so it takes the same path
// through OnCommand as Escape and the Enter system key. Button 1 has no action.
TEST(Commands, Buttons) {
  EXPECT_EQ(OnButtonClicked(0), (Outcome{Action::kOpenWebPage, 0}));
  EXPECT_EQ(OnButtonClicked(2), (Outcome{Action::kPostCommand, kCmdFullScreen}));
  EXPECT_EQ(OnButtonClicked(3), (Outcome{Action::kDestroyWindow, 0}));
  EXPECT_EQ(OnButtonClicked(1), (Outcome{Action::kNone, 0}));
}

}  // namespace
}  // namespace tarvelo
