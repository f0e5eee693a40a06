#pragma once
#include <SDL.h>
#include <imgui.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imgui_sdl_draw.h"
#include "live_choices.h"
#include "pipeline/frame_pass.h"
#include "status_text_freetype.h"
#include "ui/portable/status_text.h"

namespace tarvelo::cli {

// The live window: shows the picture with SDL2, draws the status lines with FreeType, turns
// keys, clicks and the right-click menu (Dear ImGui) into the visualizer's commands, and
// follows resizing and full screen.
//
// The picture keeps its own size within 200 x 150 .. 1024 x 768: the window follows the
// picture, and a window made larger than the largest picture shows it centred on black.
// In full screen the picture takes the chosen full-screen size; when the display has no
// such mode it is scaled to fit the display, keeping its shape.
class LiveWindow final : public Presenter {
 public:
  explicit LiveWindow(Pipeline& p) : p_(p) {}
  ~LiveWindow() override;

  // Creates the window at the settings' position and windowed size and fixes the picture
  // size from the window (video subsystem already up). False with a reason on failure.
  bool Open(const std::string& title, std::string* error);
  // Handles everything pending; false once the run should end.
  bool PumpEvents();
  // Queues a key as if typed ("Down", "F5", "Alt+Return", "DoubleClick", "RightClick",
  // "WheelUp", "Shift+WheelDown", ...), text ("Text:heart"), moves the pointer onto a
  // submenu of the open menu ("Hover:Animations") or resizes the window
  // ("Resize:800x600"). False if the name is unknown.
  bool InjectKey(const std::string& name);

  // Called by the Space key (the sound pauses and resumes).
  std::function<void()> onPause;
  // Lock, favourites, copying the name and the playlist; none when null.
  LiveChoices* choices = nullptr;
  // Whether the sound is held now (the picture then says "paused").
  std::function<bool()> isPaused;
  // Called by N (1) and P (-1): the next or previous track.
  std::function<void(int)> onTrackStep;
  void SetTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
  }
  // Called by + (1) and - (-1); returns the gain in dB now, which the picture shows briefly.
  std::function<int(int)> onGainStep;

  void DrawStatusLines(FrameBuffer& frame, unsigned lines) override;
  void Present(const FrameBuffer& frame, int width, int height) override;

  bool fullScreen() const { return fullScreen_; }
  // The monitor full screen goes to; -1: the one the window is on.
  int fullScreenDisplay = -1;

 private:
  void OnWindowSize(int w, int h);
  void HandleOutcomeChain(int vk, bool keyUp, bool sysKey);
  // A key of the visualizer's own (a virtual key code, 0 for none) as if pressed.
  void HandleKey(int vk);
  void RunCommand(int command);
  void ToggleFullScreen();
  void DrawMenu();
  // The status lines (and the paused line) on the picture about to be shown.
  void DrawOverlay(std::uint32_t* pixels, int pitch, int width, int height);
  // The Animations or Effects submenu: a box that filters the list as the user types, and
  // the list with the entry in use checked and scrolled into view.
  void EntryMenu(const char* label, int count, const char* (*name)(int), int current,
                 int commandBase, std::string* filter);
  void Close();
  // True when a move was the window manager's first placement and has been undone.
  bool CorrectPlacement(int x, int y);

  Pipeline& p_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool imgui_ = false;
  bool fullScreen_ = false;
  bool scaledFullScreen_ = false;
  bool quit_ = false;
  bool openMenu_ = false;
  bool openAbout_ = false;
  bool shiftHeld_ = false;
  std::string animationFilter_, effectFilter_;  // an injected Shift+Wheel… still holds Shift
  std::deque<int> posted_;  // commands posted to the window, handled at the next pump
  bool closeMenu_ = false;  // Escape went down while the menu was open
  // Injected keys: let go at the pump after the one that takes them down.
  std::vector<SDL_Event> pendingKeyUps_, keyUpsDue_;
  std::map<std::string, ImVec2> menuItemCentres_;
  ImVec2 pointer_;             // the pointer's last place in the window, while it is in it
  bool pointerKnown_ = false;  // where the last menu drew its submenus
  FreeTypeFont font_;
  StatusTexts status_;                // laid out by the frame pass, drawn by Present
  std::vector<std::uint32_t> shown_;  // the picture with the overlay, as shown
  std::vector<std::uint32_t> mask_;   // one status line's glyph coverage
  std::string gainText_;              // "gain +3 dB" after + or -, shown for a moment
  Uint32 gainShownUntil_ = 0;
  ImGuiSdlDraw menuDraw_;
  FrameRateMeter meter_;
  // Where the picture should open, and how long the placement may still be corrected.
  struct Placement {
    int x = 0, y = 0;
    Uint32 untilTicks = 0;
    int attempts = -1;  // -1: done
  } placement_;
  static constexpr Uint32 kPlacementMs = 1500;
};

}  // namespace tarvelo::cli
