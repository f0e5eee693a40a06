// vishost: loads a visualisation plug-in DLL and drives it as the media player does, on a
// visualisation thread of its own, with scripted input, screenshots and a JSON report.
//
//   vishost.exe --dll PATH [--frames N] [--script FILE] [--shot FRAME:FILE.bmp]...
//               [--report FILE] [--config-before-init] [--silence] [--timeout SECONDS]
//               [--runs N] [--ignore-delay] [--hold FILE] [--hold-ms N]
//               [--quit-without-init] [--init-twice]
//
// --runs N runs Init, the frames and Quit N times on the same thread (as a host does when
// the user starts the visualizer again); the script and the shots apply to the first run.
// --ignore-delay never waits between frames, as some hosts do. --hold FILE keeps FILE open
// without sharing for the whole session, as another program holding it would; with
// --hold-ms N it lets go N milliseconds after the first Init has begun.
// --quit-without-init calls Quit once before the first Init (as a host that failed before
// starting a run may); --init-twice calls Init a second time, without Quit, right after
// the first run's Init. After each Quit the report counts the windows the library still
// has on the thread ("windowsAfterQuit"), and the second Init's result is "secondInit".
//
// Script lines: "<frame> <event> [arguments]", run after that frame's Render:
//   key VK | keydown VK | keyup VK | syskey VK | click X Y | dblclick X Y | rclick X Y
//   button ID inside|outside | command ID | resize W H | move X Y | config | rect
//   waitscreen W H | waitwindow X Y W H | unhold
// The two waits poll (handling the thread's messages) until the display mode, or the
// visualizer window's rectangle, is the one given, for at most 30 seconds; a display
// change is finished only when the mode, the screen metrics and the desktop window agree.
// Numbers may be decimal or 0x-prefixed hexadecimal; X and Y are client coordinates.
//
// Started under any other file name (a copy of this program standing in for a browser or
// a tool), it only appends its name and command line to %TARVELO_LAUNCH_LOG% and exits.
#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/vis_records.h"
#include "vishost/report.h"
#include "vishost/sound.h"

