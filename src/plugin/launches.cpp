// The three actions that reach outside the visualizer: the About box, the web page and the
// screen-saver tool.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>

#include "plugin/plugin_state.h"
#include "ui/portable/launch.h"

#ifndef TARVELO_WEB_ADDRESS
#define TARVELO_WEB_ADDRESS "https://tarvelo.example/"
#endif

namespace tarvelo {

void ShowAbout(HWND window) {
  const std::string text = AboutText(TARVELO_WEB_ADDRESS);
  MessageBoxA(window, text.c_str(), kAboutCaption, MB_OK);
}

void OpenWebPage() {
  const HINSTANCE result =
      ShellExecuteA(nullptr, "open", kBrowserProgram, TARVELO_WEB_ADDRESS, nullptr, SW_SHOWNORMAL);
  // Current systems may lack that browser: let the system's handler for web addresses open
  // the page instead.
  if (reinterpret_cast<INT_PTR>(result) <= 32)
    ShellExecuteA(nullptr, "open", TARVELO_WEB_ADDRESS, nullptr, nullptr, SW_SHOWNORMAL);
}

bool StartScreenSaverTool() {
  char buffer[kCommandLineBuffer] = {};
  bool read = false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kScreenSaverKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    read = RegQueryValueExA(key, kScreenSaverValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                            &size) == ERROR_SUCCESS &&
           (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    buffer[sizeof(buffer) - 1] = 0;  // a value that filled the buffer may lack its end
  }
  // A program path with an unquoted space could start another program on a shorter path.
  std::string line = QuoteProgramPath(ScreenSaverCommandLine(read, buffer));
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return false;
  WaitForInputIdle(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace tarvelo
