/*
 * Turns playlist, timeline and favourites text into pairs of an animation and an effect, and
 * decides when the window changes from one pair to the next. ParseListLine is the shared line
 * parser behind ParsePairList and FavouritesText. PairSchedule takes the parsed list and is asked
 * before a frame for a pair to switch to, then told after it whether there was a beat. ListPlayer
 * drives that schedule, writes its choice into the settings through ApplyPair and records the
 * timeline. Times come in from the caller, so nothing here reads a clock.
 */
#include "tarvelo/playlist.h"

#include <algorithm>
#include <cstdio>

#include "tarvelo/entry_names.h"

namespace tarvelo::cli {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, which must stay alive while it is used. Line ends
// are stripped only at the back.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whole digits as a number; false when too long to be a sensible time.
bool Digits(std::string_view s, std::int64_t* v) {
  // Nine digits at most keep the arithmetic in range: even 999999999 hours, turned into
  // milliseconds, fits in 64 bits.
  if (!AllDigits(s) || s.size() > 9) return false;
  *v = 0;
  for (char c : s) *v = *v * 10 + (c - '0');
  return true;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

const char* SafeAnimationName(int i) {
  return i >= 0 && i < kAnimationCount ? AnimationName(i) : "?";
}
const char* SafeEffectName(int i) {
  return i >= 0 && i < kEffectCount ? EffectName(i) : "?";
}

}  // namespace

std::string PairText(const EntryPair& pair) {
  return std::string(SafeAnimationName(pair.animation)) + " + " + SafeEffectName(pair.effect);
}

// A Random entry is replaced by what it has picked; before its first pick the pair keeps the
// Random entry itself.
EntryPair ShownPair(const Settings& s, const RandomEntryState& random) {
  EntryPair pair{s.Animation_Id, s.Effect_Id};
  if (pair.animation == kRandomAnimationIndex && random.pickedAnimation >= 0)
    pair.animation = random.pickedAnimation;
  if (pair.effect == kRandomEffectIndex && random.pickedEffect >= 0)
    pair.effect = random.pickedEffect;
  return pair;
}

// Writes *ms only on success. "1:02:03.4567" gives the fields 1, 2 and 3, so 3723 seconds, and the
// fraction rounds to 457, for 3723457 ms. The first field has no limit of 60, so "90:00" is an
// hour and a half. A dot with no digits after it is refused.
bool ParseClockTime(std::string_view text, std::int64_t* ms) {
  text = Trim(text);
  std::string_view whole = text, fraction;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
    if (!AllDigits(fraction)) return false;
  }
  // Up to three fields: [[H:]M:]S, the fields after the first two digits each.
  std::int64_t fields[3] = {0, 0, 0};
  int count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = whole.find(':', start);
    const std::string_view field = whole.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // The count is tested first, so a fourth field is refused before &fields[3] could be written.
    if (count == 3 || !Digits(field, &fields[count])) return false;
    if (count > 0 && (field.size() != 2 || fields[count] >= 60)) return false;
    ++count;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  std::int64_t seconds = 0;
  for (int i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
  std::int64_t milli = 0;
  for (std::size_t i = 0; i < 3; ++i)
    milli = milli * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // Rounding may make this 1000, which simply carries into the next second in the sum: 1.9996
  // becomes 2000 ms.
  if (fraction.size() > 3 && fraction[3] >= '5') ++milli;
  *ms = seconds * 1000 + milli;
  return true;
}

// 83450 ms becomes "1:23.45". Hours are not split off, so 3723000 ms is "62:03", which
// ParseClockTime reads back as the same time.
std::string FormatClockTime(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%lld:%02d", static_cast<long long>(ms / 60000),
                              int(ms / 1000 % 60));
  std::string out(text, std::size_t(n));
  if (int frac = int(ms % 1000)) {
    std::snprintf(text, sizeof text, ".%03d", frac);
    // The fraction is not zero here, so stripping zeros stops at a digit before it can reach the
    // dot.
    std::string f = text;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out;
}

// Takes \n, \r\n and a lone \r as line ends. "a\r\n\rb" gives "a", "" and "b"; a line end at the
// very end of the text adds no empty line after it.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

ListLine ParseListLine(std::string_view line, bool timed) {
  ListLine out;
  line = Trim(line);
  if (line.empty() || line.front() == '#') return out;
  // From here on a line counts as bad until both names are found, so the early returns only have
  // to fill in the problem.
  out.kind = ListLine::kBad;
  std::string_view rest = line;
  const std::size_t gap = line.find_first_of(" \t");
  const std::string_view first = line.substr(0, gap);
  if (timed) {
    if (!ParseClockTime(first, &out.timeMs)) {
      out.problem = std::string(first);
      out.problem.insert(out.problem.begin(), '\'');
      out.problem += "' is not a time (M:SS or M:SS.s)";
      return out;
    }
    rest = gap == std::string_view::npos ? std::string_view() : Trim(line.substr(gap));
    if (rest.empty()) {
      out.problem = "a time with no 'ANIMATION + EFFECT' after it";
      return out;
    }
  } else {
    std::int64_t ignored = 0;
    // The colon is required because a bare number is also a valid time: without that test "3 + 5",
    // a pair given by index, would be rejected as a timed line.
    if (gap != std::string_view::npos && first.find(':') != std::string_view::npos &&
        ParseClockTime(first, &ignored)) {
      out.problem = "times belong in a --timeline file, not in a playlist";
      return out;
    }
  }
  // The first plus splits the line; a later one stays in the effect's text.
  const std::size_t plus = rest.find('+');
  if (plus == std::string_view::npos) {
    out.problem = "expected 'ANIMATION + EFFECT'";
    return out;
  }
  const std::string animation(Trim(rest.substr(0, plus)));
  const std::string effect(Trim(rest.substr(plus + 1)));
  if (animation.empty() || effect.empty()) {
    out.problem = "expected 'ANIMATION + EFFECT'";
    return out;
  }
  out.pair.animation = ParseAnimation(animation);
  out.pair.effect = ParseEffect(effect);
  if (out.pair.animation < 0 && out.pair.effect < 0)
    out.problem = "no animation '" + animation + "' and no effect '" + effect + "'";
  else if (out.pair.animation < 0)
    out.problem = "no animation '" + animation + "'";
  else if (out.pair.effect < 0)
    out.problem = "no effect '" + effect + "'";
  else
    out.kind = ListLine::kPair;
  return out;
}

// Bad lines are collected and do not stop the parse. Line numbers count from 1 and include blank
// and comment lines, so they match what an editor shows.
PairList ParsePairList(std::string_view text, bool timed) {
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  PairList list;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ListLine l = ParseListLine(lines[i], timed);
    if (l.kind == ListLine::kPair)
      list.entries.push_back({l.pair, l.timeMs, int(i + 1)});
    else if (l.kind == ListLine::kBad)
      list.problems.push_back({int(i + 1), std::string(Trim(lines[i])), l.problem});
  }
  // The sort is stable, so entries with equal times keep their file order, and PairSchedule then
  // shows the last of them.
  if (timed)
    std::stable_sort(
        list.entries.begin(), list.entries.end(),
        [](const PairList::Entry& a, const PairList::Entry& b) { return a.timeMs < b.timeMs; });
  return list;
}

