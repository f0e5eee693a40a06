/*
 * Works out where the settings and changes files lie, which copy a run loads and where it may
 * save, and carries changed keys from one run to the next. AddChanges uses ChangedKeys to merge a
 * run's edits into the pending set, ChangesFileBytes turns that set into file bytes, and
 * ReadChanges and ApplyChanges bring it back over a Settings. Nothing here opens a file: callers
 * pass in paths, read results and parsed documents.
 */
#include "ui/portable/settings_path.h"

#include <cstdio>

#include "ui/portable/ini_file.h"

namespace tarvelo {

std::string SettingsPathBeside(std::string_view libraryPath) {
  const std::size_t slash = libraryPath.rfind('\\');
  if (slash == std::string_view::npos) return kSettingsFileName;
  return std::string(libraryPath.substr(0, slash + 1)) + kSettingsFileName;
}

std::string UserSettingsPath(std::string_view appDataFolder) {
  if (appDataFolder.empty()) return {};
  std::string path(appDataFolder);
  // A folder that already ends in a backslash, such as a drive root, must not get a second one.
  if (path.back() != '\\') path += '\\';
  return path + kUserSettingsFolder + "\\" + kSettingsFileName;
}

std::string UserChangesPath(std::string_view appDataFolder) {
  if (appDataFolder.empty()) return {};
  std::string path(appDataFolder);
  if (path.back() != '\\') path += '\\';
  return path + kUserSettingsFolder + "\\" + kChangesFileName;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  // The backslash itself is dropped, so "C:\a\korvan.ini" gives "C:\a".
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

std::uint32_t ChangedKeys(const Settings& started, const Settings& now) {
  std::uint32_t keys = 0;
  // Bit i stands for entry i of kSettingsKeys, so the table's order gives the mask its meaning,
  // and the table can hold at most 32 entries.
  for (int i = 0; i < kSettingsKeyCount; ++i)
    if (started.*kSettingsKeys[i].field != now.*kSettingsKeys[i].field) keys |= 1u << i;
  return keys;
}

PendingChanges AddChanges(const PendingChanges& pending, const Settings& started,
                          const Settings& now) {
  // Starting from the earlier set keeps keys this run left alone; a key in both takes the newer
  // value.
  PendingChanges out = pending;
  const std::uint32_t changed = ChangedKeys(started, now);
  for (int i = 0; i < kSettingsKeyCount; ++i) {
    if (!(changed & (1u << i))) continue;
    out.keys |= 1u << i;
    out.values.*kSettingsKeys[i].field = now.*kSettingsKeys[i].field;
  }
  return out;
}

void ApplyChanges(const PendingChanges& pending, Settings& s) {
  for (int i = 0; i < kSettingsKeyCount; ++i)
    if (pending.keys & (1u << i))
      s.*kSettingsKeys[i].field = pending.values.*kSettingsKeys[i].field;
}

PendingChanges ReadChanges(const IniDocument& doc, std::string_view section) {
  PendingChanges pending;
  for (int i = 0; i < kSettingsKeyCount; ++i) {
    std::string text;
    std::int32_t value = 0;
    // A key that is missing or has no number leaves its bit clear, so ApplyChanges will not touch
    // that field.
    if (doc.Get(section, kSettingsKeys[i].name, &text) && ParseProfileInt(text, &value)) {
      pending.keys |= 1u << i;
      pending.values.*kSettingsKeys[i].field = value;
    }
  }
  return pending;
}

std::string ChangesFileBytes(const PendingChanges& pending, std::string_view section) {
  IniDocument doc;
  for (int i = 0; i < kSettingsKeyCount; ++i) {
    if (!(pending.keys & (1u << i))) continue;
    // The longest value, "-2147483648", takes 11 characters and a terminator.
    char value[16];
    std::snprintf(value, sizeof value, "%d", int(pending.values.*kSettingsKeys[i].field));
    doc.Set(section, kSettingsKeys[i].name, value);
  }
  return doc.FileBytes();
}

SaveOrder ChooseSavePaths(const std::string& besideLibrary, ReadStatus besideStatus,
                          const std::string& user, ReadStatus userStatus) {
  SaveOrder order;
  // The order stores pointers to the caller's strings, which must outlive it.
  if (besideStatus != ReadStatus::kUnreadable) order.paths[order.count++] = &besideLibrary;
  // When both paths are the same text, the file is listed once at most. With both copies left out,
  // count stays 0.
  if (!user.empty() && user != besideLibrary && userStatus != ReadStatus::kUnreadable)
    order.paths[order.count++] = &user;
  return order;
}

}  // namespace tarvelo
