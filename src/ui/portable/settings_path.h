#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pipeline/settings.h"

namespace tarvelo {

class IniDocument;

inline constexpr const char* kSettingsFileName = "korvan.ini";
inline constexpr const char* kSettingsSection = "Tarvelo Visualizer";
// Below the user's application-data folder, for when the library's folder is read-only.
inline constexpr const char* kUserSettingsFolder = "Tarvelo";
// Beside the user's copy: what runs changed while the file beside the library could not
// be read (see PendingChanges below).
inline constexpr const char* kChangesFileName = "korvan-changes.ini";

// The library's path cut after its last backslash, then "korvan.ini"; the bare name when
// the path has no backslash.
std::string SettingsPathBeside(std::string_view libraryPath);
// "<appData>\Tarvelo\korvan.ini"; empty when the folder is unknown.
std::string UserSettingsPath(std::string_view appDataFolder);
// "<appData>\Tarvelo\korvan-changes.ini"; empty when the folder is unknown.
std::string UserChangesPath(std::string_view appDataFolder);
// The folder part of a settings path ("" for a bare name).
std::string FolderOf(std::string_view path);

// What a front end found when it tried to read one copy of the settings file.
enum class ReadStatus {
  kMissing,     // no such file: the defaults (or the other copy) apply
  kRead,        // read whole
  kUnreadable,  // there, but it could not be read (no permission, held open by another
                // program, too large, ...): never overwritten, since what it holds is unknown
};

struct SettingsCopy {
  ReadStatus status = ReadStatus::kMissing;
  std::uint64_t writeTime = 0;  // last write, in any unit that grows with time
};

// Which copy a run starts from. The copy beside the library is the one users edit; the
// user's copy appears when a run could not write beside the library (a read-only folder,
// the file held open by another program), and from then on the two may each be the newer.
// So the copy written last wins, the one beside the library when the times are equal; a
// copy that could not be read is never chosen.
enum class SettingsSource { kNone, kBeside, kUser };
SettingsSource ChooseLoadCopy(const SettingsCopy& beside, const SettingsCopy& user);

// Where to try writing at the end of a run, in order: beside the library, then the user's
// copy; a copy that exists but cannot be read is left out (writing it would lose whatever
// it holds). The first write that succeeds ends the save.
struct SaveOrder {
  int count = 0;
  const std::string* paths[2] = {};
};
SaveOrder ChooseSavePaths(const std::string& besideLibrary, ReadStatus besideStatus,
                          const std::string& user, ReadStatus userStatus);

// A run that could not read the file beside the library (another program held it open
// past the retries) does not know the user's values: it starts from the best it has, but
// its end must not put those values in place of the user's, in that file or in a newer
// user's copy that would win over it. Such a run keeps only the keys it changed, with
// their values, in the changes file; the next run that can read the user's file takes the
// file's values, puts the kept keys over them, and saves the whole as any run does, after
// which the changes file goes. Later changes to a key win over earlier ones.
struct PendingChanges {
  std::uint32_t keys = 0;  // bit i: kSettingsKeys[i] was changed
  Settings values;         // the changed keys' values (the others are not used)
};
// The keys whose values differ between the start of a run and now.
std::uint32_t ChangedKeys(const Settings& started, const Settings& now);
// `pending` with the keys `now` changed since `started` added (their values from `now`).
PendingChanges AddChanges(const PendingChanges& pending, const Settings& started,
                          const Settings& now);
// Puts the pending keys' values over `s`.
void ApplyChanges(const PendingChanges& pending, Settings& s);
// The keys a changes file holds as numbers, in the settings section.
PendingChanges ReadChanges(const IniDocument& doc, std::string_view section);
// A changes file's bytes holding exactly the pending keys, in file order.
std::string ChangesFileBytes(const PendingChanges& pending, std::string_view section);

}  // namespace tarvelo