namespace vishost {
namespace {

using tarvelo::VisHeader;
using tarvelo::VisModule;

constexpr UINT kConfigRequest = WM_APP + 1;
constexpr UINT kMenuPopupQuery = 0x01E1;  // MN_GETHMENU

struct Event {
  int frame;
  std::string name;
  std::vector<std::string> args;
};

struct Shot {
  int frame;
  std::string path;
};

struct Options {
  std::string dll;
  int frames = 60;
  std::string script;
  std::vector<Shot> shots;
  std::string report = "report.json";
  bool configBeforeInit = false;
  bool silence = false;
  int timeoutSeconds = 60;
  int runs = 1;
  bool ignoreDelay = false;
  std::string hold;
  int holdMs = -1;  // let go of the held file this long after the first Init began
  bool quitWithoutInit = false;
  bool initTwice = false;
};

struct Forwarded {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  int frame;
};

struct MessageBoxSeen {
  std::string caption, text;
  int frame;
};

// A critical section with the lock/unlock pair std::lock_guard wants: the runtimes of the
// win32 thread model have no std::mutex.
class HostLock {
 public:
  HostLock() { InitializeCriticalSection(&section_); }
  ~HostLock() { DeleteCriticalSection(&section_); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Everything the threads share, behind one lock.
struct HostState {
  HostLock lock;
  Options options;
  HWND host = nullptr;
  DWORD mainThread = 0;
  DWORD visThread = 0;
  VisModule* module = nullptr;
  HWND visWindow = nullptr;
  volatile LONG frame = -1;
  std::vector<int> delays;
  std::vector<int> runFrames;  // frames rendered in each run
  std::vector<long> renderUs;  // how long each Render call took
  std::vector<Forwarded> forwarded;
  std::vector<MessageBoxSeen> boxes;
  std::vector<std::string> menus;  // JSON of each popup menu seen
  std::vector<std::string> rects;  // JSON of window rectangles asked for
  std::vector<std::string> log;
  std::string exitPath = "none";
  int initResult = -1;
  int renderNonZero = 0;
  bool finished = false;
  HMODULE library = nullptr;
  HANDLE held = INVALID_HANDLE_VALUE;  // the file kept open with --hold
  int secondInit = -1;
  std::vector<int> windowsAfterQuit;  // the library's windows left on the thread, per run
  std::string headerJson;             // the records' values, taken before the library is freed
};
HostState gHost;

long ParseNumber(const std::string& s) {
  return std::strtol(s.c_str(), nullptr, 0);
}

void Log(const std::string& line) {
  std::lock_guard<HostLock> g(gHost.lock);
  gHost.log.push_back(line);
}

// --- report ---

const char* MessageName(UINT msg) {
  switch (msg) {
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_SYSKEYDOWN:
      return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
      return "WM_SYSKEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    case WM_COMMAND:
      return "WM_COMMAND";
    default:
      return "other";
  }
}

int ScreenBits() {
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  return EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) ? int(mode.dmBitsPerPel) : 0;
}

std::string RectJson(HWND hwnd, const char* label, int frame) {
  RECT r = {}, c = {};
  const bool alive = hwnd && IsWindow(hwnd);
  if (alive) {
    GetWindowRect(hwnd, &r);
    GetClientRect(hwnd, &c);
  }
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const int regionType = alive ? GetWindowRgn(hwnd, region) : ERROR;
  DeleteObject(region);
  Json j;
  j.Open(nullptr, '{')
      .Str("label", label)
      .Num("frame", frame)
      .Bool("alive", alive)
      .Num("x", r.left)
      .Num("y", r.top)
      .Num("width", r.right - r.left)
      .Num("height", r.bottom - r.top)
      .Num("clientWidth", c.right)
      .Num("clientHeight", c.bottom)
      .Bool("hasRegion", regionType != ERROR)
      .Bool("visible", alive && IsWindowVisible(hwnd))
      .Num("screenWidth", GetSystemMetrics(SM_CXSCREEN))
      .Num("screenHeight", GetSystemMetrics(SM_CYSCREEN))
      .Num("screenBits", ScreenBits())
      .Close('}');
  return j.text();
}

std::string HeaderJson(const VisHeader* header) {
  Json j;
  j.Open(nullptr, '{');
  VisModule* m0 = header->getModule(0);
  j.Open("header", '{')
      .Num("version", header->version)
      .Str("description", header->description ? header->description : "")
      .Bool("module0Same", m0 == header->getModule(0))
      .Bool("module1Null", header->getModule(1) == nullptr)
      .Close('}');
  if (m0) {
    j.Open("module", '{')
        .Str("description", m0->description ? m0->description : "")
        .Num("sRate", m0->sRate)
        .Num("nCh", m0->nCh)
        .Num("latencyMs", m0->latencyMs)
        .Num("delayMs", m0->delayMs)
        .Num("spectrumNch", m0->spectrumNch)
        .Num("waveformNch", m0->waveformNch)
        .Bool("hwndParentNull", m0->hwndParent == nullptr)
        .Bool("userDataNull", m0->userData == nullptr)
        .Bool("hasEntryPoints", m0->Config && m0->Init && m0->Render && m0->Quit)
        .Close('}');
  }
  j.Close('}');
  // Strip the outer braces: the members go into the report object.
  return j.text().substr(1, j.text().size() - 2);
}

void WriteReport() {
  std::lock_guard<HostLock> g(gHost.lock);
  Json j;
  j.Open(nullptr, '{');
  j.Str("exit", gHost.exitPath).Num("initResult", gHost.initResult);
  j.Num("secondInit", gHost.secondInit);
  j.Open("windowsAfterQuit", '[');
  for (int n : gHost.windowsAfterQuit) j.Num(nullptr, n);
  j.Close(']');
  j.Num("framesRendered", long(gHost.delays.size())).Num("renderNonZero", gHost.renderNonZero);
  j.Open("runFrames", '[');
  for (int n : gHost.runFrames) j.Num(nullptr, n);
  j.Close(']');
  j.Open("delayMs", '[');
  for (int d : gHost.delays) j.Num(nullptr, d);
  j.Close(']');
  j.Open("renderUs", '[');
  for (long us : gHost.renderUs) j.Num(nullptr, us);
  j.Close(']');
  j.Open("forwarded", '[');
  for (const Forwarded& f : gHost.forwarded)
    j.Open(nullptr, '{')
        .Str("msg", MessageName(f.msg))
        .Num("wParam", long(f.wp))
        .Num("lParam", long(f.lp))
        .Num("frame", f.frame)
        .Close('}');
  j.Close(']');
  j.Open("messageBoxes", '[');
  for (const MessageBoxSeen& b : gHost.boxes)
    j.Open(nullptr, '{')
        .Str("caption", b.caption)
        .Str("text", b.text)
        .Num("frame", b.frame)
        .Close('}');
  j.Close(']');
  std::string text = j.text();
  if (!gHost.headerJson.empty()) text += "," + gHost.headerJson;
  text += ",\"menus\":[";
  for (std::size_t i = 0; i < gHost.menus.size(); ++i) text += (i ? "," : "") + gHost.menus[i];
  text += "],\"rects\":[";
  for (std::size_t i = 0; i < gHost.rects.size(); ++i) text += (i ? "," : "") + gHost.rects[i];
  text += "],\"log\":[";
  for (std::size_t i = 0; i < gHost.log.size(); ++i)
    text += std::string(i ? "," : "") + "\"" + Escape(gHost.log[i]) + "\"";
  text += "]}\n";
  std::ofstream out(gHost.options.report, std::ios::binary);
  out << text;
}

// --- screenshots ---

bool SaveBmp(const std::string& path, int w, int h, const std::uint32_t* topDown) {
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = w;
  info.biHeight = -h;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  const DWORD bytes = DWORD(w) * DWORD(h) * 4;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + bytes;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  out.write(reinterpret_cast<const char*>(topDown), bytes);
  return bool(out);
}

// What the screen shows where the window is: the rounded corners show what lies under them.
void Screenshot(HWND hwnd, const std::string& path) {
  RECT r;
  if (!hwnd || !GetWindowRect(hwnd, &r)) {
    Log("screenshot skipped: no window");
    return;
  }
  // Wine copies a window's pixels to the display when its thread looks at its queue with
  // nothing new drawn for a moment, later on a busy machine. Nothing draws while this runs
  // (the frames are drawn on this thread), so the screen has caught up once two grabs a
  // moment apart agree; grab until they do, for at most 10 seconds.
  GdiFlush();
  const int w = r.right - r.left, h = r.bottom - r.top;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP image = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, image);
  const std::size_t pixels = std::size_t(w) * std::size_t(h);
  std::vector<std::uint32_t> previous;
  const DWORD start = GetTickCount();
  int grabs = 0;
  for (;;) {
    Sleep(40);
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    ++grabs;
    const auto* now = static_cast<const std::uint32_t*>(bits);
    if (!bits) break;
    if (grabs >= 3 && previous.size() == pixels &&
        std::memcmp(previous.data(), now, pixels * 4) == 0)
      break;
    if (GetTickCount() - start > 10000) {
      Log("screenshot: the screen was still changing after 10 s");
      break;
    }
    previous.assign(now, now + pixels);
  }
  if (bits) SaveBmp(path, w, h, static_cast<std::uint32_t*>(bits));
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(image);
  Log("screenshot " + path + " after " + std::to_string(grabs) + " grabs");
}

// --- the watcher thread: answers message boxes, records popup menus, ends a stuck run ---

std::string MenuJson(HMENU menu, int depth) {
  std::string out = "[";
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
    info.dwTypeData = text;
    info.cch = sizeof(text) - 1;
    GetMenuItemInfoA(menu, UINT(i), TRUE, &info);
    Json j;
    j.Open(nullptr, '{')
        .Str("text", text)
        .Num("id", long(info.wID))
        .Bool("separator", (info.fType & MFT_SEPARATOR) != 0)
        .Bool("checked", (info.fState & MFS_CHECKED) != 0)
        .Bool("radio", (info.fType & MFT_RADIOCHECK) != 0);
    std::string item = j.text();
    if (info.hSubMenu && depth < 3)
      item += ",\"items\":" + MenuJson(info.hSubMenu, depth + 1);
    else
      item += ",\"items\":null";
    out += (i ? "," : "") + item + "}";
  }
  return out + "]";
}

std::string StaticTexts(HWND dialog) {
  std::string text;
  HWND child = nullptr;
  while ((child = FindWindowExA(dialog, child, "Static", nullptr)) != nullptr) {
    char buf[2048] = {};
    GetWindowTextA(child, buf, sizeof buf);
    if (!buf[0]) continue;
    if (!text.empty()) text += '\n';
    text += buf;
  }
  return text;
}

struct WatchScan {
  std::vector<HWND> dialogs, menus;
};

BOOL CALLBACK ScanWindow(HWND hwnd, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(hwnd)) return TRUE;
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  auto* scan = reinterpret_cast<WatchScan*>(lp);
  if (!std::strcmp(cls, "#32770")) scan->dialogs.push_back(hwnd);
  if (!std::strcmp(cls, "#32768")) scan->menus.push_back(hwnd);
  return TRUE;
}

