#include "ui/portable/settings_path.h"

namespace tarvelo {

std::string SettingsPathBeside(std::string_view libraryPath) {
  const std::size_t slash = libraryPath.rfind('\\');
  if (slash == std::string_view::npos) return kSettingsFileName;
  return std::string(libraryPath.substr(0, slash + 1)) + kSettingsFileName;
}

std::string UserSettingsPath(std::string_view appDataFolder) {
  if (appDataFolder.empty()) return {};
  std::string path(appDataFolder);
  if (path.back() != '\\') path += '\\';
  return path + kUserSettingsFolder + "\\" + kSettingsFileName;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

const std::string& ChooseLoadPath(const std::string& besideLibrary, const std::string& user,
                                  bool userCopyExists) {
  return userCopyExists && !user.empty() ? user : besideLibrary;
}

SaveOrder ChooseSavePaths(const std::string& loadedFrom, const std::string& besideLibrary,
                          const std::string& user) {
  SaveOrder order;
  order.paths[order.count++] = &loadedFrom;
  if (loadedFrom == besideLibrary && !user.empty() && user != besideLibrary)
    order.paths[order.count++] = &user;
  return order;
}

}  // namespace tarvelo
