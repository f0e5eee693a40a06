/*
 * Keeps one number, the gain in decibels, in a small INI file next to the settings file. Loading
 * scans the lines for the key without regard to sections. Saving writes the whole text anew to a
 * temporary and renames it, so a reader finds either the old file or the new one.
 */
#include "sound_level_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/write_error.h"
#include "settings_file.h"

namespace tarvelo::cli {

std::string SoundLevelFilePath() {
  return (std::filesystem::path(SettingsFilePath()).parent_path() / "sound.ini").string();
}

bool LoadSoundGain(const std::string& path, int* db) {
  std::ifstream in(path);
  bool found = false;
  for (std::string line; in && std::getline(in, line);) {
    int value = 0;
    char end = 0;
    // The %c catches anything but blanks after the number: "Gain_dB = -6" converts one item and
    // counts, "Gain_dB=-6x" converts two and is passed over. The last good line wins.
    if (std::sscanf(line.c_str(), " Gain_dB = %d %c", &value, &end) == 1) {
      *db = value;
      found = true;
    }
  }
  return found;
}

bool SaveSoundGain(const std::string& path, int db, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  const std::string text = "[Sound]\nGain_dB=" + std::to_string(db) + "\n";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = CannotWrite(path, errno);
    return false;
  }
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  const int writeError = errno;
  if (::close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : writeError;
    ::unlink(temp.c_str());
    *error = CannotWrite(path, e);
    return false;
  }
  return true;
}

}  // namespace tarvelo::cli