DWORD WINAPI Watcher(void*) {
  std::set<HWND> answered;
  std::map<HWND, DWORD> menuSeen;
  const DWORD start = GetTickCount();
  for (;;) {
    Sleep(40);
    {
      std::lock_guard<HostLock> g(gHost.lock);
      if (gHost.finished) return 0;
    }
    WatchScan scan;
    EnumWindows(&ScanWindow, reinterpret_cast<LPARAM>(&scan));
    for (HWND d : scan.dialogs) {
      if (!answered.count(d)) {
        char caption[256] = {};
        GetWindowTextA(d, caption, sizeof caption);
        std::lock_guard<HostLock> g(gHost.lock);
        gHost.boxes.push_back({caption, StaticTexts(d), int(gHost.frame)});
        answered.insert(d);
      }
      PostMessageA(d, WM_COMMAND, IDOK, 0);
    }
    for (HWND m : scan.menus) {
      if (!menuSeen.count(m)) {
        menuSeen[m] = GetTickCount();
        DWORD_PTR result = 0;
        if (SendMessageTimeoutA(m, kMenuPopupQuery, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) &&
            result) {
          const std::string json = MenuJson(reinterpret_cast<HMENU>(result), 0);
          std::lock_guard<HostLock> g(gHost.lock);
          gHost.menus.push_back(json);
        }
        PostMessageA(m, WM_KEYDOWN, VK_ESCAPE, 0);
      } else if (GetTickCount() - menuSeen[m] > 1000) {
        // Still open: end the menu mode from its owner.
        HWND owner = gHost.visWindow;
        if (owner) PostMessageA(owner, WM_CANCELMODE, 0, 0);
      }
    }
    if (GetTickCount() - start > DWORD(gHost.options.timeoutSeconds) * 1000) {
      {
        std::lock_guard<HostLock> g(gHost.lock);
        gHost.exitPath = "timeout";
      }
      WriteReport();
      std::fprintf(stderr, "vishost: timeout\n");
      ExitProcess(3);
    }
  }
}

