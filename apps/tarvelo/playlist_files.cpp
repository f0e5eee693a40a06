/*
 * Turns the list options of a command line into a PairSchedule. AddPlaylistOptions binds the
 * options to a PlaylistOptions, which the parser fills in; LoadSchedule then picks the file they
 * name, reads it whole through ReadListFile, has ParsePairList turn the text into entries and
 * builds the switching rule from the same options. Lines with a problem are reported on standard
 * error and skipped, while a file that cannot be read or leaves no entry gives no schedule.
 * LoadSchedule therefore makes sense only after the command line has been parsed.
 */
#include "tarvelo/playlist_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tarvelo/settings_file.h"

namespace tarvelo::cli {
namespace fs = std::filesystem;
namespace {

// No list of pairs comes near this; a larger file is something else given by mistake.
constexpr std::size_t kMaxListBytes = std::size_t(16) << 20;

}  // namespace

// CLI11 keeps references to the fields of *o and writes them during the parse, so *o must outlive
// it.
void AddPlaylistOptions(CLI::App* command, PlaylistOptions* o, bool render) {
  CLI::Option* list =
      command
          ->add_option("--playlist", o->playlist,
                       "Play the pairs in FILE, one 'ANIMATION + EFFECT' a line, switching every "
                       "--switch seconds or --switch-beats beats (the favourites file, "
                       "~/.config/tarvelo/favourites.txt, is such a list)")
          ->type_name("FILE");
  CLI::Option* timeline =
      command
          ->add_option("--timeline", o->timeline,
                       "Switch at the times in FILE, one 'M:SS[.s] ANIMATION + EFFECT' a line")
          ->type_name("FILE");
  // LoadSchedule reads one file and takes the timeline when both are set, so giving both is
  // refused at the parse.
  list->excludes(timeline);
  // PositiveNumber refuses 0, which keeps 0 free to mean "not given" in switchSeconds.
  CLI::Option* seconds = command
                             ->add_option("--switch", o->switchSeconds,
                                          "Seconds between switches of the playlist (default: 12)")
                             ->type_name("SECONDS")
                             ->check(CLI::PositiveNumber)
                             ->needs(list);
  CLI::Option* beats =
      command
          ->add_option("--switch-beats", o->switchBeats,
                       "Switch the playlist on every Nth beat of the music instead")
          ->type_name("N")
          ->check(CLI::Range(1, 100000))
          ->needs(list);
  // LoadSchedule looks at the beats first, so seconds given beside them would be dropped without a
  // word.
  seconds->excludes(beats);
  CLI::Option* shuffle =
      command->add_flag("--shuffle", o->shuffle, "Play the playlist in a shuffled order")
          ->needs(list);
  command
      ->add_option("--shuffle-seed", o->shuffleSeed,
                   "Seed of the shuffled order; the same seed gives the same order (default: 1)")
      ->type_name("N")
      ->needs(shuffle);
  if (render)
    command->add_flag("--print-timeline", o->printTimeline,
                      "Print the switch times used on standard output, in the form --timeline "
                      "reads");
}

ReadStatus ReadListFile(const std::string& path, std::string* text, std::string* error) {
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kUnreadable;
  }
  // A folder opens for reading without an error and fails only at read, so it is caught here with
  // a clearer reason. When fstat itself fails, reading simply goes on.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = "it is a folder";
    return ReadStatus::kUnreadable;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text->append(chunk, std::size_t(n));
      // The size is checked as the data comes in because a pipe has no size to ask for beforehand.
      // Memory stays within the limit plus about one chunk.
      if (text->size() > kMaxListBytes) {
        close(fd);
        text->clear();
        *error = "larger than " + std::to_string(kMaxListBytes >> 20) + " MiB";
        return ReadStatus::kUnreadable;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      close(fd);
      text->clear();
      return ReadStatus::kUnreadable;
    }
  }
  close(fd);
  return ReadStatus::kRead;
}

std::optional<PairSchedule> LoadSchedule(const PlaylistOptions& o, const char* verb,
                                         const char* goingOn, bool* usable) {
  *usable = true;
  // No list wanted also returns nullopt, but with *usable still true; that flag is how the caller
  // tells it from a file that failed.
  if (!o.wanted()) return std::nullopt;
  const bool timed = !o.timeline.empty();
  const std::string& path = timed ? o.timeline : o.playlist;
  const char* kind = timed ? "timeline" : "playlist";
  std::string text, error;
  // A missing file is as much an error here as an unreadable one, since the user named it.
  if (ReadListFile(path, &text, &error) != ReadStatus::kRead) {
    std::fprintf(stderr, "tarvelo %s: cannot read the %s '%s': %s%s\n", verb, kind, path.c_str(),
                 error.c_str(), goingOn);
    *usable = false;
    return std::nullopt;
  }
  PairList list = ParsePairList(text, timed);
  for (const PairList::Problem& p : list.problems)
    std::fprintf(stderr, "tarvelo %s: %s:%d: %s; line skipped\n", verb, path.c_str(), p.line,
                 p.problem.c_str());
  if (list.entries.empty()) {
    std::fprintf(stderr, "tarvelo %s: the %s '%s' names no pair ('ANIMATION + EFFECT')%s\n", verb,
                 kind, path.c_str(), goingOn);
    *usable = false;
    return std::nullopt;
  }
  SwitchRule rule;
  if (timed) {
    rule.mode = SwitchRule::kTimeline;
  } else if (o.switchBeats > 0) {
    rule.mode = SwitchRule::kBeats;
    rule.beats = o.switchBeats;
  } else {
    rule.mode = SwitchRule::kSeconds;
    const double seconds = o.switchSeconds > 0.0 ? o.switchSeconds : kDefaultSwitchSeconds;
    // The cap of 1e9 seconds keeps the product at 1e12, well inside 64 bits. The floor of 1 ms
    // stops a tiny value becoming an interval of zero: 2.5 gives 2500, while 0.0001 rounds to 0
    // and is raised to 1.
    rule.intervalMs = std::max<std::int64_t>(1, std::llround(std::min(seconds, 1e9) * 1000.0));
  }
  rule.shuffle = o.shuffle;
  rule.shuffleSeed = o.shuffleSeed;
  return PairSchedule(std::move(list), rule);
}

std::string FavouritesFilePath() {
  return (fs::path(SettingsFilePath()).parent_path() / "favourites.txt").string();
}

}  // namespace tarvelo::cli
