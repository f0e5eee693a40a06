#pragma once
#include <string>
#include <string_view>

namespace tarvelo {

inline constexpr const char* kSettingsFileName = "korvan.ini";
inline constexpr const char* kSettingsSection = "Tarvelo Visualizer";
// Below the user's application-data folder, for when the library's folder is read-only.
inline constexpr const char* kUserSettingsFolder = "Tarvelo";

// The library's path cut after its last backslash, then "korvan.ini"; the bare name when
// the path has no backslash.
std::string SettingsPathBeside(std::string_view libraryPath);
// "<appData>\Tarvelo\korvan.ini"; empty when the folder is unknown.
std::string UserSettingsPath(std::string_view appDataFolder);
// The folder part of a settings path ("" for a bare name).
std::string FolderOf(std::string_view path);

// Which copy to read: the user's copy wins once it exists, since it only appears when the
// library's folder could not be written and so holds the newer values.
const std::string& ChooseLoadPath(const std::string& besideLibrary, const std::string& user,
                                  bool userCopyExists);

// Writing at the end of a run: first where the settings were read from, then (only when
// that failed and it was the library's folder) the user's copy.
struct SaveOrder {
  int count = 0;
  const std::string* paths[2] = {};
};
SaveOrder ChooseSavePaths(const std::string& loadedFrom, const std::string& besideLibrary,
                          const std::string& user);

}  // namespace tarvelo
