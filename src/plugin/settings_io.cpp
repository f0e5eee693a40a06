// The settings file: read at Init, written at Quit. Beside the library, with a copy in the
// user's application-data folder when the library's folder cannot be written.
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <string>

#include "plugin/plugin_state.h"
#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"

namespace tarvelo {
namespace {

struct SettingsPaths {
  std::string beside;
  std::string user;
};

SettingsPaths FindPaths() {
  SettingsPaths paths;
  char module[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(State().instance, module, MAX_PATH);
  paths.beside = SettingsPathBeside(std::string(module, n));
  char appData[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
    paths.user = UserSettingsPath(appData);
  return paths;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  bool ok = size != INVALID_FILE_SIZE && size < (1u << 24);
  if (ok) {
    text->resize(size);
    DWORD got = 0;
    ok = size == 0 || (ReadFile(file, text->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(file);
  return ok;
}

// Writes through a temporary file in the same folder, so a failed write never leaves a
// truncated settings file behind.
bool WriteWholeFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok =
      WriteFile(file, text.data(), DWORD(text.size()), &wrote, nullptr) && wrote == text.size();
  CloseHandle(file);
  if (ok && MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileA(temporary.c_str());
  return false;
}

bool SaveTo(const std::string& path, const Settings& settings) {
  std::string text;
  ReadWholeFile(path, &text);  // keep whatever else the file holds
  IniDocument doc(text);
  WriteSettings(doc, kSettingsSection, settings);
  return WriteWholeFile(path, doc.Text());
}

}  // namespace

void LoadSettings() {
  PluginState& s = State();
  const SettingsPaths paths = FindPaths();
  s.settingsLoadedFrom = ChooseLoadPath(paths.beside, paths.user, FileExists(paths.user));
  std::string text;
  if (!ReadWholeFile(s.settingsLoadedFrom, &text)) return;  // defaults stay
  ReadSettings(IniDocument(text), kSettingsSection, s.pipeline.settings);
}

void SaveSettings() {
  PluginState& s = State();
  const SettingsPaths paths = FindPaths();
  if (s.settingsLoadedFrom.empty()) s.settingsLoadedFrom = paths.beside;
  const SaveOrder order = ChooseSavePaths(s.settingsLoadedFrom, paths.beside, paths.user);
  for (int i = 0; i < order.count; ++i) {
    const std::string& path = *order.paths[i];
    if (&path == &paths.user || path == paths.user)
      CreateDirectoryA(FolderOf(path).c_str(), nullptr);
    if (SaveTo(path, s.pipeline.settings)) return;
  }
  // Nowhere writable: the run's changes are lost, as when nothing could be written at all.
}

}  // namespace tarvelo
