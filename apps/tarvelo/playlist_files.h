#pragma once
// The list files on disk and the command-line options that name them: --playlist,
// --timeline, --switch, --switch-beats, --shuffle, --shuffle-seed and, for render,
// --print-timeline; and the favourites file in the settings folder.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "tarvelo/playlist.h"
#include "ui/portable/settings_path.h"

namespace tarvelo::cli {

struct PlaylistOptions {
  std::string playlist;        // a list of pairs, played in order or shuffled
  std::string timeline;        // pairs at given times
  double switchSeconds = 0.0;  // 0: not given
  int switchBeats = 0;         // 0: not given
  bool shuffle = false;
  std::uint32_t shuffleSeed = 1;
  bool printTimeline = false;  // render only
  bool wanted() const { return !playlist.empty() || !timeline.empty(); }
};

// Seconds between switches when a playlist gives neither --switch nor --switch-beats: as long
// as the Random animation keeps a pick.
inline constexpr double kDefaultSwitchSeconds = 12.0;

// Adds the options to a verb; `render` adds --print-timeline too.
void AddPlaylistOptions(CLI::App* command, PlaylistOptions* options, bool render);

// Reads a list or favourites file whole. Anything that reads to its end is taken (a pipe such
// as <(...) too); a folder, a file that cannot be opened or one larger than any list gives
// kUnreadable with a one-line reason, a file that is not there kMissing.
ReadStatus ReadListFile(const std::string& path, std::string* text, std::string* error);

// The schedule the options ask for. Each line that names nothing is one line on standard
// error ("tarvelo VERB: FILE:LINE: problem; line skipped"). A file that cannot be read or
// names no pair at all is one line, ending in `goingOn` (what the run does instead), and no
// schedule; *usable is then false.
std::optional<PairSchedule> LoadSchedule(const PlaylistOptions& options, const char* verb,
                                         const char* goingOn, bool* usable);

// The favourites file: favourites.txt beside the settings file.
std::string FavouritesFilePath();


}  // namespace tarvelo::cli
