#include "sdl_window.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "tarvelo/entry_names.h"
#include "ui/portable/commands.h"
#include "ui/portable/settings_rules.h"

namespace tarvelo::cli {
namespace {

// SDL's key codes as the visualizer's key numbers; 0 for keys it does not use.
int ToVirtualKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE:
      return kVkEscape;
    case SDLK_PAGEUP:
      return kVkPrior;
    case SDLK_PAGEDOWN:
      return kVkNext;
    case SDLK_UP:
      return kVkUp;
    case SDLK_DOWN:
      return kVkDown;
    case SDLK_f:
      return kVkF;
    case SDLK_h:
      return kVkH;
    case SDLK_m:
      return kVkM;
    case SDLK_r:
      return kVkR;
    case SDLK_F1:
      return kVkF1;
    case SDLK_F5:
      return kVkF5;
    case SDLK_F6:
      return kVkF6;
    case SDLK_F7:
      return kVkF7;
    case SDLK_F8:
      return kVkF8;
    case SDLK_RETURN:
      return kVkReturn;
    default:
      return 0;
  }
}

// + and - (either key row or the keypad, with or without Shift) step the gain.
int GainStep(SDL_Keycode k) {
  if (k == SDLK_PLUS || k == SDLK_EQUALS || k == SDLK_KP_PLUS) return 1;
  if (k == SDLK_MINUS || k == SDLK_KP_MINUS) return -1;
  return 0;
}
constexpr Uint32 kGainShownMs = 2000;

struct MenuSwitch {
  const char* text;
  const char* shortcut;
  int command;
};
constexpr MenuSwitch kMenuSwitches[] = {
    {"Show Help", "F1", kCmdShowHelp},      {"Show Animation", "F5", kCmdShowAnimation},
    {"Show Effect", "F6", kCmdShowEffect},  {"Show FrameRate", "F7", kCmdShowFps},
    {"Show Resolution", "F8", kCmdShowRes},
};
constexpr const char* kFrameRateTexts[kFrameRateChoices] = {
    "Max Speed", "50 frame/sec", "33.3  frame/sec", "25 frame/sec", "15 frame/sec"};
constexpr const char* kAboutCaption = "About Tarvelo Visualizer";
// The status lines are 16 pixels apart; the font fills that line height.
constexpr int kStatusLineHeight = 16;
constexpr std::uint32_t kOverlayOutlinePixel = 0x00000000;
// While Space holds the sound, a line near the bottom-left corner says so.
constexpr const char* kPausedText = "paused";
constexpr int kPausedLineX = 10, kPausedLineBottom = 10;

}  // namespace

LiveWindow::~LiveWindow() {
  Close();
}

void LiveWindow::Close() {
  if (imgui_) {
    menuDraw_.Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    imgui_ = false;
  }
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

bool LiveWindow::Open(const std::string& title, std::string* error) {
  const Settings& s = p_.settings;
  // A hand-edited size still opens a window; the first size check below clamps the picture.
  const int w = std::clamp<int>(s.Window_Screen_width, kMinWidth, 4096);
  const int h = std::clamp<int>(s.Window_Screen_height, kMinHeight, 4096);
  // A saved position no display shows any more (or a hand-edited one) would open the window
  // where nobody can reach it.
  std::vector<ScreenRect> areas;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(i, &r) == 0) areas.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
  }
  std::int32_t x = s.Screen_x, y = s.Screen_y;
  if (PlaceOnScreen(x, y, w, h, areas.data(), int(areas.size()), &x, &y)) {
    p_.settings.Screen_x = x;
    p_.settings.Screen_y = y;
  }
  window_ =
      SDL_CreateWindow(title.c_str(), x, y, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    *error = std::string("cannot draw into the window: ") + SDL_GetError();
    return false;
  }
  // After the renderer: a renderer may make the window anew (for OpenGL), and the new one
  // would reach the window manager without the minimum size.
  SDL_SetWindowMinimumSize(window_, kMinWidth, kMinHeight);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               kMaxWidth, kMaxHeight);
  if (!texture_) {
    *error = std::string("cannot make the picture texture: ") + SDL_GetError();
    return false;
  }
  std::string fontError;
  if (!font_.Open("monospace:bold", kStatusLineHeight, &fontError))
    std::fprintf(stderr, "tarvelo: %s; the status lines stay hidden\n", fontError.c_str());

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the menu keeps no state between runs
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(window_);
  menuDraw_.Init(renderer_);
  imgui_ = true;

  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  OnWindowSize(ww, wh);
  placement_ = {s.Screen_x, s.Screen_y, SDL_GetTicks() + kPlacementMs, 0};
  return true;
}

