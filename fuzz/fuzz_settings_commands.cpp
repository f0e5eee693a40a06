// Settings read from any file, brought into range, then driven by a run of keys, menu
// commands and skin buttons: after every step the settings stay usable (catalogue indices
// that name an entry, sizes and caps the menu offers), the menu's marks agree with them,
// the window lands where it can be reached, and the status lines lay out.
//
// The input is the settings file; its last bytes, read from the end, are also the events,
// so the fuzzer steers both, and a plain hostile settings file is a seed as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "pipeline/catalogue.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/frame_pass.h"
#include "ui/portable/commands.h"
#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"
#include "ui/portable/settings_rules.h"
#include "ui/portable/skin_layout.h"
#include "ui/portable/status_text.h"

namespace tarvelo {
namespace {

// The events, two bytes each, taken from the end of the input backwards.
class Events {
 public:
  Events(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  bool Next(std::uint8_t* op, std::uint8_t* arg) {
    if (left_ < 2) return false;
    *op = data_[--left_];
    *arg = data_[--left_];
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

constexpr int kKeys[] = {kVkReturn, kVkEscape, kVkSpace, kVkPrior, kVkNext, kVkUp, kVkDown,
                         kVkF,      kVkH,      kVkM,     kVkR,     kVkF1,   kVkF5, kVkF6,
                         kVkF7,     kVkF8,     'A',      0,        0xFF};
constexpr int kCommands[] = {
    kCmdFullScreen,
    kCmdRes320,
    kCmdShowFps,
    kCmdShowRes,
    kCmdExit,
    kCmdAbout,
    kCmdVisitWeb,
    kCmdRes640,
    kCmdRes800,
    kCmdRes1024,
    kCmdRes512,
    kCmdRateMax,
    kCmdRate50,
    kCmdRate33,
    kCmdRate25,
    kCmdRate15,
    kCmdShowHelp,
    kCmdShowAnimation,
    kCmdShowEffect,
    kCmdScreenSaver,
    0,
    -1,
    40008,
    65535,
    kCmdAnimationBase - 1,
    kCmdEffectBase - 1,
};

// Work-area layouts: one screen, two side by side with the second to the left of the
// first (negative coordinates), two stacked of different sizes, a small one far out.
struct Layout {
  int count;
  ScreenRect areas[3];
};
constexpr Layout kLayouts[] = {
    {1, {{0, 0, 1920, 1040}}},
    {2, {{0, 0, 1280, 984}, {-1920, 0, 0, 1040}}},
    {2, {{0, 0, 800, 560}, {0, 600, 2560, 2000}}},
    {3,
     {{0, 0, 1024, 738},
      {INT32_MAX - 700, INT32_MIN, INT32_MAX, INT32_MIN + 500},
      {-1000, -1000, -900, -900}}},
};

// Up to 64 steps an input: the menu commands reach any entry in one step, so longer runs add
// little, and a short one keeps each input fast.
constexpr int kMaxSteps = 64;

std::uint32_t gClock = 0;
std::uint32_t Now() {
  return gClock;
}

bool Terminated(const char* text, std::size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

void CheckUsable(const Settings& s) {
  FUZZ_CHECK(s.Animation_Id >= 0 && s.Animation_Id < kAnimationCount);
  FUZZ_CHECK(s.Effect_Id >= 0 && s.Effect_Id < kEffectCount);
  FUZZ_CHECK(s.Frame_Rate >= 0);
  FUZZ_CHECK(s.Window_Screen_width >= kMinWidth && s.Window_Screen_width <= kMaxWidth);
  FUZZ_CHECK(s.Window_Screen_height >= kMinHeight && s.Window_Screen_height <= kMaxHeight);
  FUZZ_CHECK(s.Full_Screen_width >= 320 && s.Full_Screen_width <= kMaxWidth);
  FUZZ_CHECK(s.Full_Screen_height >= 240 && s.Full_Screen_height <= kMaxHeight);
  Settings again = s;
  FUZZ_CHECK(!SanitizeSettings(again));  // nothing left to bring into range
  int resolutions = 0, rates = 0;
  for (const ChoiceRow& row : kResolutionTable) resolutions += ResolutionChecked(row, s);
  for (const ChoiceRow& row : kFrameRateTable) rates += FrameRateChecked(row, s);
  FUZZ_CHECK(resolutions <= 1 && rates <= 1);
}

// The status lines for these inputs, checked: in drawing order, inside the list, every text
// ended, and the names those of the catalogue (empty for an index outside it).
void CheckStatus(unsigned lines, const StatusInputs& in, FrameRateMeter& meter) {
  StatusTexts out;
  out.count = -1;
  LayOutStatus(lines, in, meter, &Now, &out);
  int expected = 0;
  for (unsigned bit : {kStatusFps, kStatusRes, kStatusAnimation, kStatusEffect})
    expected += (lines & bit) != 0;
  if (lines & kStatusHelp) expected += kHelpLineCount;
  FUZZ_CHECK(out.count == expected);
  for (int i = 0; i < out.count; ++i)
    FUZZ_CHECK(Terminated(out.items[i].text, sizeof out.items[i].text));
  int at = 0;
  if (lines & kStatusFps) ++at;
  if (lines & kStatusRes) {
    int w = 0, h = 0;
    FUZZ_CHECK(std::sscanf(out.items[at].text, "%d x %d", &w, &h) == 2);
    FUZZ_CHECK(w == in.width && h == in.height);
    ++at;
  }
  if (lines & kStatusAnimation) {
    const bool valid = in.animationId >= 0 && in.animationId < kAnimationCount;
    const std::string want =
        std::string("Animation : ") + (valid ? AnimationName(in.animationId) : "");
    FUZZ_CHECK(want.size() < sizeof out.items[at].text && out.items[at].text == want);
    ++at;
  }
  if (lines & kStatusEffect) {
    const bool valid = in.effectId >= 0 && in.effectId < kEffectCount;
    const std::string want = std::string("Effect : ") + (valid ? EffectName(in.effectId) : "");
    FUZZ_CHECK(want.size() < sizeof out.items[at].text && out.items[at].text == want);
  }
}

// A menu choice took effect: a full-screen mode sets both its sizes, a cap sets the rate,
// a switch turns from off to on or from on to off, and nothing else changes.
void CheckMarkedChoice(int command, const Settings& before, const Settings& after) {
  Settings expected = before;
  for (const ChoiceRow& row : kResolutionTable) {
    if (row.command == command) {
      expected.Full_Screen_width = row.a;
      expected.Full_Screen_height = row.b;
    }
  }
  for (const ChoiceRow& row : kFrameRateTable) {
    if (row.command == command) expected.Frame_Rate = row.a;
  }
  for (const SwitchRow& row : kSwitchTable) {
    if (row.command == command) expected.*row.field = before.*row.field != 0 ? 0 : 1;
  }
  for (const SettingsKey& k : kSettingsKeys) FUZZ_CHECK(after.*k.field == expected.*k.field);
}

// Where the window goes. With the sane sizes of a sanitized file the window ends where its
// title strip can be dragged: 50 x 5 pixels of it on some work area (each area here is at
// least 100 pixels each way), and wholly inside an area it moved into when it fits there.
// Any raw 32-bit values a file holds may come too; then the corner at least lands on an area.
void CheckPlacement(const Settings& s, const Layout& layout, bool sane) {
  const std::int64_t w = std::int64_t(s.Window_Screen_width) + (sane ? 2 * kFrameBorder : 0);
  const std::int64_t h = std::int64_t(s.Window_Screen_height) + (sane ? 2 * kFrameBorder : 0);
  std::int32_t x = s.Screen_x, y = s.Screen_y;
  const bool moved =
      PlaceOnScreen(x, y, std::int32_t(w), std::int32_t(h), layout.areas, layout.count, &x, &y);
  if (!moved) FUZZ_CHECK(x == s.Screen_x && y == s.Screen_y);
  bool reachable = false, cornerOn = false, settled = false;
  for (int i = 0; i < layout.count; ++i) {
    const ScreenRect& a = layout.areas[i];
    const std::int64_t across =
        std::min<std::int64_t>(x + w, a.right) - std::max<std::int64_t>(x, a.left);
    const std::int64_t down =
        std::min<std::int64_t>(y + kFrameBorder, a.bottom) - std::max<std::int64_t>(y, a.top);
    reachable |= across >= 50 && down >= 5;
    const bool fits = w <= std::int64_t(a.right) - a.left && h <= std::int64_t(a.bottom) - a.top;
    const bool inside = x >= a.left && y >= a.top && x + w <= a.right && y + h <= a.bottom;
    const bool on = x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
    cornerOn |= on;
    settled |= fits ? inside : on;
  }
  if (sane) FUZZ_CHECK(reachable);
  // Moved into an area: wholly inside it when it fits, else from its corner.
  if (sane && moved) FUZZ_CHECK(settled);
  if (moved) FUZZ_CHECK(cornerOn);
}

}  // namespace
}  // namespace tarvelo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelo;
  if (size >= kMaxSettingsFileBytes) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Settings s;
  ReadSettings(IniDocument::FromFileBytes(bytes), kSettingsSection, s);

  // The status lines take whatever the file held, before any range is applied.
  FrameRateMeter meter;
  gClock = 0;
  CheckStatus(kStatusAll,
              {s.Window_Screen_width, s.Window_Screen_height, s.Animation_Id, s.Effect_Id}, meter);

  for (const Layout& layout : kLayouts) CheckPlacement(s, layout, false);
  SanitizeSettings(s);
  CheckUsable(s);
  for (const Layout& layout : kLayouts) CheckPlacement(s, layout, true);

  bool fullScreen = false;
  Events events(data, size);
  std::uint8_t op, arg;
  for (int step = 0; step < kMaxSteps && events.Next(&op, &arg); ++step) {
    const Settings before = s;
    Settings expected = s;  // where the step is sure of its effect
    bool sure = false;
    Outcome o;
    switch (op % 8) {
      case 0:
      case 1: {
        const int vk = op % 8 == 0 ? kKeys[arg % std::size(kKeys)] : int(arg);
        o = OnKeyDown(vk, fullScreen, s);
        // The arrows and page keys step one entry, round at either end.
        auto step = [](int at, int by, int count) { return (at + by + count) % count; };
        sure = vk == kVkUp || vk == kVkDown || vk == kVkPrior || vk == kVkNext;
        if (vk == kVkUp || vk == kVkDown)
          expected.Animation_Id = step(before.Animation_Id, vk == kVkUp ? -1 : 1, kAnimationCount);
        if (vk == kVkPrior || vk == kVkNext)
          expected.Effect_Id = step(before.Effect_Id, vk == kVkPrior ? -1 : 1, kEffectCount);
        break;
      }
      case 2:
        o = OnCommand(kCommands[arg % std::size(kCommands)], s);
        break;
      case 3: {  // around the animation entries, past both ends
        const int index = int(arg) - 8;
        o = OnCommand(kCmdAnimationBase + index, s);
        if (index >= 0 && index < kAnimationCount) expected.Animation_Id = index;
        sure = true;
        break;
      }
      case 4: {  // around the effect entries
        const int index = int(arg) - 8;
        o = OnCommand(kCmdEffectBase + index, s);
        if (index >= 0 && index < kEffectCount) expected.Effect_Id = index;
        sure = true;
        break;
      }
      case 5:
        o = (arg & 1) ? OnKeyUp(arg >> 1) : OnSysKeyUp(arg >> 1);
        break;
      case 6:
        o = OnButtonClicked(int(arg % 6) - 1);
        break;
      case 7:
        gClock += std::uint32_t(arg) * 37u;  // time passes between frames
        break;
    }
    // A command the window posts to itself comes back through the command handler, and is
    // one it knows.
    for (int posts = 0; o.action == Action::kPostCommand; ++posts) {
      FUZZ_CHECK(posts < 2);
      o = OnCommand(o.value, s);
      FUZZ_CHECK(o.action != Action::kDefault);
    }
    if (sure) {
      for (const SettingsKey& k : kSettingsKeys) FUZZ_CHECK(s.*k.field == expected.*k.field);
    }
    if (o.action == Action::kMenuMarks) CheckMarkedChoice(o.value, before, s);
    if (o.action == Action::kToggleFullScreen) fullScreen = !fullScreen;
    if (o.action == Action::kSelectAnimation) FUZZ_CHECK(o.value == s.Animation_Id);
    if (o.action == Action::kSelectEffect) FUZZ_CHECK(o.value == s.Effect_Id);
    CheckUsable(s);
    const int width = fullScreen ? s.Full_Screen_width : s.Window_Screen_width;
    const int height = fullScreen ? s.Full_Screen_height : s.Window_Screen_height;
    CheckStatus(ChosenStatusLines(s), {width, height, s.Animation_Id, s.Effect_Id}, meter);
  }

  // What the run leaves is saved and read back unchanged.
  Settings back;
  ReadSettings(IniDocument::FromFileBytes(UpdateSettingsFile(bytes, kSettingsSection, s)),
               kSettingsSection, back);
  for (const SettingsKey& k : kSettingsKeys) FUZZ_CHECK(back.*k.field == s.*k.field);
  return 0;
}
