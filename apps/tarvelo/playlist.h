#pragma once
// Choosing what plays: lists of animation + effect pairs, their switching schedule (by
// seconds, by beats or at given times), shuffling, holding the picture (lock) and the
// favourites list. Nothing here touches a window, a file or the system clock, so the live
// window and the render command make the same decisions and tests can drive them directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/catalogue.h"
#include "pipeline/frame_pass.h"

namespace tarvelo::cli {

// One picture: an animation and an effect, by catalogue index. Either may be Random.
struct EntryPair {
  int animation = kRandomAnimationIndex;
  int effect = 0;
  friend bool operator==(const EntryPair&, const EntryPair&) = default;
};

// "Spectrum3DHeartSurface + Blur".
std::string PairText(const EntryPair& pair);

// What the picture shows now: a Random entry stands for the entry it has picked (when it has
// picked one), so the name can be copied or kept as a favourite.
EntryPair ShownPair(const Settings& s, const RandomEntryState& random);

// ---------------------------------------------------------------------------------------
// Lines and times.

// A time as "M:SS", "M:SS.s…", "H:MM:SS(.s…)" or plain seconds "12.5", in whole
// milliseconds (more decimals are rounded). False for anything else.
bool ParseClockTime(std::string_view text, std::int64_t* ms);
// "0:00", "0:12.5", "1:02.04", "75:00.001": minutes, two-digit seconds and only the
// decimals needed; ParseClockTime reads it back exactly.
std::string FormatClockTime(std::int64_t ms);

// One line of a list: blank lines and lines starting with '#' are nothing; otherwise
// "ANIMATION + EFFECT" (names in any case, or indices), led by a time in a timeline.
struct ListLine {
  enum Kind { kNothing, kPair, kBad } kind = kNothing;
  EntryPair pair;
  std::int64_t timeMs = 0;  // timelines only
  std::string problem;      // kBad: what is wrong, e.g. "no animation 'Foo'"
};
ListLine ParseListLine(std::string_view line, bool timed);

// A whole list file's text (any line ending, a leading UTF-8 byte-order mark allowed).
struct PairList {
  struct Entry {
    EntryPair pair;
    std::int64_t timeMs = 0;
    int line = 0;  // 1-based
  };
  std::vector<Entry> entries;  // a timeline's in time order (stable for equal times)
  struct Problem {
    int line = 0;
    std::string text;  // the line as written
    std::string problem;
  };
  std::vector<Problem> problems;  // one per line that names nothing usable
};
PairList ParsePairList(std::string_view text, bool timed);

// The lines of a file's text, each without its line ending ("\n", "\r\n" or "\r").
std::vector<std::string> SplitLines(std::string_view text);

// ---------------------------------------------------------------------------------------
// Order and schedule.

// A small deterministic generator for shuffles (splitmix64), separate from the
// visualiser's own random stream so shuffling never changes what the entries draw.
class ShuffleRandom {
 public:
  explicit ShuffleRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // 0 .. n-1.
  std::uint32_t Below(std::uint32_t n) { return std::uint32_t(Next() % n); }

 private:
  std::uint64_t state_;
};

// The positions of a list in playing order: 0, 1, 2, … round and round, or, shuffled, each
// round a new order from the seed; a new round never starts with the entry the last one
// ended on (when there are two or more).
class PlayOrder {
 public:
  PlayOrder(int count, bool shuffle, std::uint64_t seed);
  int Next();

 private:
  void NewRound();
  int count_;
  bool shuffle_;
  ShuffleRandom random_;
  std::vector<int> round_;
  std::size_t at_ = 0;
  int last_ = -1;
};

// How a list switches.
struct SwitchRule {
  enum Mode { kSeconds, kBeats, kTimeline } mode = kSeconds;
  std::int64_t intervalMs = 12000;  // kSeconds
  int beats = 4;                    // kBeats: switch on every Nth beat
  bool shuffle = false;
  std::uint64_t shuffleSeed = 1;
};

// When each pair of a list comes up. The caller asks before every frame with the frame's
// time (milliseconds since the list started, never going back) and reports after it whether
// the frame had a beat. A beat is only known once its frame is drawn, so a switch on a beat
// shows from the next frame.
//
// While held (the lock), nothing switches: by seconds and by beats the count starts again
// when the hold ends; a timeline keeps its place in time and switches at its next time.
class PairSchedule {
 public:
  PairSchedule(PairList list, SwitchRule rule);
  // The pair to show from this frame on, when it changes (the first frame always gets one,
  // unless a timeline starts later).
  std::optional<EntryPair> BeforeFrame(std::int64_t ms);
  void AfterFrame(bool beat);
  void SetHeld(bool held);
  bool held() const { return held_; }
  const PairList& list() const { return list_; }
  const SwitchRule& rule() const { return rule_; }

