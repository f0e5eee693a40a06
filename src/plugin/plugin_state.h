#pragma once
#include <windows.h>
// After windows.h, which it builds on.
#include <ddraw.h>

#include <string>

#include "pipeline/frame_buffer.h"
#include "pipeline/frame_pass.h"
#include "plugin/vis_records.h"
#include "ui/portable/settings_path.h"
#include "ui/portable/skin_layout.h"
#include "ui/portable/status_text.h"

namespace tarvelo {

// A frame buffer whose pixels are a DIB section selected into its own memory DC.
struct FrameSurface {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  FrameBuffer* buffer = nullptr;
};

// One owner-drawn button of the skin: shows one of three bitmaps and reports clicks to its
// parent with message 2022.
class SkinButton {
 public:
  virtual ~SkinButton();
  bool Create(int id, HINSTANCE instance, HWND parent, int x, int y, int width, int height);
  void SetImage(HINSTANCE instance, int resource, int which);
  void Move(int x, int y, int width, int height);
  void DrawImage(HDC dc, int resource, int x, int y, int width, int height);
  void DrawFace(HDC parentDc);
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void DrawWhole(int resource);

  HWND window_ = nullptr;
  HINSTANCE instance_ = nullptr;
  int id_ = 0;
  int width_ = 0, height_ = 0;
  int normal_ = 0, pressed_ = 0, hover_ = 0;
  bool pressedFlag_ = false;
  bool tracking_ = false;
  bool armed_ = false;
  WNDPROC previous_ = nullptr;
};

// The DirectDraw objects of full-screen presentation.
struct FullScreenState {
  bool flag = false;        // the user's choice
  bool presenting = false;  // full-screen frame pass while the objects exist
  HMODULE library = nullptr;
  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawSurface* offscreen = nullptr;
};

// Everything the plug-in keeps while loaded.
struct PluginState {
  HINSTANCE instance = nullptr;
  HWND host = nullptr;
  HWND window = nullptr;
  Pipeline pipeline;
  FrameSurface surfaces[3];  // current, previous, blank
  FrameRateMeter meter;
  FullScreenState fullScreen;
  HBITMAP skinBitmaps[kSkinBitmapCount] = {};
  HDC skinDcs[kSkinBitmapCount] = {};
  HGDIOBJ skinOld[kSkinBitmapCount] = {};
  SkinButton buttons[kButtonCount];
  HMENU menu = nullptr;
  HMENU popup = nullptr;
  HMENU animationsMenu = nullptr;
  HMENU effectsMenu = nullptr;
  bool quitting = false;       // inside Quit: the window's end does not end the host's run
  bool running = false;        // between an Init that made the window and its Quit
  bool layoutPending = false;  // a skin layout is posted to the window
  // The settings as the run started, and what earlier runs changed without knowing the
  // user's file; set by LoadSettings for SaveSettings.
  Settings startSettings;
  PendingChanges pending;
  bool besideUnknown = false;  // the file beside the library could not be read at start
};

PluginState& State();
VisModule& Module();

// Window and skin.
HWND CreateVisualizerWindow();
void DrawSkinFrame(HDC dc, const RECT& client);
void SetSkinRegion(HWND window, const RECT& client);
void ApplyWindowedSize(HWND window);  // the size message's work
// The frame, region and buttons for the window's size; never from inside a size message.
void LayOutWindowedSkin(HWND window);
// Destroys every window of the library left on this thread (only Quit calls it).
void DestroyLibraryWindows();
void ShowSkinButtons(bool show);
void UnregisterVisualizerClass();
void DrawStatusText(HDC dc, int originX, int originY, unsigned lines);

// Frame buffers.
void CreateFrameBuffers();
void DestroyFrameBuffers();
void WindowedRender();

// Settings file.
void LoadSettings();
void SaveSettings();

// Full screen.
void ToggleFullScreen(HWND window);
void ReleaseDirectDraw();
void FullScreenFramePass();

// Launches.
void ShowAbout(HWND window);
void OpenWebPage();
bool StartScreenSaverTool();

// Clock and text seams.
void InstallSystemSeams();
// Frees the objects the text seam keeps between calls (it makes them again when next used).
void ReleaseSystemSeams();

}  // namespace tarvelo
