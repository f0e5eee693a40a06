// The settings file: read at Init, written at Quit. Beside the library, with a copy in the
// user's application-data folder when the library's folder cannot be written.
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/plugin_state.h"
#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"
#include "ui/portable/settings_rules.h"
#include "ui/portable/skin_layout.h"

namespace tarvelo {
namespace {

struct SettingsPaths {
  std::string beside;
  std::string user;
  std::string changes;
};

SettingsPaths FindPaths() {
  SettingsPaths paths;
  char module[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(State().instance, module, MAX_PATH);
  paths.beside = SettingsPathBeside(std::string(module, n));
  char appData[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
    paths.user = UserSettingsPath(appData);
    paths.changes = UserChangesPath(appData);
  }
  return paths;
}

// Reads a whole settings file. Sharing violations (another program holds the file open
// for writing), missing rights and files past the size limit all count as unreadable.
ReadStatus ReadWholeFile(const std::string& path, std::string* bytes,
                         std::uint64_t* writeTime = nullptr, bool* busy = nullptr) {
  bytes->clear();
  if (busy) *busy = false;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (busy) *busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kMissing
                                                                          : ReadStatus::kUnreadable;
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  bool ok = !(size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) && high == 0 &&
            size < kMaxSettingsFileBytes;
  if (ok) {
    bytes->resize(size);
    DWORD got = 0;
    ok = size == 0 || (ReadFile(file, bytes->data(), size, &got, nullptr) && got == size);
  }
  FILETIME written = {};
  if (ok && writeTime && GetFileTime(file, nullptr, nullptr, &written))
    *writeTime = (std::uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  CloseHandle(file);
  if (!ok) bytes->clear();
  return ok ? ReadStatus::kRead : ReadStatus::kUnreadable;
}

// Writes through a temporary file in the same folder, flushed to the disk before it takes
// the settings file's place, so a failed write or a crash never leaves a truncated file.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) &&
                  wrote == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileA(temporary.c_str());
  return false;
}

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* areas = reinterpret_cast<std::vector<ScreenRect>*>(data);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoA(monitor, &info))
    areas->push_back({info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom});
  return TRUE;
}

// A window position the user cannot reach (a monitor since removed, a hand-edited value)
// is moved onto the nearest monitor's work area.
void BringOntoScreen(Settings& st) {
  std::vector<ScreenRect> areas;
  EnumDisplayMonitors(nullptr, nullptr, &AddWorkArea, reinterpret_cast<LPARAM>(&areas));
  std::int32_t x, y;
  if (PlaceOnScreen(st.Screen_x, st.Screen_y, st.Window_Screen_width + 2 * kFrameBorder,
                    st.Window_Screen_height + 2 * kFrameBorder, areas.data(), int(areas.size()), &x,
                    &y)) {
    st.Screen_x = x;
    st.Screen_y = y;
  }
}

// Another program (an editor saving, a virus scanner, a backup) may hold the file for a
// moment: it is tried again for about a second before the run does without it.
constexpr int kBusyRetries = 10;
constexpr DWORD kBusyRetryMs = 100;

}  // namespace

void LoadSettings() {
  PluginState& s = State();
  const SettingsPaths paths = FindPaths();
  std::string beside, user;
  SettingsCopy besideCopy, userCopy;
  bool busy = false;
  besideCopy.status = ReadWholeFile(paths.beside, &beside, &besideCopy.writeTime, &busy);
  for (int i = 0; busy && i < kBusyRetries; ++i) {
    Sleep(kBusyRetryMs);
    besideCopy.status = ReadWholeFile(paths.beside, &beside, &besideCopy.writeTime, &busy);
  }
  s.besideUnknown = besideCopy.status == ReadStatus::kUnreadable;
  if (!paths.user.empty() && paths.user != paths.beside)
    userCopy.status = ReadWholeFile(paths.user, &user, &userCopy.writeTime);
  Settings& st = s.pipeline.settings;
  switch (ChooseLoadCopy(besideCopy, userCopy)) {
    case SettingsSource::kBeside:
      ReadSettings(IniDocument::FromFileBytes(beside), kSettingsSection, st);
      break;
    case SettingsSource::kUser:
      ReadSettings(IniDocument::FromFileBytes(user), kSettingsSection, st);
      break;
    case SettingsSource::kNone:
      break;  // the values in memory stay
  }
  std::string changes;
  s.pending = {};
  if (!paths.changes.empty() && ReadWholeFile(paths.changes, &changes) == ReadStatus::kRead)
    s.pending = ReadChanges(IniDocument::FromFileBytes(changes), kSettingsSection);
  ApplyChanges(s.pending, st);
  SanitizeSettings(st);
  BringOntoScreen(st);
  s.startSettings = st;
}

void SaveSettings() {
  PluginState& s = State();
  const SettingsPaths paths = FindPaths();
  // Read again now: the files may have changed during the run, and whatever else they hold
  // is kept.
  std::string beside, user;
  const ReadStatus besideStatus = ReadWholeFile(paths.beside, &beside);
  const ReadStatus userStatus =
      paths.user.empty() ? ReadStatus::kMissing : ReadWholeFile(paths.user, &user);
  // A run that did not know the user's file saves the file's values with only the changed
  // keys over them (a run that knew it started from them, kept changes included).
  const PendingChanges changes = AddChanges(s.pending, s.startSettings, s.pipeline.settings);
  Settings values = s.pipeline.settings;
  if (s.besideUnknown) {
    if (besideStatus == ReadStatus::kUnreadable) {
      // Still unknown: keep the changes apart until the file can be read.
      if (paths.changes.empty()) return;
      CreateDirectoryA(FolderOf(paths.changes).c_str(), nullptr);
      WriteWholeFile(paths.changes, ChangesFileBytes(changes, kSettingsSection));
      return;
    }
    if (besideStatus == ReadStatus::kRead) {
      values = Settings{};
      ReadSettings(IniDocument::FromFileBytes(beside), kSettingsSection, values);
      ApplyChanges(changes, values);
      SanitizeSettings(values);
    }
  }
  const SaveOrder order = ChooseSavePaths(paths.beside, besideStatus, paths.user, userStatus);
  for (int i = 0; i < order.count; ++i) {
    const bool toUser = order.paths[i] == &paths.user;
    if (toUser) CreateDirectoryA(FolderOf(paths.user).c_str(), nullptr);
    const std::string bytes = UpdateSettingsFile(toUser ? user : beside, kSettingsSection, values);
    if (WriteWholeFile(*order.paths[i], bytes)) {
      // The kept changes are in a settings file now.
      if (changes.keys && !paths.changes.empty()) DeleteFileA(paths.changes.c_str());
      return;
    }
  }
  // Nowhere writable: the run's changes are lost, as when nothing could be written at all.
}

}  // namespace tarvelo
