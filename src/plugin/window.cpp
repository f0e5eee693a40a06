// The visualizer window: class, skin frame and region, skin buttons, popup menu, commands,
// keys and mouse. Every decision is made by the portable code; this file only translates
// messages and calls USER and GDI.
#include <windows.h>
// After windows.h, which it builds on.
#include <windowsx.h>

#include "pipeline/catalogue.h"
#include "plugin/plugin_state.h"
#include "ui/portable/commands.h"

namespace tarvelo {
namespace {

constexpr const char* kClassName = "Korvan";
// Posted by the size message: the skin's layout follows once the message is done.
constexpr UINT kLayoutMessage = WM_APP + 0x27;

LRESULT CALLBACK VisualizerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void LoadSkin(PluginState& s) {
  for (int i = 0; i < kSkinBitmapCount; ++i) {
    s.skinBitmaps[i] = static_cast<HBITMAP>(LoadImageA(
        s.instance, MAKEINTRESOURCEA(kSkinBitmaps[i].id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!s.skinBitmaps[i]) continue;  // that piece stays black
    s.skinDcs[i] = CreateCompatibleDC(nullptr);
    if (s.skinDcs[i]) s.skinOld[i] = SelectObject(s.skinDcs[i], s.skinBitmaps[i]);
  }
}

void ReleaseSkin(PluginState& s) {
  for (int i = 0; i < kSkinBitmapCount; ++i) {
    if (s.skinDcs[i]) {
      SelectObject(s.skinDcs[i], s.skinOld[i]);
      DeleteDC(s.skinDcs[i]);
    }
    if (s.skinBitmaps[i]) DeleteObject(s.skinBitmaps[i]);
    s.skinDcs[i] = nullptr;
    s.skinBitmaps[i] = nullptr;
    s.skinOld[i] = nullptr;
  }
}

HDC SkinDc(int id) {
  for (int i = 0; i < kSkinBitmapCount; ++i)
    if (kSkinBitmaps[i].id == id) return State().skinDcs[i];
  return nullptr;
}

// --- menu ---

void SyncMenuMarks(PluginState& s) {
  if (!s.popup) return;
  const Settings& st = s.pipeline.settings;
  for (const ChoiceRow& row : kResolutionTable)
    CheckMenuItem(s.popup, row.command,
                  MF_BYCOMMAND | (ResolutionChecked(row, st) ? MF_CHECKED : MF_UNCHECKED));
  for (const ChoiceRow& row : kFrameRateTable)
    CheckMenuItem(s.popup, row.command,
                  MF_BYCOMMAND | (FrameRateChecked(row, st) ? MF_CHECKED : MF_UNCHECKED));
  for (const SwitchRow& row : kSwitchTable)
    CheckMenuItem(s.popup, row.command,
                  MF_BYCOMMAND | (SwitchChecked(row, st) ? MF_CHECKED : MF_UNCHECKED));
}

void RadioCheck(HMENU menu, int count, int index) {
  if (menu) CheckMenuRadioItem(menu, 0, count - 1, index, MF_BYPOSITION);
}

void SetUpMenu(PluginState& s) {
  s.menu = LoadMenuA(s.instance, MAKEINTRESOURCEA(kMenuResource));
  s.popup = s.menu ? GetSubMenu(s.menu, 0) : nullptr;
  if (!s.popup) return;
  SyncMenuMarks(s);
  s.animationsMenu = CreatePopupMenu();
  for (int i = 0; i < kAnimationCount; ++i)
    AppendMenuA(s.animationsMenu, MF_STRING, kCmdAnimationBase + i, AnimationName(i));
  InsertMenuA(s.popup, 3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(s.animationsMenu),
              "A&nimations");
  s.effectsMenu = CreatePopupMenu();
  for (int i = 0; i < kEffectCount; ++i)
    AppendMenuA(s.effectsMenu, MF_STRING, kCmdEffectBase + i, EffectName(i));
  InsertMenuA(s.popup, 4, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(s.effectsMenu),
              "&Effects");
  RadioCheck(s.animationsMenu, kAnimationCount, s.pipeline.settings.Animation_Id);
  RadioCheck(s.effectsMenu, kEffectCount, s.pipeline.settings.Effect_Id);
}

void DestroyPopupMenu(PluginState& s) {
  if (s.menu) DestroyMenu(s.menu);  // takes the inserted submenus with it
  s.menu = s.popup = s.animationsMenu = s.effectsMenu = nullptr;
}

HWND HostWindow(HWND hwnd) {
  auto* module = reinterpret_cast<VisModule*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return module ? module->hwndParent : nullptr;
}

// Carries out what the portable key map and command table decided.
LRESULT Carry(HWND hwnd, const Outcome& o, UINT msg, WPARAM wp, LPARAM lp) {
  PluginState& s = State();
  switch (o.action) {
    case Action::kNone:
      return 0;
    case Action::kDefault:
      return DefWindowProcA(hwnd, msg, wp, lp);
    case Action::kPostCommand:
      PostMessageA(hwnd, WM_COMMAND, WPARAM(o.value), 0);
      return 0;
    case Action::kDestroyWindow:
      DestroyWindow(hwnd);
      return 0;
    case Action::kForwardToHost:
      if (HWND host = HostWindow(hwnd)) PostMessageA(host, msg, wp, lp);
      return 0;
    case Action::kSelectAnimation:
      RadioCheck(s.animationsMenu, kAnimationCount, o.value);
      RestartAnimation(s.pipeline);
      return 0;
    case Action::kSelectEffect:
      RadioCheck(s.effectsMenu, kEffectCount, o.value);
      RestartEffect(s.pipeline);
      return 0;
    case Action::kMenuMarks:
      SyncMenuMarks(s);
      return 0;
    case Action::kToggleFullScreen:
      ToggleFullScreen(hwnd);
      return 0;
    case Action::kShowAbout:
      ShowAbout(hwnd);
      return 0;
    case Action::kOpenWebPage:
      OpenWebPage();
      return 0;
    case Action::kStartScreenSaverThenDestroy:
      StartScreenSaverTool();
      DestroyWindow(hwnd);
      return 0;
  }
  return 0;
}

void OnCreate(HWND hwnd) {
  PluginState& s = State();
  LoadSkin(s);
  RECT client;
  GetClientRect(hwnd, &client);
  for (int i = 0; i < kButtonCount; ++i) {
    const SkinButtonInfo& b = kButtons[i];
    const Point at = ButtonPosition(i, client.right);
    s.buttons[i].Create(b.id, s.instance, hwnd, at.x, at.y, b.width, b.height);
    s.buttons[i].SetImage(s.instance, b.normal, 0);
    s.buttons[i].SetImage(s.instance, b.pressed, 1);
    s.buttons[i].SetImage(s.instance, b.hover, 2);
  }
  SetUpMenu(s);
}

// The skin is drawn over the whole client area, buttons included (the window does not clip
// its children), so the buttons draw themselves again on top.
void RepaintButtons(PluginState& s) {
  for (SkinButton& b : s.buttons)
    if (b.window()) InvalidateRect(b.window(), nullptr, FALSE);
}

void OnPaint(HWND hwnd) {
  PluginState& s = State();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  const bool fullScreen = s.fullScreen.flag;
  if (SkinShown(fullScreen)) {
    DrawSkinFrame(dc, client);
    // The buttons' faces are part of the skin the window paints: after full screen a
    // button's own painting may not reach the screen (seen under Wine once the display
    // objects had used the window), and the title plate is one of them.
    for (SkinButton& b : s.buttons) b.DrawFace(dc);
    RepaintButtons(s);
  } else {
    // Nothing of the skin may stay behind the picture.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  const FrameSurface& blank = s.surfaces[2];
  const int w = s.pipeline.width, h = s.pipeline.height;
  const int at = PictureOffset(fullScreen);
  if (blank.dc) {
    BitBlt(dc, at, at, w, h, blank.dc, kGuard, kGuard, SRCCOPY);
  } else {
    RECT picture = {at, at, at + w, at + h};
    FillRect(dc, &picture, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  EndPaint(hwnd, &ps);
}

void OnLeftDown(HWND hwnd, LPARAM lp) {
  if (State().fullScreen.flag) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const HitArea area = HitTest(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), client.right, client.bottom);
  if (area == HitArea::kNone) return;
  ReleaseCapture();
  SendMessageA(hwnd, WM_NCLBUTTONDOWN, area == HitArea::kTitle ? HTCAPTION : HTBOTTOMRIGHT, lp);
}

LRESULT CALLBACK VisualizerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  PluginState& s = State();
  Settings& st = s.pipeline.settings;
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_DESTROY:
      ReleaseSkin(s);
      DestroyPopupMenu(s);
      if (s.window == hwnd) s.window = nullptr;
      s.layoutPending = false;  // a posted layout dies with the window
      if (!s.quitting) PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      if (!s.fullScreen.flag) {
        RECT r;
        GetWindowRect(hwnd, &r);
        st.Screen_x = r.left;
        st.Screen_y = r.top;
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // SetWindowPos from anywhere bypasses the tracking sizes below; hold the smallest
      // window here, where every size change passes.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!(pos->flags & SWP_NOSIZE)) {
        int w = pos->cx, h = pos->cy;
        HoldWindowSize(!s.fullScreen.flag, &w, &h);
        pos->cx = w;
        pos->cy = h;
      }
      return 0;
    }
    case WM_SIZE:
      if (!s.fullScreen.flag) ApplyWindowedSize(hwnd);
      return 0;
    case kLayoutMessage:
      s.layoutPending = false;
      if (!s.fullScreen.flag) LayOutWindowedSkin(hwnd);
      return 0;
    case WM_PAINT:
      OnPaint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      if (s.fullScreen.flag) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {kMinTrackWidth, kMinTrackHeight};
      info->ptMaxTrackSize = {kMaxTrackWidth, kMaxTrackHeight};
      return 0;
    }
    case WM_LBUTTONDOWN:
      OnLeftDown(hwnd, lp);
      break;
    case WM_LBUTTONDBLCLK:
      PostMessageA(hwnd, WM_COMMAND, kCmdFullScreen, 0);
      break;
    case WM_RBUTTONDOWN:
      if (!s.fullScreen.flag && s.popup) {
        POINT at = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ClientToScreen(hwnd, &at);
        TrackPopupMenu(s.popup, TPM_LEFTALIGN, at.x, at.y, 0, hwnd, nullptr);
      }
      return 0;
    case WM_COMMAND:
      return Carry(hwnd, OnCommand(LOWORD(wp), st), msg, wp, lp);
    case WM_KEYDOWN:
      return Carry(hwnd, OnKeyDown(int(wp), s.fullScreen.flag, st), msg, wp, lp);
    case WM_KEYUP:
      return Carry(hwnd, OnKeyUp(int(wp)), msg, wp, lp);
    case WM_SYSKEYUP:
      return Carry(hwnd, OnSysKeyUp(int(wp)), msg, wp, lp);
    case kButtonClickedMessage:
      return Carry(hwnd, OnButtonClicked(int(wp)), msg, wp, lp);
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

void ShowSkinButtons(bool show) {
  for (SkinButton& b : State().buttons)
    if (b.window()) ShowWindow(b.window(), show ? SW_SHOWNA : SW_HIDE);
}

HWND CreateVisualizerWindow() {
  PluginState& s = State();
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &VisualizerProc;
  wc.hInstance = s.instance;
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) {
    MessageBoxA(s.host, "Error registering window class", "blah", MB_OK);
    return nullptr;
  }
  Settings& st = s.pipeline.settings;
  s.pipeline.width = st.Window_Screen_width;
  s.pipeline.height = st.Window_Screen_height;
  HWND hwnd = CreateWindowExA(0, kClassName, "Korvan", WS_POPUP | WS_CLIPSIBLINGS, st.Screen_x,
                              st.Screen_y, st.Window_Screen_width + 2 * kFrameBorder,
                              st.Window_Screen_height + 2 * kFrameBorder, s.host, nullptr,
                              s.instance, nullptr);
  return hwnd;
}

void UnregisterVisualizerClass() {
  UnregisterClassA(kClassName, State().instance);
}

namespace {
BOOL CALLBACK DestroyIfOurs(HWND hwnd, LPARAM) {
  if (reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)) == State().instance)
    DestroyWindow(hwnd);  // its children go with it
  return TRUE;
}
}  // namespace

void DestroyLibraryWindows() {
  EnumThreadWindows(GetCurrentThreadId(), &DestroyIfOurs, 0);
}

void DrawSkinFrame(HDC dc, const RECT& client) {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SkinTiles tiles;
  LayOutSkin(client.right, client.bottom, &tiles);
  for (int i = 0; i < tiles.count; ++i) {
    const TileBlit& t = tiles.blits[i];
    HDC source = SkinDc(t.id);
    if (source && t.width > 0 && t.height > 0)
      BitBlt(dc, t.x, t.y, t.width, t.height, source, 0, 0, SRCCOPY);
  }
}

void SetSkinRegion(HWND window, const RECT& client) {
  Point p[kRegionPoints];
  SkinRegionPoints(client.right, client.bottom, p);
  POINT points[kRegionPoints];
  for (int i = 0; i < kRegionPoints; ++i) points[i] = {p[i].x, p[i].y};
  HRGN region = CreatePolygonRgn(points, kRegionPoints, WINDING);
  if (region && !SetWindowRgn(window, region, TRUE)) DeleteObject(region);
}

// The picture follows the new size at once; the skin's frame, region and buttons follow
// once the size message is done. Moving child windows and changing the region from inside
// the size message re-enters the window manager while it is still busy with this window;
// under Wine, after a full-screen round trip, the copy of a moved button's old pixels has
// left the thread blocked for ever.
void ApplyWindowedSize(HWND hwnd) {
  PluginState& s = State();
  RECT client;
  GetClientRect(hwnd, &client);
  PictureSize picture{};
  if (ApplyClientSize(client.right, client.bottom, s.pipeline.settings, &picture))
    RestartBoth(s.pipeline);
  s.pipeline.width = picture.width;
  s.pipeline.height = picture.height;
  if (s.layoutPending) return;  // one layout for a burst of sizes
  if (PostMessageA(hwnd, kLayoutMessage, 0, 0)) s.layoutPending = true;
}

void LayOutWindowedSkin(HWND hwnd) {
  PluginState& s = State();
  RECT client;
  GetClientRect(hwnd, &client);
  SetSkinRegion(hwnd, client);
  // One batch for the buttons. No copy of their old pixels: the frame is drawn again under
  // them and they draw themselves again on top.
  HDWP batch = BeginDeferWindowPos(kButtonCount);
  for (int i = 0; i < kButtonCount && batch; ++i) {
    HWND button = s.buttons[i].window();
    if (!button) continue;
    const Point at = ButtonPosition(i, client.right);
    batch =
        DeferWindowPos(batch, button, nullptr, at.x, at.y, kButtons[i].width, kButtons[i].height,
                       SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  }
  if (batch) EndDeferWindowPos(batch);
  // The whole skin again (the picture area black until the next frame): the frame, then
  // every button over it.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- SkinButton ---

SkinButton::~SkinButton() {
  if (window_) DestroyWindow(window_);
}

bool SkinButton::Create(int id, HINSTANCE instance, HWND parent, int x, int y, int width,
                        int height) {
  instance_ = instance;
  window_ = CreateWindowExA(0, "BUTTON", "a", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW,
                            x, y, width, height, parent, nullptr, instance, nullptr);
  if (!window_) return false;
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
  id_ = id;
  width_ = width;
  height_ = height;
  pressedFlag_ = false;
  tracking_ = false;  // a window of an earlier run may have gone while tracking
  armed_ = false;
  return true;
}

void SkinButton::SetImage(HINSTANCE, int resource, int which) {
  (which == 0 ? normal_ : which == 1 ? pressed_ : hover_) = resource;
}

void SkinButton::DrawImage(HDC dc, int resource, int x, int y, int width, int height) {
  if (!resource) return;
  HBITMAP image = static_cast<HBITMAP>(
      LoadImageA(instance_, MAKEINTRESOURCEA(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!image) return;
  HDC memory = CreateCompatibleDC(dc);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, image);
    BitBlt(dc, x, y, width, height, memory, x, y, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DeleteObject(image);
}

void SkinButton::DrawFace(HDC parentDc) {
  if (!window_ || !normal_ || !IsWindowVisible(window_)) return;
  RECT at;
  if (!GetWindowRect(window_, &at)) return;
  MapWindowPoints(nullptr, GetParent(window_), reinterpret_cast<POINT*>(&at), 2);
  HBITMAP image = static_cast<HBITMAP>(
      LoadImageA(instance_, MAKEINTRESOURCEA(normal_), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!image) return;
  HDC memory = CreateCompatibleDC(parentDc);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, image);
    BitBlt(parentDc, at.left, at.top, width_, height_, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DeleteObject(image);
}

void SkinButton::DrawWhole(int resource) {
  if (!window_) return;
  HDC dc = GetDC(window_);
  DrawImage(dc, resource, 0, 0, width_, height_);
  ReleaseDC(window_, dc);
}

LRESULT CALLBACK SkinButton::Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<SkinButton*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  return self->Handle(hwnd, msg, wp, lp);
}

LRESULT SkinButton::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!tracking_) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
        if (hover_) DrawWhole(hover_);
      }
      break;
    case WM_MOUSELEAVE:
      pressedFlag_ = false;
      tracking_ = false;
      DrawWhole(normal_);
      break;
    case WM_LBUTTONDOWN:
      pressedFlag_ = true;
      DrawWhole(pressed_);
      armed_ = true;
      return 0;
    case WM_LBUTTONUP: {
      pressedFlag_ = false;
      DrawWhole(normal_);
      const int x = short(LOWORD(lp)), y = short(HIWORD(lp));
      if (armed_ && x >= 0 && x < width_ && y >= 0 && y < height_)
        SendMessageA(GetParent(hwnd), kButtonClickedMessage, WPARAM(id_), 0);
      armed_ = false;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      DrawImage(dc, normal_, 0, 0, width_, height_);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return CallWindowProcA(previous_, hwnd, msg, wp, lp);
}

}  // namespace tarvelo