// --- the visualisation thread ---

BOOL CALLBACK MatchVisWindow(HWND hwnd, LPARAM lp) {
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  if (std::strcmp(cls, "Korvan") != 0) return TRUE;
  *reinterpret_cast<HWND*>(lp) = hwnd;
  return FALSE;
}

HWND FindVisWindow(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(thread, &MatchVisWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

LPARAM KeyLParam(WPARAM vk, bool up, bool alt) {
  const UINT scan = MapVirtualKeyA(UINT(vk), 0);
  LPARAM lp = 1 | (LPARAM(scan) << 16);
  if (alt) lp |= LPARAM(1) << 29;
  if (up) lp |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
  return lp;
}

// A skin button by its id, told apart by where it sits: the logo at x = 30, full screen at
// client width - 36, close at client width - 21.
HWND ButtonWindow(HWND parent, int id) {
  RECT client;
  GetClientRect(parent, &client);
  const int wantX = id == 0 ? 30 : id == 2 ? client.right - 36 : client.right - 21;
  HWND child = nullptr;
  while ((child = FindWindowExA(parent, child, "Button", nullptr)) != nullptr) {
    RECT r;
    GetWindowRect(child, &r);
    POINT p = {r.left, r.top};
    ScreenToClient(parent, &p);
    if (p.x == wantX) return child;
  }
  return nullptr;
}

bool ScreenIs(int width, int height) {
  DEVMODEA mode = {};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return false;
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  return int(mode.dmPelsWidth) == width && int(mode.dmPelsHeight) == height &&
         GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height &&
         desktop.right - desktop.left == width && desktop.bottom - desktop.top == height;
}

bool WindowIs(HWND hwnd, int x, int y, int width, int height) {
  RECT r = {};
  return hwnd && GetWindowRect(hwnd, &r) && r.left == x && r.top == y &&
         r.right - r.left == width && r.bottom - r.top == height;
}

// Polls `reached` every 20 ms for at most 30 seconds, handling this thread's messages in
// between (the window's reaction to a display change arrives as messages). A quit message
// met on the way is put back for the frame loop.
template <typename Condition>
bool WaitUntil(Condition reached) {
  const DWORD start = GetTickCount();
  bool quit = false;
  int exitCode = 0;
  bool ok = false;
  for (;;) {
    if (reached()) {
      ok = true;
      break;
    }
    if (quit || GetTickCount() - start > 30000) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        exitCode = int(msg.wParam);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(20);
  }
  if (quit) PostQuitMessage(exitCode);
  return ok;
}

void ReleaseHeldFile() {
  std::lock_guard<HostLock> g(gHost.lock);
  if (gHost.held != INVALID_HANDLE_VALUE) {
    CloseHandle(gHost.held);
    gHost.held = INVALID_HANDLE_VALUE;
    gHost.log.push_back("held file released");
  }
}

DWORD WINAPI ReleaseHeldFileLater(void*) {
  Sleep(DWORD(gHost.options.holdMs));
  ReleaseHeldFile();
  return 0;
}

// Windows of the library (its instance) on this thread, children included.
BOOL CALLBACK CountLibraryWindow(HWND hwnd, LPARAM lp) {
  if (reinterpret_cast<HMODULE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE)) == gHost.library)
    ++*reinterpret_cast<int*>(lp);
  return TRUE;
}