bool LiveWindow::CorrectPlacement(int x, int y) {
  // A window manager puts the new window's frame where the picture was asked to go, so the
  // picture lands a title bar lower (and a border to the right) on every start, and that is
  // what would be saved. Within the first moments, move it back so the picture itself is
  // where it was when the last run ended: first as asked (SDL knows some managers' frame
  // sizes), then against the offset seen.
  Placement& pl = placement_;
  if (pl.attempts < 0 || SDL_TICKS_PASSED(SDL_GetTicks(), pl.untilTicks)) {
    pl.attempts = -1;
    return false;
  }
  const int dx = x - pl.x, dy = y - pl.y;
  constexpr int kFrameSlack = 64;  // larger offsets are the manager's own placement policy
  if ((dx == 0 && dy == 0) || pl.attempts >= 2 || std::abs(dx) > kFrameSlack ||
      std::abs(dy) > kFrameSlack) {
    pl.attempts = -1;
    return false;
  }
  ++pl.attempts;
  if (pl.attempts == 1)
    SDL_SetWindowPosition(window_, pl.x, pl.y);
  else
    SDL_SetWindowPosition(window_, pl.x - dx, pl.y - dy);
  return true;
}

void LiveWindow::OnWindowSize(int w, int h) {
  if (fullScreen_) return;
  Settings& s = p_.settings;
  if (w != s.Window_Screen_width || h != s.Window_Screen_height) RestartBoth(p_);
  // Past the largest picture the window shows it centred; below the smallest (a window
  // manager that ignores the minimum size) the picture keeps the smallest size.
  s.Window_Screen_width = std::clamp(w, kMinWidth, kMaxWidth);
  s.Window_Screen_height = std::clamp(h, kMinHeight, kMaxHeight);
  p_.width = s.Window_Screen_width;
  p_.height = s.Window_Screen_height;
}

void LiveWindow::ToggleFullScreen() {
  Settings& s = p_.settings;
  p_.overlayCounter = 0;
  fullScreen_ = !fullScreen_;
  if (fullScreen_) {
    const int w = std::clamp<int>(s.Full_Screen_width, kMinWidth, kMaxWidth);
    const int h = std::clamp<int>(s.Full_Screen_height, kMinHeight, kMaxHeight);
    int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (fullScreenDisplay >= 0 && fullScreenDisplay < SDL_GetNumVideoDisplays() &&
        fullScreenDisplay != display) {
      // Full screen takes the monitor the window is on: move it to the chosen one first.
      display = fullScreenDisplay;
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                            SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, w, h, 0, nullptr}, got{};
    const bool exact =
        SDL_GetClosestDisplayMode(display, &want, &got) != nullptr && got.w == w && got.h == h;
    bool ok = exact && SDL_SetWindowDisplayMode(window_, &got) == 0 &&
              SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
    scaledFullScreen_ = !ok;
    if (!ok) ok = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    if (ok) {
      p_.width = w;
      p_.height = h;
    } else {
      // No full screen at all: the picture stays in the window until the user leaves.
      std::fprintf(stderr, "tarvelo: full screen is not available: %s\n", SDL_GetError());
      scaledFullScreen_ = false;
    }
    SDL_ShowCursor(SDL_DISABLE);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_ShowCursor(SDL_ENABLE);
    p_.width = std::clamp<int>(s.Window_Screen_width, kMinWidth, kMaxWidth);
    p_.height = std::clamp<int>(s.Window_Screen_height, kMinHeight, kMaxHeight);
    SDL_SetWindowSize(window_, p_.width, p_.height);
    SDL_SetWindowPosition(window_, s.Screen_x, s.Screen_y);
    scaledFullScreen_ = false;
  }
  RestartBoth(p_);
}

