/*
 * Answers questions about the screen over one Xlib connection, opened in the constructor and
 * closed in the destructor. The connection is kept as an untyped pointer that D() turns back into
 * a Display. If opening it failed, the pointer is null and the queries return an empty result.
 * Errors from the server are swallowed, so the code detects a vanished window by the return value
 * of each call.
 */
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace tarvelo::cli::testing {
namespace {

// A window may go away between listing it and asking about it; Xlib's default handler
// would end the test program for that.
int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

Display* D(void* p) {
  return static_cast<Display*>(p);
}

// The 8-bit value of a pixel's channel under `mask`.
int Channel(unsigned long pixel, unsigned long mask) {
  // An empty mask has no set bit for the loop below to stop at.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // For mask 0xF800 the shift is 11 and top is 31, so a channel value of 16 becomes 16 * 255 / 31
  // = 131.
  const unsigned long top = mask >> shift;
  return int(((pixel & mask) >> shift) * 255 / top);
}

bool TitleStartsWith(Display* d, Window w, const std::string& prefix) {
  XTextProperty name{};
  if (!XGetWMName(d, w, &name) || !name.value) return false;
  // The length comes from nitems, so the title may be empty or hold any bytes.
  const std::string title(reinterpret_cast<const char*>(name.value), name.nitems);
  XFree(name.value);
  return title.rfind(prefix, 0) == 0;
}

}  // namespace

XDisplay::XDisplay(const std::string& name) {
  // Xlib keeps one error handler for the whole process, so this affects other connections too.
  XSetErrorHandler(&IgnoreError);
  display_ = XOpenDisplay(name.c_str());
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(D(display_));
}

std::string XDisplay::Grab(int w, int h) {
  if (!display_) return {};
  Display* d = D(display_);
  XImage* image =
      XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return {};
  // Widening before multiplying keeps the size from being computed in int.
  std::string rgb(std::size_t(w) * std::size_t(h) * 3, '\0');
  std::size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      rgb[i++] = char(Channel(p, image->red_mask));
      rgb[i++] = char(Channel(p, image->green_mask));
      rgb[i++] = char(Channel(p, image->blue_mask));
    }
  XDestroyImage(image);
  return rgb;
}

// Searches depth first: a window is tested before its children, and the first match ends the
// search. XQueryTree lists siblings from bottom to top, so the lowest one wins.
TopWindow XDisplay::Find(const std::string& titlePrefix) {
  TopWindow found;
  if (!display_) return found;
  Display* d = D(display_);
  const Window root = DefaultRootWindow(d);
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  std::function<bool(Window)> search = [&](Window parent) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &r, &p, &children, &count)) return false;
    bool done = false;
    for (unsigned i = 0; i < count && !done; ++i) {
      const Window w = children[i];
      if (TitleStartsWith(d, w, titlePrefix)) {
        XWindowAttributes a{};
        // The matching window has gone away since it was listed, so the search moves on to its
        // next sibling.
        if (!XGetWindowAttributes(d, w, &a)) continue;
        found.found = true;
        found.viewable = a.map_state == IsViewable;
        found.width = a.width;
        found.height = a.height;
        Window child = 0;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame, hence the translation to root coordinates.
        XTranslateCoordinates(d, w, root, 0, 0, &found.x, &found.y, &child);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib returns format 32 data as an array of long, even where long has 64 bits.
        if (XGetWindowProperty(d, w, wmState, 0, 2, False, wmState, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
          // The first word is the state: 1 is NormalState.
          found.managed = format == 32 && items >= 1 && reinterpret_cast<long*>(data)[0] == 1;
          XFree(data);
        }
        done = true;
      } else {
        done = search(w);
      }
    }
    if (children) XFree(children);
    return done;
  };
  search(root);
  return found;
}

bool XDisplay::HasWindowManager() {
  if (!display_) return false;
  Display* d = D(display_);
  const Atom selection = XInternAtom(d, ("WM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
  return XGetSelectionOwner(d, selection) != None;
}

}  // namespace tarvelo::cli::testing
