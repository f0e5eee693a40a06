/*
 * Finds, reads and rewrites the settings file so that a failed or interrupted save keeps the old
 * contents. Loading reads the bytes whole, hands them to the INI rules and then sanitises the
 * settings whatever the outcome. Saving reads the present file again, merges the settings into its
 * text and passes that to ReplaceFileContents, which writes a temporary named after the process,
 * flushes it and renames it over the target. Both steps of a save resolve symbolic links through
 * FinalTarget, so the text is merged from the file that it then replaces.
 */
#include "settings_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/portable/ini_file.h"
#include "ui/portable/settings_rules.h"

namespace tarvelo::cli {
namespace fs = std::filesystem;
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// Reads a whole settings file; what counts as unreadable is the same as in the plug-in.
ReadStatus ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ReadStatus::kMissing;
    *error = Reason(errno);
    return ReadStatus::kUnreadable;
  }
  struct stat st {};
  ReadStatus status = ReadStatus::kRead;
  if (fstat(fd, &st) != 0) {
    *error = Reason(errno);
    status = ReadStatus::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    status = ReadStatus::kUnreadable;
  } else if (std::uint64_t(st.st_size) >= kMaxSettingsFileBytes) {
    *error = "larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MiB";
    status = ReadStatus::kUnreadable;
  } else {
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        bytes->append(chunk, std::size_t(n));
        if (bytes->size() >= kMaxSettingsFileBytes) {  // grew while being read
          *error = "larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MiB";
          status = ReadStatus::kUnreadable;
          break;
        }
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        *error = Reason(errno);
        status = ReadStatus::kUnreadable;
        break;
      }
    }
  }
  close(fd);
  // A read that broke off part way gives no bytes, so a caller cannot take a fragment for the
  // whole file.
  if (status != ReadStatus::kRead) bytes->clear();
  return status;
}

// The file a path finally names: a symbolic link is followed (a chain of them too), so the
// save replaces the file the link points at and the link stays a link.
fs::path FinalTarget(const fs::path& path) {
  fs::path target = path;
  std::error_code ec;
  // Forty hops put an end to a loop of links. A missing target ends the walk too, since it is not
  // a symlink, so a dangling link yields the path it names and a save creates that file.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// "<name>.tmp.<pid>" beside the file, left behind by a run killed while it saved: removed
// once that process is gone.
void RemoveStaleTemporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".tmp.";
  std::error_code ec;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Nine digits at most keep the number within a 32-bit pid_t; a longer one could wrap to
    // another process, or to a negative number, which kill() takes as a process group.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || pid == long(getpid())) continue;
    // Signal 0 sends nothing and just tests for the process. ESRCH means it is gone; EPERM means
    // it lives under another user, so its file stays.
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove(it->path(), ec);
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

std::string SettingsFilePath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && home[0] ? home : ".") / ".config";
  }
  return (base / "tarvelo" / kSettingsFileName).string();
}

ReadStatus LoadSettingsFile(const std::string& path, Settings* s, std::string* error) {
  std::string bytes, reason;
  const ReadStatus status = ReadWholeFile(path, &bytes, &reason);
  if (status == ReadStatus::kRead)
    ReadSettings(IniDocument::FromFileBytes(bytes), kSettingsSection, *s);
  if (status == ReadStatus::kUnreadable)
    *error = "cannot read the settings file '" + path + "' (" + reason + ")";
  // Runs even when nothing was read, so the values the caller passed in are brought into range
  // too.
  SanitizeSettings(*s);
  return status;
}

bool SaveSettingsFile(const std::string& path, const Settings& s, std::string* error) {
  const fs::path target = FinalTarget(path);
  std::string bytes, reason;
  // A missing file passes with empty bytes and is built from nothing. An unreadable one stops the
  // save, because merging into bytes that were not read would drop the user's other sections.
  if (ReadWholeFile(target.string(), &bytes, &reason) == ReadStatus::kUnreadable) {
    *error =
        "cannot read the settings file '" + path + "' (" + reason + "), so it is not overwritten";
    return false;
  }
  const std::string text = UpdateSettingsFile(bytes, kSettingsSection, s);
  if (target != fs::path(path)) RemoveStaleTemporaries(path);  // where earlier saves wrote
  return ReplaceFileContents(path, text, "the settings file ", error);
}

bool ReplaceFileContents(const std::string& path, const std::string& text, const std::string& what,
                         std::string* error) {
  const fs::path target = FinalTarget(path);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  RemoveStaleTemporaries(target);

  // A file the user made private stays private.
  struct stat before {};
  const bool existed = stat(target.c_str(), &before) == 0;
  // Beside the target, because rename() works within one filesystem; the pid keeps two processes
  // apart and lets RemoveStaleTemporaries test the owner later.
  const std::string temp = target.string() + ".tmp." + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot write " + what + "'" + path + "': " + Reason(errno);
    return false;
  }
  bool ok = true;
  int failure = 0;
  // Sets the old mode exactly, as the umask may have trimmed the 0666 given to open(). It comes
  // before the text, so the contents of a 0600 file are written only once the temporary has that
  // mode.
  if (existed && fchmod(fd, before.st_mode & 07777) != 0) {
    ok = false;
    failure = errno;
  }
  if (ok && !WriteAll(fd, text)) {
    ok = false;
    failure = errno;
  }
  // On the disk before it takes the file's place: a crash just after the rename must not
  // leave an empty file.
  if (ok && fsync(fd) != 0) {
    ok = false;
    failure = errno;
  }
  // close() stands first in the test so that it runs after an earlier failure as well; its own
  // error counts only if nothing failed before, which keeps the first cause.
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    *error = "cannot write " + what + "'" + path + "': " + Reason(failure);
    unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    *error = "cannot replace " + what + "'" + path + "': " + Reason(errno);
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = open(target.has_parent_path() ? target.parent_path().c_str() : ".",
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed is not reported as a failure: the new file is
  // already in place.
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

}  // namespace tarvelo::cli