void LiveWindow::RunCommand(int command) {
  const Outcome o = OnCommand(command, p_.settings);
  switch (o.action) {
    case Action::kPostCommand:
      posted_.push_back(o.value);
      break;
    case Action::kSelectAnimation:
      RestartAnimation(p_);
      break;
    case Action::kSelectEffect:
      RestartEffect(p_);
      break;
    case Action::kToggleFullScreen:
      ToggleFullScreen();
      break;
    case Action::kDestroyWindow:
      quit_ = true;
      break;
    case Action::kShowAbout:
      openAbout_ = true;
      break;
    default:
      break;  // check marks follow the settings by themselves; no host, no web page
  }
}

void LiveWindow::HandleKey(int vk) {
  if (!vk) return;
  const Outcome o = OnKeyDown(vk, fullScreen_, p_.settings);
  if (o.action == Action::kPostCommand) posted_.push_back(o.value);
  if (o.action == Action::kSelectAnimation) RestartAnimation(p_);
  if (o.action == Action::kSelectEffect) RestartEffect(p_);
  if (o.action == Action::kDestroyWindow) quit_ = true;
}

bool LiveWindow::PumpEvents() {
  SDL_Event e;
  // Injected keys are let go a frame after they went down: this Dear ImGui reads which keys
  // are down once a frame, and a press and release in the same frame never reach it.
  for (SDL_Event& up : keyUpsDue_) SDL_PushEvent(&up);
  keyUpsDue_ = std::move(pendingKeyUps_);
  pendingKeyUps_.clear();
  const bool menuOpen = imgui_ && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  while (SDL_PollEvent(&e)) {
    if (imgui_) ImGui_ImplSDL2_ProcessEvent(&e);
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointerKnown_ = false;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          OnWindowSize(e.window.data1, e.window.data2);
        if (e.window.event == SDL_WINDOWEVENT_MOVED && !fullScreen_ &&
            !CorrectPlacement(e.window.data1, e.window.data2)) {
          p_.settings.Screen_x = e.window.data1;
          p_.settings.Screen_y = e.window.data2;
        }
        break;
      case SDL_KEYDOWN: {
        // The menu has the keys while it is open; Escape closes it (and only it).
        if (menuOpen && e.key.keysym.sym == SDLK_ESCAPE && !e.key.repeat) closeMenu_ = true;
        if (menuOpen) break;
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_SPACE) {
          if (!e.key.repeat && onPause) onPause();
          break;
        }
        if ((k == SDLK_n || k == SDLK_p) && onTrackStep) {
          onTrackStep(k == SDLK_n ? 1 : -1);
          break;
        }
        if (const int step = GainStep(k); step != 0) {
          if (onGainStep) {
            char text[32];
            std::snprintf(text, sizeof text, "gain %+d dB", onGainStep(step));
            gainText_ = text;
            gainShownUntil_ = SDL_GetTicks() + kGainShownMs;
          }
          break;
        }
        if (e.key.keysym.mod & KMOD_ALT) {
          // Alt+Enter acts when Enter goes down, whichever key is let go first; held down it
          // does not repeat. Other Alt combinations belong to the desktop.
          if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !e.key.repeat) {
            const Outcome o = OnSysKeyUp(kVkReturn);
            if (o.action == Action::kPostCommand) posted_.push_back(o.value);
          }
          break;
        }
        if (choices && choices->HandleKey(e.key)) break;
        HandleKey(ToVirtualKey(k));
        break;
      }
      case SDL_TEXTINPUT:
        if (!menuOpen && choices) choices->HandleText(e.text);
        break;
      case SDL_MOUSEMOTION:
        pointer_ = ImVec2(float(e.motion.x), float(e.motion.y));
        pointerKnown_ = true;
        break;
      case SDL_MOUSEWHEEL: {
        if (menuOpen) break;  // the menu scrolls its lists
        const int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (steps == 0) break;
        // Wheel up is the previous entry, as Up and Page Up are; with Shift, the effect.
        const bool effect = (SDL_GetModState() & KMOD_SHIFT) != 0;
        const int vk = steps > 0 ? (effect ? kVkPrior : kVkUp) : (effect ? kVkNext : kVkDown);
        for (int i = 0; i < std::min(std::abs(steps), 8); ++i) HandleKey(vk);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
        pointer_ = ImVec2(float(e.button.x), float(e.button.y));
        pointerKnown_ = true;
        if (menuOpen) break;
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2)
          posted_.push_back(kCmdFullScreen);
        if (e.button.button == SDL_BUTTON_RIGHT && !fullScreen_) openMenu_ = true;
        break;
      default:
        break;
    }
  }
  while (!posted_.empty() && !quit_) {
    const int command = posted_.front();
    posted_.pop_front();
    RunCommand(command);
  }
  return !quit_;
}