BOOL CALLBACK CountLibraryWindowTree(HWND hwnd, LPARAM lp) {
  CountLibraryWindow(hwnd, lp);
  EnumChildWindows(hwnd, &CountLibraryWindow, lp);
  return TRUE;
}

int LibraryWindowsOnThread() {
  int n = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountLibraryWindowTree, reinterpret_cast<LPARAM>(&n));
  return n;
}

void RunEvent(const Event& e, int frame) {
  HWND w = FindVisWindow(GetCurrentThreadId());
  gHost.visWindow = w;
  std::string line = "frame " + std::to_string(frame) + ": " + e.name;
  for (const std::string& a : e.args) line += " " + a;
  Log(line);
  auto arg = [&](std::size_t i) { return i < e.args.size() ? ParseNumber(e.args[i]) : 0L; };
  const LPARAM point = MAKELPARAM(arg(0), arg(1));
  if (e.name == "config") {
    // Config runs on the host's thread; this thread waits until it has, so the frame the
    // window closes at does not depend on how busy the machine is.
    SendMessageA(gHost.host, kConfigRequest, 0, 0);
    return;
  }
  if (e.name == "rect") {
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.rects.push_back(RectJson(w, e.args.empty() ? "rect" : e.args[0].c_str(), frame));
    return;
  }
  if (e.name == "waitscreen" || e.name == "waitwindow") {
    const bool screenWait = e.name == "waitscreen";
    const bool ok = WaitUntil([&] {
      return screenWait ? ScreenIs(int(arg(0)), int(arg(1)))
                        : WindowIs(FindVisWindow(GetCurrentThreadId()), int(arg(0)), int(arg(1)),
                                   int(arg(2)), int(arg(3)));
    });
    Log(line + (ok ? ": reached" : ": NOT reached after 30 s"));
    return;
  }
  if (e.name == "unhold") {
    ReleaseHeldFile();
    return;
  }
  if (!w) {
    Log("no visualizer window for " + e.name);
    return;
  }
  const WPARAM vk = WPARAM(arg(0));
  if (e.name == "key" || e.name == "keydown")
    PostMessageA(w, WM_KEYDOWN, vk, KeyLParam(vk, false, false));
  if (e.name == "key" || e.name == "keyup")
    PostMessageA(w, WM_KEYUP, vk, KeyLParam(vk, true, false));
  if (e.name == "syskey") {
    PostMessageA(w, WM_SYSKEYDOWN, vk, KeyLParam(vk, false, true));
    PostMessageA(w, WM_SYSKEYUP, vk, KeyLParam(vk, true, true));
  }
  if (e.name == "click") {
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageA(w, WM_LBUTTONUP, 0, point);
  }
  if (e.name == "dblclick") PostMessageA(w, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
  if (e.name == "rclick") PostMessageA(w, WM_RBUTTONDOWN, MK_RBUTTON, point);
  if (e.name == "command") PostMessageA(w, WM_COMMAND, WPARAM(arg(0)), 0);
  if (e.name == "resize")
    SetWindowPos(w, nullptr, 0, 0, int(arg(0)), int(arg(1)), SWP_NOMOVE | SWP_NOZORDER);
  if (e.name == "move")
    SetWindowPos(w, nullptr, int(arg(0)), int(arg(1)), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (e.name == "button") {
    HWND b = ButtonWindow(w, int(arg(0)));
    const bool inside = e.args.size() < 2 || e.args[1] != "outside";
    if (!b) {
      Log("no button " + e.args[0]);
      return;
    }
    PostMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageA(b, WM_LBUTTONUP, 0, inside ? MAKELPARAM(3, 3) : MAKELPARAM(40, 40));
  }
}

// One run as the host makes it: Init, then per frame the thread's messages, the sound,
// Render, the shots and script events and the wait the plug-in asked for; then Quit.
bool RunOnce(VisModule* m, SoundSource& sound, const std::vector<Event>& events, bool first) {
  if (first && gHost.options.holdMs >= 0)
    CloseHandle(CreateThread(nullptr, 0, &ReleaseHeldFileLater, nullptr, 0, nullptr));
  const int init = m->Init(m);
  {
    std::lock_guard<HostLock> g(gHost.lock);
    if (first) gHost.initResult = init;
  }
  if (first && gHost.options.initTwice) {
    const int again = m->Init(m);
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.secondInit = again;
    gHost.log.push_back("second Init returned " + std::to_string(again));
  }
  gHost.visWindow = FindVisWindow(GetCurrentThreadId());
  {
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.rects.push_back(RectJson(gHost.visWindow, "afterInit", 0));
  }
  std::string exitPath = init ? "init-failed" : "frames-done";
  int rendered = 0;
  const DWORD start = timeGetTime();
  HWND lastWindow = gHost.visWindow;
  for (int frame = 0; init == 0 && frame < gHost.options.frames; ++frame) {
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (quit) {
      exitPath = "quit-message";
      break;
    }
    InterlockedExchange(&gHost.frame, frame);
    if (HWND w = FindVisWindow(GetCurrentThreadId())) lastWindow = w;
    sound.Fill(timeGetTime() - start, m->waveformData, m->spectrumData);
    LARGE_INTEGER before, after, ticks;
    QueryPerformanceCounter(&before);
    const int result = m->Render(m);
    QueryPerformanceCounter(&after);
    QueryPerformanceFrequency(&ticks);
    {
      std::lock_guard<HostLock> g(gHost.lock);
      gHost.delays.push_back(m->delayMs);
      gHost.renderUs.push_back(long((after.QuadPart - before.QuadPart) * 1000000 / ticks.QuadPart));
      if (result) ++gHost.renderNonZero;
    }
    for (const Shot& s : gHost.options.shots)
      if (first && s.frame == frame) Screenshot(FindVisWindow(GetCurrentThreadId()), s.path);
    for (const Event& e : events)
      if (e.frame == frame) RunEvent(e, frame);
    if (result) {
      ++rendered;
      exitPath = "render-nonzero";
      break;
    }
    ++rendered;
    if (!gHost.options.ignoreDelay && m->delayMs > 0) Sleep(DWORD(m->delayMs));
  }
  {
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.rects.push_back(
        RectJson(FindVisWindow(GetCurrentThreadId()), "beforeQuit", int(gHost.frame)));
    gHost.exitPath = exitPath;
  }
  (void)lastWindow;
  if (init == 0) m->Quit(m);
  const int left = LibraryWindowsOnThread();
  {
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.runFrames.push_back(rendered);
    gHost.windowsAfterQuit.push_back(left);
  }
  return init == 0;
}

DWORD WINAPI VisThread(void*) {
  VisModule* m = gHost.module;
  SoundSource sound(gHost.options.silence);
  std::vector<Event> events;
  if (!gHost.options.script.empty()) {
    std::ifstream in(gHost.options.script);
    std::string text;
    while (std::getline(in, text)) {
      std::istringstream words(text);
      Event e;
      if (!(words >> e.frame >> e.name)) continue;
      if (e.frame < 0 || e.name[0] == '#') continue;
      std::string a;
      while (words >> a) e.args.push_back(a);
      events.push_back(e);
    }
  }
  if (gHost.options.quitWithoutInit) {
    Log("Quit before Init");
    m->Quit(m);
  }
  for (int run = 0; run < gHost.options.runs; ++run) {
    if (!RunOnce(m, sound, run == 0 ? events : std::vector<Event>{}, run == 0)) break;
  }
  FreeLibrary(gHost.library);
  Log("library freed");
  return 0;
}

// --- the host's main window, on the main thread ---

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kConfigRequest) {
    Log("Config from the host thread");
    gHost.module->Config(gHost.module);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

bool IsForwarded(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_COMMAND;
}

int RecordLaunch() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const char* logPath = std::getenv("TARVELO_LAUNCH_LOG");
  if (!logPath) return 0;
  std::ofstream out(logPath, std::ios::app | std::ios::binary);
  out << self << "|" << GetCommandLineA() << "\n";
  return 0;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--dll")
      o->dll = next();
    else if (a == "--frames")
      o->frames = std::atoi(next().c_str());
    else if (a == "--script")
      o->script = next();
    else if (a == "--report")
      o->report = next();
    else if (a == "--config-before-init")
      o->configBeforeInit = true;
    else if (a == "--silence")
      o->silence = true;
    else if (a == "--timeout")
      o->timeoutSeconds = std::atoi(next().c_str());
    else if (a == "--runs")
      o->runs = std::atoi(next().c_str());
    else if (a == "--ignore-delay")
      o->ignoreDelay = true;
    else if (a == "--hold")
      o->hold = next();
    else if (a == "--hold-ms")
      o->holdMs = std::atoi(next().c_str());
    else if (a == "--quit-without-init")
      o->quitWithoutInit = true;
    else if (a == "--init-twice")
      o->initTwice = true;
    else if (a == "--shot") {
      const std::string v = next();
      const std::size_t colon = v.find(':');
      if (colon == std::string::npos) return false;
      o->shots.push_back({std::atoi(v.substr(0, colon).c_str()), v.substr(colon + 1)});
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
  }
  return !o->dll.empty();
}

}  // namespace
}  // namespace vishost

