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

SettingsSource ChooseLoadCopy(const SettingsCopy& beside, const SettingsCopy& user) {
  const bool haveBeside = beside.status == ReadStatus::kRead;
  const bool haveUser = user.status == ReadStatus::kRead;
  if (haveBeside && haveUser)
    return user.writeTime > beside.writeTime ? SettingsSource::kUser : SettingsSource::kBeside;
  if (haveBeside) return SettingsSource::kBeside;
  if (haveUser) return SettingsSource::kUser;
  return SettingsSource::kNone;
}

SaveOrder ChooseSavePaths(const std::string& besideLibrary, ReadStatus besideStatus,
                          const std::string& user, ReadStatus userStatus) {
  SaveOrder order;
  if (besideStatus != ReadStatus::kUnreadable) order.paths[order.count++] = &besideLibrary;
  if (!user.empty() && user != besideLibrary && userStatus != ReadStatus::kUnreadable)
    order.paths[order.count++] = &user;
  return order;
}

}  // namespace tarvelo
