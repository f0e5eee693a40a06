#pragma once
// A test's own connection to an X server: what the screen shows and where a window is, read
// straight from the server, so a test can wait for the state it checks instead of sleeping.
#include <memory>
#include <string>

namespace tarvelo::cli::testing {

struct TopWindow {
  bool found = false;
  bool viewable = false;  // mapped, and every parent mapped
  bool managed = false;   // a window manager has taken it (it set WM_STATE)
  int x = 0, y = 0;       // the window's own origin on the screen, inside any frame
  int width = 0, height = 0;
};

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool open() const { return display_ != nullptr; }
  // The screen's top-left w x h pixels as rows of 8-bit R, G, B ("" when the server fails).
  std::string Grab(int w, int h);
  // The first window, at any depth, whose title starts with `titlePrefix`.
  TopWindow Find(const std::string& titlePrefix);
  // True once a window manager owns the screen's manager selection.
  bool HasWindowManager();

 private:
  void* display_ = nullptr;
};

}  // namespace tarvelo::cli::testing
