// Full-screen presentation through DirectDraw, loaded at run time so the library imports no
// DirectDraw symbol and still loads where it is missing.
#include <windows.h>
// After windows.h, which it builds on.
#include <ddraw.h>

#include "plugin/plugin_state.h"
#include "ui/portable/pixel_convert.h"

namespace tarvelo {
namespace {

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// Drops whatever the failed setup had already made, then returns false so a caller can return the
// result directly. The loaded library stays in f.library.
bool Fail(HWND window, const char* text) {
  MessageBoxA(window, text, "Korvan", MB_OK);
  ReleaseDirectDraw();
  return false;
}

// Works in a fixed order: object, exclusive access, display mode, then surfaces, each step needing
// the one before. After false, no DirectDraw object is left behind.
bool SetUpDirectDraw(HWND window, int width, int height) {
  FullScreenState& f = State().fullScreen;
  // ReleaseDirectDraw keeps this handle, so later switches to full screen reuse it.
  if (!f.library) f.library = LoadLibraryA("ddraw.dll");
  auto create = f.library ? reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(
                                GetProcAddress(f.library, "DirectDrawCreate")))
                          : nullptr;
  if (!create || FAILED(create(nullptr, &f.directDraw, nullptr)) || !f.directDraw) {
    f.directDraw = nullptr;
    return Fail(window, "DirectDrawCreate FAILED");
  }
  if (FAILED(f.directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)))
    return Fail(window, "SetCooperativeLevel FAILED");
  // 16 bits is tried only when 32 is refused. Either works because the frame pass asks the locked
  // surface for its pixel format.
  if (FAILED(f.directDraw->SetDisplayMode(width, height, 32)) &&
      FAILED(f.directDraw->SetDisplayMode(width, height, 16)))
    return Fail(window, "SetDisplayMode FAILED");
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(f.directDraw->CreateSurface(&desc, &f.primary, nullptr))) {
    f.primary = nullptr;
    return Fail(window, "CreateSurface FAILED");
  }
  // Cleared so that nothing from the primary surface's description carries over into this one.
  desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  if (FAILED(f.directDraw->CreateSurface(&desc, &f.offscreen, nullptr))) {
    f.offscreen = nullptr;
    return Fail(window, "CreateSurface FAILED");
  }
  return true;
}

void PresentFullScreen(int width, int height) {
  FullScreenState& f = State().fullScreen;
  if (!f.offscreen || !f.presenting || !f.primary) return;
  RECT source = {0, 0, width, height};
  // The null destination means the whole primary surface; DDBLT_WAIT retries while the blitter is
  // busy.
  f.primary->Blt(nullptr, f.offscreen, &source, DDBLT_WAIT, nullptr);
}

}  // namespace

// Surfaces go before the object that created them. Nulling each pointer lets Fail,
// ToggleFullScreen and QuitCall all call this, whatever exists at the time.
void ReleaseDirectDraw() {
  FullScreenState& f = State().fullScreen;
  if (f.offscreen) f.offscreen->Release();
  f.offscreen = nullptr;
  if (f.primary) f.primary->Release();
  f.primary = nullptr;
  if (f.directDraw) f.directDraw->Release();
  f.directDraw = nullptr;
}

void ToggleFullScreen(HWND window) {
  PluginState& s = State();
  Pipeline& p = s.pipeline;
  Settings& st = p.settings;
  FullScreenState& f = s.fullScreen;
  p.overlayCounter = 0;
  f.flag = !f.flag;
  if (f.flag) {
    p.width = st.Full_Screen_width;
    p.height = st.Full_Screen_height;
    f.presenting = true;
    if (!SetUpDirectDraw(window, p.width, p.height)) {
      // The flag stays set after a refusal, so RenderCall uses the windowed pass at the window
      // size, and the next toggle takes the branch back to windowed mode.
      f.presenting = false;
      p.width = st.Window_Screen_width;
      p.height = st.Window_Screen_height;
    }
    ShowSkinButtons(SkinShown(f.flag));
    SetWindowPos(window, nullptr, 0, 0, p.width, p.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    RestartBoth(p);
    // A null region removes the skin's shape, leaving the window a plain rectangle.
    SetWindowRgn(window, nullptr, TRUE);
    // When the mode was refused the picture is shown in this window: clear what the skin
    // left there.
    InvalidateRect(window, nullptr, TRUE);
  } else {
    f.presenting = false;
    ReleaseDirectDraw();
    p.width = st.Window_Screen_width;
    p.height = st.Window_Screen_height;
    ShowSkinButtons(SkinShown(f.flag));
    SetWindowPos(window, nullptr, st.Screen_x, st.Screen_y, p.width + 2 * kFrameBorder,
                 p.height + 2 * kFrameBorder, SWP_NOZORDER | SWP_SHOWWINDOW);
    RestartBoth(p);
    // The picture size, then the whole skin: frame, region and every button, also when
    // the window's size did not change (then no size message came).
    ApplyWindowedSize(window);
    LayOutWindowedSkin(window);
  }
}

// Converts the finished picture into the offscreen surface, draws the status text over it there,
// so the text never enters the frame buffer, then blits to the screen.
void FullScreenFramePass() {
  PluginState& s = State();
  Pipeline& p = s.pipeline;
  FullScreenState& f = s.fullScreen;
  if (!p.current || !p.previous) return;
  if (!RunStages(p)) return;
  if (f.offscreen) {
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(desc);
    if (SUCCEEDED(f.offscreen->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) {
      // Bit count alone cannot tell 16-bit layouts apart: the green mask is 0x07E0 for 5-6-5 and
      // 0x03E0 for 5-5-5.
      const SurfaceFormat format =
          ChooseSurfaceFormat(desc.ddpfPixelFormat.dwRGBBitCount, desc.ddpfPixelFormat.dwGBitMask);
      ConvertPicture(p.current->origin(), kPitch, p.width, p.height, format, desc.lpSurface,
                     desc.lPitch);
      // Must come before GetDC below, which fails on a locked surface.
      f.offscreen->Unlock(nullptr);
    }
  }
  FinishStages(p);
  HDC dc = nullptr;
  if (f.offscreen && SUCCEEDED(f.offscreen->GetDC(&dc))) {
    DrawStatusText(dc, 0, 0, NextStatusLines(p));
  } else {
    NextStatusLines(p);  // the overlay counter runs on
    dc = nullptr;
  }
  PaceFrame(p);
  // The surface counts as locked while its DC is held, so the blit in PresentFullScreen needs it
  // released first.
  if (dc) f.offscreen->ReleaseDC(dc);
  PresentFullScreen(p.width, p.height);
}

}  // namespace tarvelo