bool LiveWindow::InjectKey(const std::string& input) {
  SDL_Event e{};
  const Uint32 id = window_ ? SDL_GetWindowID(window_) : 0;
  int w = 0, h = 0;
  if (std::sscanf(input.c_str(), "Resize:%dx%d", &w, &h) == 2) {
    // As if the user dragged the window's edge: the size comes back as a window event.
    SDL_SetWindowSize(window_, w, h);
    return true;
  }
  if (input.rfind("Text:", 0) == 0) {
    // Typed text, as a keyboard layout delivers it (the menu's filter box reads it).
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", input.c_str() + 5);
    SDL_PushEvent(&e);
    return true;
  }
  if (input.rfind("Hover:", 0) == 0) {
    // The pointer moved onto a menu item by its label ("Hover:Animations").
    const auto it = menuItemCentres_.find(input.substr(6));
    if (it == menuItemCentres_.end()) return false;
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = int(it->second.x);
    e.motion.y = int(it->second.y);
    SDL_PushEvent(&e);
    SDL_WarpMouseInWindow(window_, e.motion.x, e.motion.y);
    return true;
  }
  if (input == "DoubleClick" || input == "RightClick") {
    if (window_) SDL_WarpMouseInWindow(window_, p_.width / 2, p_.height / 2);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = input == "RightClick" ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = input == "RightClick" ? 1 : 2;
    e.button.x = p_.width / 2;
    e.button.y = p_.height / 2;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    return true;
  }
  // Shift held for an injected Shift+Wheel… is let go once that wheel event has been handled,
  // which it has by the next injected input.
  if (shiftHeld_) {
    SDL_SetModState(SDL_Keymod(SDL_GetModState() & ~KMOD_SHIFT));
    shiftHeld_ = false;
  }
  std::string name = input;
  const bool shift = name.rfind("Shift+", 0) == 0;
  if (shift) name = name.substr(6);
  if (name == "WheelUp" || name == "WheelDown") {
    if (shift) SDL_SetModState(SDL_Keymod(SDL_GetModState() | KMOD_LSHIFT));
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = name == "WheelUp" ? 1 : -1;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
    shiftHeld_ = shift;
    return true;
  }
  const bool alt = name.rfind("Alt+", 0) == 0;
  if (alt) name = name.substr(4);
  const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
  if (key == SDLK_UNKNOWN) return false;
  auto push = [&](Uint32 type, SDL_Keycode k, Uint16 mod) {
    e.type = type;
    e.key.windowID = id;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  if (alt) {
    // As a hand does it: Alt down, the key down, then Alt let go before the key.
    push(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
    push(SDL_KEYDOWN, key, KMOD_LALT);
    push(SDL_KEYUP, SDLK_LALT, KMOD_NONE);
    push(SDL_KEYUP, key, KMOD_NONE);
  } else {
    push(SDL_KEYDOWN, key, KMOD_NONE);
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    pendingKeyUps_.push_back(up);
  }
  return true;
}

void LiveWindow::DrawStatusLines(FrameBuffer&, unsigned lines) {
  // Only laid out here: the lines are drawn on the copy that is shown (Present), never into
  // the frame the next effect reads, which would carry them on as ghost letters.
  status_ = StatusTexts{};
  LayOutStatus(lines, {p_.width, p_.height, p_.settings.Animation_Id, p_.settings.Effect_Id},
               meter_, &ClockNow, &status_);
}

void LiveWindow::DrawOverlay(std::uint32_t* pixels, int pitch, int width, int height) {
  if (!font_.ok()) return;
  auto outlined = [&](int x, int y, const char* text) {
    // The glyphs' coverage, once, in a mask with a pixel of margin all round: white text on
    // black, so any channel is the coverage.
    const int mw = font_.Measure(text) + 2, mh = font_.lineHeight() + 2;
    mask_.assign(std::size_t(mw) * std::size_t(mh), 0);
    font_.Draw(mask_.data(), mw, mw, mh, 1, 1, text, 0x00FFFFFF);
    auto at = [&](int mx, int my) -> unsigned {
      return mx < 0 || my < 0 || mx >= mw || my >= mh ? 0u
                                                      : mask_[std::size_t(my) * mw + mx] & 0xFF;
    };
    for (int my = 0; my < mh; ++my) {
      const int py = y - 1 + my;
      if (py < 0 || py >= height) continue;
      for (int mx = 0; mx < mw; ++mx) {
        const int px = x - 1 + mx;
        if (px < 0 || px >= width) continue;
        // A dark outline one pixel wide (the coverage spread to the eight neighbours) keeps
        // the yellow legible on a bright picture.
        unsigned edge = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) edge = std::max(edge, at(mx + dx, my + dy));
        if (!edge) continue;
        std::uint32_t& d = pixels[std::ptrdiff_t(py) * pitch + px];
        d = BlendPixel(BlendPixel(d, kOverlayOutlinePixel, edge), kStatusTextPixel, at(mx, my));
      }
    }
  };
  for (int i = 0; i < status_.count; ++i)
    outlined(status_.items[i].x, status_.items[i].y, status_.items[i].text);
  if (isPaused && isPaused())
    outlined(kPausedLineX, height - kPausedLineBottom - kStatusLineHeight, kPausedText);
  if (choices)
    for (const auto& [y, text] : choices->StatusLines()) outlined(10, y, text.c_str());
  if (!gainText_.empty() && !SDL_TICKS_PASSED(SDL_GetTicks(), gainShownUntil_))
    outlined(kPausedLineX, height - kPausedLineBottom - 2 * kStatusLineHeight, gainText_.c_str());
}

void LiveWindow::EntryMenu(const char* label, int count, const char* (*name)(int), int current,
                           int commandBase, std::string* filter) {
  // The submenu's title names the entry in use; "###" keeps the submenu the same one while
  // that name changes.
  const std::string title = std::string(label) + ": " +
                            (current >= 0 && current < count ? name(current) : "?") + "###" + label;
  const bool open = ImGui::BeginMenu(title.c_str());
  // An open submenu's window is the last item then, not its title.
  if (!open)
    menuItemCentres_[label] = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                     (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
  if (!open) return;
  const bool appearing = ImGui::IsWindowAppearing();
  if (appearing) {
    filter->clear();
    ImGui::SetKeyboardFocusHere();  // typing filters the list at once
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s", filter->c_str());
  ImGui::SetNextItemWidth(220.0f);
  ImGui::InputTextWithHint("##filter", "type to filter", text, sizeof text);
  *filter = text;

  // This Dear ImGui takes key indices: ImGuiKey_Enter itself is a slot number, not a key.
  const bool pickFirst =
      !filter->empty() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  ImGui::Separator();
  // The list scrolls inside the screen, with the entry in use brought into view.
  const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
  const float room = ImGui::GetIO().DisplaySize.y * 0.7f;
  ImGui::BeginChild("entries", ImVec2(240.0f, std::min(room, rowHeight * float(count) + 8.0f)));
  bool picked = false;
  for (int i = 0; i < count; ++i) {
    if (!EntryMatchesFilter(name(i), *filter)) continue;
    ImGui::PushID(i);
    if (ImGui::MenuItem(name(i), nullptr, i == current) || (pickFirst && !picked)) {
      posted_.push_back(commandBase + i);
      picked = true;
      if (pickFirst) ImGui::CloseCurrentPopup();
    }
    if (i == current && appearing) ImGui::SetScrollHereY(0.5f);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::EndMenu();
}

void LiveWindow::DrawMenu() {
  Settings& s = p_.settings;
  if (openMenu_) {
    ImGui::OpenPopup("menu");
    openMenu_ = false;
  }
  if (ImGui::BeginPopup("menu")) {
    if (closeMenu_) ImGui::CloseCurrentPopup();  // Escape, as the menu's "Exit Esc" suggests
    closeMenu_ = false;
    // Opened near the bottom or right edge, the menu moves up or left to stay in the window.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImVec2 fitted(std::max(0.0f, std::min(pos.x, display.x - size.x)),
                        std::max(0.0f, std::min(pos.y, display.y - size.y)));
    if (fitted.x != pos.x || fitted.y != pos.y) ImGui::SetWindowPos(fitted);
    if (ImGui::MenuItem("Full Screen", "Alt+Enter", fullScreen_)) posted_.push_back(kCmdFullScreen);
    if (ImGui::BeginMenu("Full Screen Resolution")) {
      for (const ChoiceRow& row : kResolutionTable) {
        char text[32];
        std::snprintf(text, sizeof text, "%d x %d", row.a, row.b);
        if (ImGui::MenuItem(text, nullptr, ResolutionChecked(row, s)))
          posted_.push_back(row.command);
      }
      ImGui::EndMenu();
    }
    ImGui::Separator();
    EntryMenu("Animations", kAnimationCount, &AnimationName, s.Animation_Id, kCmdAnimationBase,
              &animationFilter_);
    EntryMenu("Effects", kEffectCount, &EffectName, s.Effect_Id, kCmdEffectBase, &effectFilter_);
    if (choices) {
      ImGui::Separator();
      choices->DrawMenuItems();
      ImGui::Separator();
    }
    if (ImGui::BeginMenu("FrameRate")) {
      for (int i = 0; i < kFrameRateChoices; ++i)
        if (ImGui::MenuItem(kFrameRateTexts[i], nullptr, FrameRateChecked(kFrameRateTable[i], s)))
          posted_.push_back(kFrameRateTable[i].command);
      ImGui::EndMenu();
    }
    ImGui::Separator();
    for (const MenuSwitch& m : kMenuSwitches) {
      bool on = false;
      for (const SwitchRow& row : kSwitchTable)
        if (row.command == m.command) on = SwitchChecked(row, s);
      if (ImGui::MenuItem(m.text, m.shortcut, on)) posted_.push_back(m.command);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("About")) posted_.push_back(kCmdAbout);
    if (ImGui::MenuItem("Exit", "Esc")) posted_.push_back(kCmdExit);
    ImGui::EndPopup();
  }
  if (openAbout_) {
    ImGui::OpenPopup(kAboutCaption);
    openAbout_ = false;
  }
  if (ImGui::BeginPopupModal(kAboutCaption, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(
        "Tarvelo Visualizer\nFast and Beautiful Music Visualizer\nNo 3D accelerator is "
        "required.\nOver 5000 Effects are combined.\n\nThe Linux app: SDL2, FreeType, "
        "libsndfile, FFTW and Dear ImGui.");
    if (ImGui::Button("OK")) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void LiveWindow::Present(const FrameBuffer& frame, int width, int height) {
  if (!renderer_) return;
  const SDL_Rect src{0, 0, width, height};
  // The picture as shown: the frame with the status lines on top, in a copy of its own.
  shown_.resize(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y)
    std::copy_n(frame.origin() + std::ptrdiff_t(y) * kPitch, width,
                shown_.begin() + std::ptrdiff_t(y) * width);
  DrawOverlay(shown_.data(), width, width, height);
  SDL_UpdateTexture(texture_, &src, shown_.data(), width * 4);
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  SDL_Rect dst{(ow - width) / 2, (oh - height) / 2, width, height};
  if (scaledFullScreen_ && fullScreen_ && width > 0 && height > 0) {
    const double k = std::min(double(ow) / width, double(oh) / height);
    dst.w = int(width * k);
    dst.h = int(height * k);
    dst.x = (ow - dst.w) / 2;
    dst.y = (oh - dst.h) / 2;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, &src, &dst);
  if (imgui_) {
    ImGui_ImplSDL2_NewFrame();
    // Some video drivers never give the window the pointer's focus, and then the menu's
    // backend loses the pointer; its last place in the window still serves.
    if (!ImGui::IsMousePosValid() && pointerKnown_) ImGui::GetIO().MousePos = pointer_;
    ImGui::NewFrame();
    DrawMenu();
    ImGui::Render();
    menuDraw_.Render(ImGui::GetDrawData());
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace tarvelo::cli
