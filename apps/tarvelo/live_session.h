#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/sound_data.h"
#include "common/sound_level.h"
#include "tarvelo/entry_names.h"
#include "tarvelo/playlist_files.h"

namespace tarvelo::cli {

// Where the live window's sound comes from: a file played through the sound card, or what
// the computer plays, captured from its output.
class SoundFeed {
 public:
  virtual ~SoundFeed() = default;
  virtual void Start() {}
  // The sound arrays for the frame about to be drawn.
  virtual void Fill(SoundFrame* frame) = 0;
  virtual void TogglePause() {}
  // True while TogglePause holds the sound.
  virtual bool Paused() const { return false; }
  // True when the sound has ended and the window should close.
  virtual bool Finished() { return false; }

  // Several tracks: the next (1) or previous (-1) one, and the one playing for the window's
  // title ("" when there is nothing to add to it).
  virtual void StepTrack(int) {}
  virtual std::string TrackTitle() const { return {}; }

  // The gain or automatic level the sound gets before the visuals see it (set by the live
  // window for the run; null: none).
  SoundLevel* level = nullptr;
};

// Options every live verb has.
struct LiveOptions {
  int quitAfterFrames = 0;        // 0: run until closed
  std::vector<std::string> keys;  // typed one by one, keyInterval frames apart
  int keyInterval = 10;
  std::string animation, effect;  // start with these entries (names or indices)
  std::string title = "Tarvelo Visualizer";
  PlaylistOptions playlist;  // --playlist, --timeline and their switching
  // Sensitivity: a gain in dB (unset: the saved one), or the automatic level.
  std::optional<int> gainDb;
  bool autoLevel = false;
  // The monitor full screen goes to (from 0); unset: the one the window is on.
  std::optional<int> display;
};
void AddLiveOptions(CLI::App* command, LiveOptions* options);

// Starts SDL's video subsystem for a window; false (with a message naming `verb`) when there
// is no display to show one on. SDL would otherwise fall back to drawing off screen.
bool StartVideo(const char* verb);

// Runs the live window until it is closed, the feed ends, the frame limit is reached or
// SIGINT/SIGTERM arrives; loads the settings before and saves them after in every case.
// `verb` prefixes messages. Returns an exit code.
// One line on standard error and false when --animation or --effect names no entry.
bool CheckLiveOptions(const LiveOptions& options, const char* verb);

int RunLiveWindow(SoundFeed& feed, const LiveOptions& options, const char* verb);

// Index of a catalogue entry from its name or number, or -1.

}  // namespace tarvelo::cli