// ---------------------------------------------------------------------------------------

std::uint64_t ShuffleRandom::Next() {
  // Only state_ carries over between calls; the steps below mix a copy of it. The same seed
  // therefore gives the same shuffles.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

PlayOrder::PlayOrder(int count, bool shuffle, std::uint64_t seed)
    : count_(std::max(0, count)), shuffle_(shuffle), random_(seed) {}

void PlayOrder::NewRound() {
  round_.resize(std::size_t(count_));
  for (int i = 0; i < count_; ++i) round_[std::size_t(i)] = i;
  // Each slot, from the last down, swaps with a random one at or below it. If the new round would
  // open with the entry that closed the previous one, that entry changes places with a later one,
  // so with two or more entries none shows twice in a row.
  if (shuffle_) {
    for (int i = count_ - 1; i > 0; --i)
      std::swap(round_[std::size_t(i)], round_[random_.Below(std::uint32_t(i + 1))]);
    if (count_ > 1 && round_[0] == last_)
      std::swap(round_[0], round_[1 + random_.Below(std::uint32_t(count_ - 1))]);
  }
  at_ = 0;
}

int PlayOrder::Next() {
  if (count_ == 0) return -1;
  // round_ is filled on the first call too, since it starts with nothing left to hand out.
  if (at_ >= round_.size()) NewRound();
  last_ = round_[at_++];
  return last_;
}

// order_ takes its count from list_, not from the moved-from parameter, so list_ must stay
// declared before order_ in the class. A timeline ignores shuffle, as its times fix the order.
PairSchedule::PairSchedule(PairList list, SwitchRule rule)
    : list_(std::move(list)),
      rule_(rule),
      order_(int(list_.entries.size()), rule.shuffle && rule.mode != SwitchRule::kTimeline,
             rule.shuffleSeed) {
  // BeforeFrame divides by the interval, so it must not be zero.
  if (rule_.intervalMs < 1) rule_.intervalMs = 1;
  if (rule_.beats < 1) rule_.beats = 1;
}

std::optional<EntryPair> PairSchedule::BeforeFrame(std::int64_t ms) {
  const auto& entries = list_.entries;
  if (entries.empty()) return std::nullopt;
  if (rule_.mode == SwitchRule::kTimeline) {
    // Several entries may have come due since the last frame, and only the latest is shown: with
    // entries at 0, 1000 and 2000 ms, a first call at 2500 returns the third. Entries passed while
    // held are used up as well, so letting go does not replay them.
    std::optional<std::size_t> reached;
    while (nextTimed_ < entries.size() && entries[nextTimed_].timeMs <= ms) reached = nextTimed_++;
    if (!reached || held_) return std::nullopt;
    return entries[*reached].pair;
  }
  auto next = [&] { return entries[std::size_t(order_.Next())].pair; };
  // This comes before the held_ test, so the first pair is shown even when the lock is already on.
  if (!started_) {
    started_ = true;
    lastSwitchMs_ = ms;
    return next();
  }
  if (held_) return std::nullopt;
  // The first frame after a hold starts a full new interval or beat count, so unlocking does not
  // cause an immediate switch.
  if (restartCount_) {
    restartCount_ = false;
    lastSwitchMs_ = ms;
    beatsSeen_ = 0;
    beatSwitchDue_ = false;
    return std::nullopt;
  }
  if (rule_.mode == SwitchRule::kSeconds) {
    // With an interval of 10000 and the last switch at 0, a call at 34500 moves lastSwitchMs_ to
    // 30000, and the next switch is due at 40000.
    const std::int64_t since = ms - lastSwitchMs_;
    if (since < rule_.intervalMs) return std::nullopt;
    // On the grid of whole intervals, so frame timing never makes the switches drift; a
    // stall that spans several intervals makes one switch.
    lastSwitchMs_ += since / rule_.intervalMs * rule_.intervalMs;
    return next();
  }
  if (!beatSwitchDue_) return std::nullopt;
  beatSwitchDue_ = false;
  beatsSeen_ = 0;
  return next();
}

// Only marks the switch as due; the pair changes in the next BeforeFrame, never in the middle of a
// frame.
void PairSchedule::AfterFrame(bool beat) {
  if (rule_.mode != SwitchRule::kBeats || held_ || !started_ || !beat) return;
  if (++beatsSeen_ >= rule_.beats) beatSwitchDue_ = true;
}

void PairSchedule::SetHeld(bool held) {
  // Repeating the current state must not set restartCount_, or the running interval would begin
  // again.
  if (held == held_) return;
  held_ = held;
  beatSwitchDue_ = false;
  beatsSeen_ = 0;
  if (!held) restartCount_ = true;
}

// ---------------------------------------------------------------------------------------

bool ApplyPair(Pipeline& p, const EntryPair& pair) {
  bool changed = false;
  // The two halves are compared separately, so an entry that stays selected runs on without a
  // restart.
  if (p.settings.Animation_Id != pair.animation) {
    p.settings.Animation_Id = pair.animation;
    RestartAnimation(p);
    changed = true;
  }
  if (p.settings.Effect_Id != pair.effect) {
    p.settings.Effect_Id = pair.effect;
    RestartEffect(p);
    changed = true;
  }
  return changed;
}

// ListPlayer calls this before every frame while locked. Moving the switch time up to now keeps
// the time since the last pick from building up.
void HoldRandomPicks(const Settings& s, RandomEntryState& random, std::uint32_t nowMs) {
  // Only the Random entries in use: one that is not selected keeps its own timing.
  if (s.Animation_Id == kRandomAnimationIndex && random.pickedAnimation >= 0)
    random.animationSwitchMs = nowMs;
  if (s.Effect_Id == kRandomEffectIndex && random.pickedEffect >= 0) random.effectSwitchMs = nowMs;
}

std::int64_t ListClock::Now(std::uint32_t clockMs) {
  if (!started_) {
    started_ = true;
    lastMs_ = clockMs;
    return elapsed_;
  }
  // The unsigned 32-bit difference survives a wrap of the clock: from 4294967290 to 10 is 16 ms.
  // lastMs_ moves on during a pause too, which is what leaves the paused time out.
  if (!paused_) elapsed_ += std::uint32_t(clockMs - lastMs_);
  lastMs_ = clockMs;
  return elapsed_;
}

void ListClock::SetPaused(bool paused, std::uint32_t clockMs) {
  // Settles the time up to now under the old state before the flag changes.
  Now(clockMs);
  paused_ = paused;
}

std::string FormatTimeline(const std::vector<TimelineEntry>& entries) {
  std::string out;
  for (const TimelineEntry& e : entries)
    out += FormatClockTime(e.ms) + " " + PairText(e.pair) + "\n";
  return out;
}

bool ListPlayer::BeforeFrame(Pipeline& p, std::int64_t ms, std::uint32_t clockMs) {
  bool changed = false;
  if (schedule_) {
    if (const std::optional<EntryPair> pair = schedule_->BeforeFrame(ms))
      changed = ApplyPair(p, *pair);
  }
  // The first frame is recorded even without a schedule, so the timeline has a starting pair. It
  // stores the selected ids, so a Random entry is kept as Random and not as its pick.
  if (first_ || changed)
    timeline_.push_back({ms, EntryPair{p.settings.Animation_Id, p.settings.Effect_Id}});
  first_ = false;
  if (locked_) HoldRandomPicks(p.settings, RandomEntries(), clockMs);
  return changed;
}

void ListPlayer::AfterFrame(const Pipeline& p) {
  if (schedule_) schedule_->AfterFrame(p.animation.beat != 0);
}

void ListPlayer::SetLocked(bool locked) {
  locked_ = locked;
  if (schedule_) schedule_->SetHeld(locked);
}

// ---------------------------------------------------------------------------------------

FavouritesText::FavouritesText(std::string_view text) {
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = true;
    text.remove_prefix(kBom.size());
  }
  // The first \r decides the line end for the whole file, so Text() writes mixed line ends back as
  // one kind.
  const std::size_t cr = text.find('\r');
  if (cr != std::string_view::npos)
    newline_ = cr + 1 < text.size() && text[cr + 1] == '\n' ? "\r\n" : "\r";
  endsWithNewline_ = text.empty() || text.back() == '\n' || text.back() == '\r';
  lines_ = SplitLines(text);
  Reparse();
}

