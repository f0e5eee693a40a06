// The plug-in's entry points: the header and module records and the lifecycle calls.
#include <windows.h>

#include <new>

#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "plugin/plugin_state.h"

namespace tarvelo {
namespace {

void ConfigCall(VisModule* module);
int InitCall(VisModule* module);
int RenderCall(VisModule* module);
void QuitCall(VisModule* module);
VisModule* GetModule(int index);

VisHeader gHeader = {kVisHeaderVersion, "Tarvelo Visualizer v1.0", &GetModule};

VisModule gModule = {
    "Tarvelo Visualizer", nullptr,   nullptr,     0,         0,       0, 0, 2, 2, {}, {},
    &ConfigCall,          &InitCall, &RenderCall, &QuitCall, nullptr,
};

// The plug-in's state is large (the pipeline's tables among it) and is made at the first
// call that needs it, so that it takes no room in the library's file as initialised data.
alignas(PluginState) unsigned char gStateBytes[sizeof(PluginState)];
PluginState* gStatePointer = nullptr;

VisModule* GetModule(int index) {
  return index == 0 ? &gModule : nullptr;
}

// Presenter of the windowed pass: status text through GDI into the frame's DC, the picture
// copied to the window's client area at (25, 25).
class GdiPresenter final : public Presenter {
 public:
  void DrawStatusLines(FrameBuffer& frame, unsigned lines) override {
    DrawStatusText(static_cast<HDC>(frame.userData), kGuard, kGuard, lines);
  }
  void Present(const FrameBuffer& frame, int width, int height) override {
    HWND window = State().window;
    if (!window) return;  // closed: the host will end the run
    HDC dc = GetDC(window);
    const int at = PictureOffset(State().fullScreen.flag);
    BitBlt(dc, at, at, width, height, static_cast<HDC>(frame.userData), kGuard, kGuard, SRCCOPY);
    ReleaseDC(window, dc);
  }
};
GdiPresenter gPresenter;

int InitCall(VisModule* module) {
  PluginState& s = State();
  if (s.running) {
    // Init again without Quit: the run goes on in the window it has. Had that window been
    // closed already, its run is ended properly before a new one starts.
    if (s.window && IsWindow(s.window)) return 0;
    QuitCall(module);
  }
  s.instance = module->hDllInstance;
  s.host = module->hwndParent;
  InstallSystemSeams();
  LoadSettings();
  s.window = CreateVisualizerWindow();
  if (!s.window) {
    MessageBoxA(s.host, "Error creating window", "blah", MB_OK);
    UnregisterVisualizerClass();
    ReleaseSystemSeams();
    return 1;
  }
  s.running = true;
  SetWindowLongPtrA(s.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(module));
  const Settings& st = s.pipeline.settings;
  SetWindowPos(s.window, nullptr, 0, 0, st.Window_Screen_width + 2 * kFrameBorder,
               st.Window_Screen_height + 2 * kFrameBorder, SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(s.window, SW_SHOWNORMAL);
  LayOutWindowedSkin(s.window);  // the skin is whole before the first frame
  CreateFrameBuffers();
  StartRun(s.pipeline, s.surfaces[0].buffer, s.surfaces[1].buffer);
  return 0;
}

int RenderCall(VisModule* module) {
  PluginState& s = State();
  Pipeline& p = s.pipeline;
  p.waveform = reinterpret_cast<const std::int8_t*>(&module->waveformData[0][0]);
  p.spectrum = &module->spectrumData[0][0];
  p.delayMs = module->delayMs;
  if (s.fullScreen.presenting) {
    FullScreenFramePass();
  } else if (p.current && p.previous) {
    WindowedFramePass(p, gPresenter);
  }
  module->delayMs = p.delayMs;
  return 0;
}

void QuitCall(VisModule*) {
  PluginState& s = State();
  // Only a run that Init started has settings to save and windows to end: a Quit alone
  // would write the defaults over the user's file.
  if (!s.running) return;
  s.running = false;
  SaveSettings();
  DestroyFrameBuffers();
  EndRun(s.pipeline);
  // The host is ending the run itself here: the quit message that closing the window sends
  // to end a run would stay in the host's queue and end its next run at once.
  s.quitting = true;
  if (s.window) DestroyWindow(s.window);
  // Nothing of the library may outlive Quit: the host may free it next.
  DestroyLibraryWindows();
  s.quitting = false;
  s.window = nullptr;
  ReleaseDirectDraw();
  s.fullScreen.presenting = false;
  s.fullScreen.flag = false;
  UnregisterVisualizerClass();
  ReleaseSystemSeams();
}

void ConfigCall(VisModule*) {
  // This runs on the host's own thread, and only the thread that made the window may
  // destroy it: ask the window to close itself instead.
  if (HWND window = State().window) PostMessageA(window, WM_CLOSE, 0, 0);
  StartScreenSaverTool();
}

}  // namespace

PluginState& State() {
  if (!gStatePointer) gStatePointer = new (gStateBytes) PluginState();
  return *gStatePointer;
}
VisModule& Module() {
  return gModule;
}

void CreateFrameBuffers() {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kPitch;
  info.bmiHeader.biHeight = -kRawRows;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  for (FrameSurface& f : State().surfaces) {
    void* bits = nullptr;
    f.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    f.dc = CreateCompatibleDC(nullptr);
    if (!f.bitmap || !f.dc || !bits) continue;  // not reported; that buffer stays missing
    f.oldBitmap = SelectObject(f.dc, f.bitmap);
    f.buffer = new FrameBuffer(static_cast<std::uint32_t*>(bits));
    f.buffer->Clear();
    f.buffer->userData = f.dc;
  }
}

void DestroyFrameBuffers() {
  PluginState& s = State();
  s.pipeline.current = s.pipeline.previous = nullptr;
  for (FrameSurface& f : s.surfaces) {
    delete f.buffer;
    if (f.dc && f.oldBitmap) SelectObject(f.dc, f.oldBitmap);
    if (f.dc) DeleteDC(f.dc);
    if (f.bitmap) DeleteObject(f.bitmap);
    f = FrameSurface{};
  }
}

void DrawStatusText(HDC dc, int originX, int originY, unsigned lines) {
  if (!dc || !lines) return;
  PluginState& s = State();
  const Pipeline& p = s.pipeline;
  StatusTexts texts;
  LayOutStatus(lines, {p.width, p.height, p.settings.Animation_Id, p.settings.Effect_Id}, s.meter,
               &ClockNow, &texts);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 0));
  for (int i = 0; i < texts.count; ++i) {
    const StatusText& t = texts.items[i];
    TextOutA(dc, originX + t.x, originY + t.y, t.text, int(lstrlenA(t.text)));
  }
  GdiFlush();  // the pixels are read directly next
}

}  // namespace tarvelo

extern "C" tarvelo::VisHeader* __cdecl winampVisGetHeader(HWND) {
  return &tarvelo::gHeader;
}