 private:
  PairList list_;
  SwitchRule rule_;
  PlayOrder order_;
  bool started_ = false;
  bool held_ = false;
  bool restartCount_ = false;  // the hold ended: count from the next frame
  std::int64_t lastSwitchMs_ = 0;
  int beatsSeen_ = 0;
  bool beatSwitchDue_ = false;
  std::size_t nextTimed_ = 0;  // timeline: the first entry not yet reached
};

// ---------------------------------------------------------------------------------------
// Applying choices to the frame pass.

// Selects the pair, restarting only the stage whose entry changes; true when anything did.
bool ApplyPair(Pipeline& p, const EntryPair& pair);

// Keeps the selected Random entries on their current picks for the frame about to be drawn
// (their switch times are moved up to now). An entry that has picked nothing yet still makes
// its first pick.
void HoldRandomPicks(const Settings& s, RandomEntryState& random, std::uint32_t nowMs);

// Milliseconds a list has been playing: the frame clock less the time spent paused.
class ListClock {
 public:
  // The first call starts the count.
  std::int64_t Now(std::uint32_t clockMs);
  void SetPaused(bool paused, std::uint32_t clockMs);
  bool paused() const { return paused_; }

 private:
  bool started_ = false;
  bool paused_ = false;
  std::uint32_t lastMs_ = 0;
  std::int64_t elapsed_ = 0;
};

// A switch a run made, for --print-timeline.
struct TimelineEntry {
  std::int64_t ms = 0;
  EntryPair pair;
};
// One "TIME ANIMATION + EFFECT" line per entry, which --timeline reads back.
std::string FormatTimeline(const std::vector<TimelineEntry>& entries);

// Steers a frame pass through a schedule and, while locked, holds the picture, Random
// included. Used by the render command (no lock) and the live window.
class ListPlayer {
 public:
  explicit ListPlayer(std::optional<PairSchedule> schedule) : schedule_(std::move(schedule)) {}
  // Before the frame at list time `ms`; `clockMs` is the frame pass's clock (Random's).
  // True when the selection changed.
  bool BeforeFrame(Pipeline& p, std::int64_t ms, std::uint32_t clockMs);
  void AfterFrame(const Pipeline& p);
  void SetLocked(bool locked);
  bool locked() const { return locked_; }
  bool hasList() const { return schedule_.has_value(); }
  // Every selection the schedule made, with its time, starting with what showed at 0:00.
  const std::vector<TimelineEntry>& timeline() const { return timeline_; }

 private:
  std::optional<PairSchedule> schedule_;
  bool locked_ = false;
  bool first_ = true;
  std::vector<TimelineEntry> timeline_;
};

// ---------------------------------------------------------------------------------------
// Favourites: a list file the user may also edit by hand. Every line is kept as written;
// adding appends one line, removing takes out the lines naming that pair and nothing else.
class FavouritesText {
 public:
  FavouritesText() = default;
  explicit FavouritesText(std::string_view text);
  // The pairs in file order, without repeats; lines naming nothing are left out.
  std::vector<EntryPair> Pairs() const;
  bool Contains(const EntryPair& pair) const;
  // Adds the pair (true) or, when it is there, removes every line naming it (false).
  bool Toggle(const EntryPair& pair);
  // The lines that name nothing, as for a playlist.
  const std::vector<PairList::Problem>& problems() const { return problems_; }
  std::string Text() const;

 private:
  void Reparse();
  std::vector<std::string> lines_;
  std::string newline_ = "\n";
  bool bom_ = false;
  bool endsWithNewline_ = true;
  std::vector<PairList::Problem> problems_;
};

}  // namespace tarvelo::cli