int main(int argc, char** argv) {
  using namespace vishost;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const char* base = std::strrchr(self, '\\');
  base = base ? base + 1 : self;
  if (lstrcmpiA(base, "vishost.exe") != 0) return RecordLaunch();

  if (!ParseOptions(argc, argv, &gHost.options)) {
    std::fprintf(stderr, "usage: vishost --dll PATH [options]\n");
    return 2;
  }
  gHost.mainThread = GetCurrentThreadId();
  CreateThread(nullptr, 0, &Watcher, nullptr, 0, nullptr);

  WNDCLASSA wc = {};
  wc.lpfnWndProc = &HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VisHostMain";
  RegisterClassA(&wc);
  gHost.host = CreateWindowExA(0, "VisHostMain", "vishost", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);

  HMODULE library = LoadLibraryA(gHost.options.dll.c_str());
  if (!library) {
    gHost.exitPath = "load-failed";
    std::fprintf(stderr, "cannot load %s\n", gHost.options.dll.c_str());
    WriteReport();
    return 1;
  }
  using GetHeaderFn = VisHeader* (*)(HWND);
  auto getHeader = reinterpret_cast<GetHeaderFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "winampVisGetHeader")));
  VisHeader* header = getHeader ? getHeader(gHost.host) : nullptr;
  VisModule* module = header ? header->getModule(0) : nullptr;
  if (header) gHost.headerJson = HeaderJson(header);
  if (!module) {
    gHost.exitPath = "no-module";
    WriteReport();
    return 1;
  }
  module->hwndParent = gHost.host;
  module->hDllInstance = library;
  module->sRate = 44100;
  module->nCh = 2;
  gHost.module = module;
  gHost.library = library;
  if (gHost.options.configBeforeInit) {
    Log("Config before Init");
    module->Config(module);
  }

  if (!gHost.options.hold.empty()) {
    gHost.held = CreateFileA(gHost.options.hold.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Log(std::string(gHost.held == INVALID_HANDLE_VALUE ? "could not hold " : "holding ") +
        gHost.options.hold);
  }
  HANDLE vis = CreateThread(nullptr, 0, &VisThread, nullptr, 0, &gHost.visThread);
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &vis, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == gHost.host && IsForwarded(msg.message)) {
        std::lock_guard<HostLock> g(gHost.lock);
        gHost.forwarded.push_back({msg.message, msg.wParam, msg.lParam, int(gHost.frame)});
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // Messages posted just before the thread ended.
  MSG msg;
  while (PeekMessageA(&msg, gHost.host, 0, 0, PM_REMOVE))
    if (IsForwarded(msg.message))
      gHost.forwarded.push_back({msg.message, msg.wParam, msg.lParam, int(gHost.frame)});
  CloseHandle(vis);
  ReleaseHeldFile();
  WriteReport();
  {
    std::lock_guard<HostLock> g(gHost.lock);
    gHost.finished = true;
  }
  DestroyWindow(gHost.host);
  return 0;
}