// Runs after each edit because adding or removing a line can shift the numbers stored in
// problems_.
void FavouritesText::Reparse() {
  problems_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const ListLine l = ParseListLine(lines_[i], false);
    if (l.kind == ListLine::kBad)
      problems_.push_back({int(i + 1), std::string(Trim(lines_[i])), l.problem});
  }
}

// Keeps file order, with a repeated pair listed at its first place only.
std::vector<EntryPair> FavouritesText::Pairs() const {
  std::vector<EntryPair> pairs;
  for (const std::string& line : lines_) {
    const ListLine l = ParseListLine(line, false);
    if (l.kind == ListLine::kPair && std::find(pairs.begin(), pairs.end(), l.pair) == pairs.end())
      pairs.push_back(l.pair);
  }
  return pairs;
}

bool FavouritesText::Contains(const EntryPair& pair) const {
  for (const std::string& line : lines_) {
    const ListLine l = ParseListLine(line, false);
    if (l.kind == ListLine::kPair && l.pair == pair) return true;
  }
  return false;
}

// Returns true when the pair was added. Removal drops every line that parses to the pair,
// duplicates included, while comments, blank lines and lines with problems stay.
bool FavouritesText::Toggle(const EntryPair& pair) {
  if (Contains(pair)) {
    std::erase_if(lines_, [&](const std::string& line) {
      const ListLine l = ParseListLine(line, false);
      return l.kind == ListLine::kPair && l.pair == pair;
    });
    Reparse();
    return false;
  }
  lines_.push_back(PairText(pair));
  // The added line gets a line end even if the file had none after its last line.
  endsWithNewline_ = true;
  Reparse();
  return true;
}

std::string FavouritesText::Text() const {
  std::string out = bom_ ? std::string(kBom) : std::string();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || endsWithNewline_) out += newline_;
  }
  return out;
}

}  // namespace tarvelo::cli
