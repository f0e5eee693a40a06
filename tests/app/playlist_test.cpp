// Lists of animation + effect pairs: parsing, the switching schedule by seconds, by beats and
// by time, shuffling, the lock (Random included) and the favourites file's text.
#include "tarvelo/playlist.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>

#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"
#include "tarvelo/render_job.h"

namespace tarvelo::cli {
namespace {

EntryPair Pair(const char* animation, const char* effect) {
  return {FindAnimation(animation), FindEffect(effect)};
}

TEST(PlaylistLines, GoodAndBadLines) {
  struct Case {
    const char* line;
    bool timed;
    ListLine::Kind kind;
    EntryPair pair;
    std::int64_t ms;
    const char* problem;  // part of the message
  };
  const EntryPair dotBlur = Pair("Dot", "Blur");
  const Case cases[] = {
      {"Dot + Blur", false, ListLine::kPair, dotBlur, 0, ""},
      {"  dot+blur  ", false, ListLine::kPair, dotBlur, 0, ""},
      {"\tDOT\t+\tBLUR\r", false, ListLine::kPair, dotBlur, 0, ""},
      {"53 + 21", false, ListLine::kPair, dotBlur, 0, ""},
      {"Random + Random", false, ListLine::kPair, {0, 1}, 0, ""},
      {"Spectrum3DHeartSurface + Blur", false, ListLine::kPair, {77, 21}, 0, ""},
      // The animation Plasma and the effect Plasma are different entries.
      {"Plasma + Plasma", false, ListLine::kPair, {63, 31}, 0, ""},
      {"Snow_Small + Smoke", false, ListLine::kPair, {8, 28}, 0, ""},
      {"", false, ListLine::kNothing, {}, 0, ""},
      {"   ", false, ListLine::kNothing, {}, 0, ""},
      {"# Dot + Blur", false, ListLine::kNothing, {}, 0, ""},
      {"  # a comment", true, ListLine::kNothing, {}, 0, ""},
      {"Dot", false, ListLine::kBad, {}, 0, "expected 'ANIMATION + EFFECT'"},
      {"Dot +", false, ListLine::kBad, {}, 0, "expected 'ANIMATION + EFFECT'"},
      {"+ Blur", false, ListLine::kBad, {}, 0, "expected 'ANIMATION + EFFECT'"},
      {"Dott + Blur", false, ListLine::kBad, {}, 0, "no animation 'Dott'"},
      {"Dot + Blurr", false, ListLine::kBad, {}, 0, "no effect 'Blurr'"},
      {"Foo + Bar", false, ListLine::kBad, {}, 0, "no animation 'Foo' and no effect 'Bar'"},
      {"110 + 21", false, ListLine::kBad, {}, 0, "no animation '110'"},
      {"Dot + 43", false, ListLine::kBad, {}, 0, "no effect '43'"},
      {"Dot + Blur + Water", false, ListLine::kBad, {}, 0, "no effect 'Blur + Water'"},
      {"0:12 Dot + Blur", false, ListLine::kBad, {}, 0, "--timeline"},
      {"0:00 Dot + Blur", true, ListLine::kPair, dotBlur, 0, ""},
      {"0:12.5 Eye + Water", true, ListLine::kPair, Pair("Eye", "Water"), 12500, ""},
      {"1:02:03.25\tDot+Blur", true, ListLine::kPair, dotBlur, 3723250, ""},
      {"90 Dot + Blur", true, ListLine::kPair, dotBlur, 90000, ""},
      {"0:00.0005 Dot + Blur", true, ListLine::kPair, dotBlur, 1, ""},
      {"Dot + Blur", true, ListLine::kBad, {}, 0, "'Dot' is not a time"},
      {"0:60 Dot + Blur", true, ListLine::kBad, {}, 0, "'0:60' is not a time"},
      {"0:5 Dot + Blur", true, ListLine::kBad, {}, 0, "'0:5' is not a time"},
      {"-0:05 Dot + Blur", true, ListLine::kBad, {}, 0, "is not a time"},
      {"0:05", true, ListLine::kBad, {}, 0, "no 'ANIMATION + EFFECT'"},
      {"0:05 Dot", true, ListLine::kBad, {}, 0, "expected 'ANIMATION + EFFECT'"},
      {"0:05 Dot + Nope", true, ListLine::kBad, {}, 0, "no effect 'Nope'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.line + "'" + (c.timed ? " timed" : ""));
    const ListLine l = ParseListLine(c.line, c.timed);
    EXPECT_EQ(l.kind, c.kind) << l.problem;
    if (c.kind == ListLine::kPair) {
      EXPECT_EQ(l.pair, c.pair) << PairText(l.pair);
      EXPECT_EQ(l.timeMs, c.ms);
    }
    if (c.kind == ListLine::kBad) {
      EXPECT_NE(l.problem.find(c.problem), std::string::npos) << l.problem;
    }
  }
}

TEST(PlaylistLines, TimesFormatAndReadBackExactly) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "0:00"},         {12500, "0:12.5"},      {62040, "1:02.04"},
               {59999, "0:59.999"}, {4500001, "75:00.001"}, {600000, "10:00"},
               {20, "0:00.02"},     {3723250, "62:03.25"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatClockTime(c.ms), c.text);
    std::int64_t back = -1;
    ASSERT_TRUE(ParseClockTime(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.ms) << c.text;
  }
  // Every frame time of a 30 fps render survives the trip.
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t ms = std::int64_t(i) * 1000 / 30;
    std::int64_t back = -1;
    ASSERT_TRUE(ParseClockTime(FormatClockTime(ms), &back));
    ASSERT_EQ(back, ms);
  }
  for (const char* bad : {"", ":", "1:", ":30", "1:2:3:4", "1.2.3", "a", "1:3x", "0:00.", "1e3"}) {
    std::int64_t ms = 0;
    EXPECT_FALSE(ParseClockTime(bad, &ms)) << bad;
  }
}

TEST(PlaylistLines, WholeFilesInAnyLineEndingWithProblemsByLine) {
  const std::string text =
      "\xEF\xBB\xBF# favourites\r\nDot + Blur\r\n\r\nNope + Blur\r\nEye + Water\rWaveDot + Black";
  const PairList list = ParsePairList(text, false);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].pair, Pair("Dot", "Blur"));
  EXPECT_EQ(list.entries[0].line, 2);
  EXPECT_EQ(list.entries[1].pair, Pair("Eye", "Water"));
  EXPECT_EQ(list.entries[1].line, 5);
  EXPECT_EQ(list.entries[2].pair, Pair("WaveDot", "Black"));
  ASSERT_EQ(list.problems.size(), 1u);
  EXPECT_EQ(list.problems[0].line, 4);
  EXPECT_EQ(list.problems[0].text, "Nope + Blur");

  // A timeline is taken in time order; equal times keep their order in the file.
  const PairList timed = ParsePairList(
      "0:10 Eye + Water\n0:00 Dot + Blur\n0:10 Dot + Water\n0:05 Dot + Black\n", true);
  ASSERT_EQ(timed.entries.size(), 4u);
  const std::int64_t times[] = {0, 5000, 10000, 10000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(timed.entries[std::size_t(i)].timeMs, times[i]);
  EXPECT_EQ(timed.entries[2].pair, Pair("Eye", "Water"));
  EXPECT_EQ(timed.entries[3].pair, Pair("Dot", "Water"));
}

// ---------------------------------------------------------------------------------------

PairList ListOf(int n) {
  PairList list;
  for (int i = 0; i < n; ++i) list.entries.push_back({EntryPair{i + 1, 2 + i % 41}, 0, i + 1});
  return list;
}

// The frame numbers at which the schedule switches, and to which list positions (the pair's
// animation minus one), over `frames` frames at `fps`, with beats on the given frames.
std::vector<std::pair<int, int>> Switches(PairSchedule& s, int fps, int frames,
                                          const std::set<int>& beats = {}) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < frames; ++i) {
    if (const auto pair = s.BeforeFrame(std::int64_t(i) * 1000 / fps))
      out.emplace_back(i, pair->animation - 1);
    s.AfterFrame(beats.count(i) > 0);
  }
  return out;
}

TEST(PlaylistSchedule, BySecondsOnAGridThatDoesNotDrift) {
  SwitchRule rule;
  rule.intervalMs = 500;
  PairSchedule s(ListOf(3), rule);
  // 50 fps: every 25 frames, in order and round again.
  EXPECT_EQ(Switches(s, 50, 130), (std::vector<std::pair<int, int>>{
                                      {0, 0}, {25, 1}, {50, 2}, {75, 0}, {100, 1}, {125, 2}}));
  // 30 fps does not divide 700 ms: each switch is the first frame at or after k * 700 ms.
  rule.intervalMs = 700;
  PairSchedule t(ListOf(2), rule);
  const auto sw = Switches(t, 30, 400);
  ASSERT_EQ(sw.size(), 20u);
  for (std::size_t k = 0; k < sw.size(); ++k) {
    const int frame = sw[k].first;
    EXPECT_GE(std::int64_t(frame) * 1000 / 30, std::int64_t(k) * 700) << k;
    if (frame > 0) {
      EXPECT_LT(std::int64_t(frame - 1) * 1000 / 30, std::int64_t(k) * 700) << k;
    }
    EXPECT_EQ(sw[k].second, int(k % 2));
  }
}

TEST(PlaylistSchedule, ByBeatsSwitchesOnTheFrameAfterEveryNthBeat) {
  SwitchRule rule;
  rule.mode = SwitchRule::kBeats;
  rule.beats = 3;
  PairSchedule s(ListOf(4), rule);
  // A synthetic track: beats on these frames.
  const std::set<int> beats = {5, 9, 20, 21, 30, 31, 32, 60, 61, 62, 63, 64, 65};
  EXPECT_EQ(Switches(s, 50, 100, beats),
            (std::vector<std::pair<int, int>>{{0, 0}, {21, 1}, {32, 2}, {62, 3}, {65, 0}}));
  // Every beat.
  rule.beats = 1;
  PairSchedule each(ListOf(2), rule);
  EXPECT_EQ(Switches(each, 50, 12, {2, 3, 7}),
            (std::vector<std::pair<int, int>>{{0, 0}, {3, 1}, {4, 0}, {8, 1}}));
}

TEST(PlaylistSchedule, TimelineSwitchesAtItsTimesAndTakesTheLastOfThosePassed) {
  const PairList list = ParsePairList(
      "0:00.5 Eye + Water\n0:01 Dot + Black\n0:01.49 Dot + Water\n0:01.5 Eye + Blur\n", true);
  SwitchRule rule;
  rule.mode = SwitchRule::kTimeline;
  PairSchedule s(list, rule);
  std::vector<std::pair<int, EntryPair>> got;
  for (int i = 0; i < 150; ++i)  // 25 fps: frames 40 ms apart
    if (const auto pair = s.BeforeFrame(std::int64_t(i) * 40)) got.emplace_back(i, *pair);
  // Nothing before 0.5 s, which frame 13 (0.52 s) is the first to reach; 1.00 s is frame 25
  // exactly; 1.49 and 1.5 both fall between frames 37 and 38, which shows the later one.
  const std::vector<std::pair<int, EntryPair>> want = {
      {13, Pair("Eye", "Water")}, {25, Pair("Dot", "Black")}, {38, Pair("Eye", "Blur")}};
  EXPECT_EQ(got, want);
}

TEST(PlaylistSchedule, ShuffleIsTheSameForTheSameSeedAndEachRoundIsWhole) {
  auto order = [](std::uint64_t seed, int n, int count) {
    PlayOrder o(n, true, seed);
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(o.Next());
    return v;
  };
  EXPECT_EQ(order(7, 10, 100), order(7, 10, 100));
  EXPECT_NE(order(7, 10, 100), order(8, 10, 100));
  const std::vector<int> v = order(3, 10, 100);
  EXPECT_NE(std::vector<int>(v.begin(), v.begin() + 10),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (int round = 0; round < 10; ++round) {
    std::set<int> seen(v.begin() + round * 10, v.begin() + round * 10 + 10);
    EXPECT_EQ(seen.size(), 10u) << "round " << round;
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 9);
  }
  // No pair twice in a row across rounds, for any seed.
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const std::vector<int> w = order(seed, 3, 30);
    for (std::size_t i = 1; i < w.size(); ++i) ASSERT_NE(w[i], w[i - 1]) << seed << " at " << i;
  }
  // The fixed order, so a shuffled render is the same on every machine and build.
  EXPECT_EQ(order(1, 5, 10), order(1, 5, 10));
  const std::vector<int> plain = [] {
    PlayOrder o(4, false, 99);
    std::vector<int> v;
    for (int i = 0; i < 9; ++i) v.push_back(o.Next());
    return v;
  }();
  EXPECT_EQ(plain, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
  EXPECT_EQ(PlayOrder(0, true, 1).Next(), -1);
}

// A synthetic track of loud bursts over silence, rendered through the real beat detector:
// every burst is a beat, and the pair switches on the frame after the Nth.
TEST(PlaylistSchedule, BeatsOfASyntheticTrackSwitchTheRender) {
  class NoSink final : public FrameSink {
   public:
    bool Begin(const SinkFormat&, std::string*) override { return true; }
    bool Write(int, const FrameView&, std::string*) override { return true; }
    bool End(std::string*) override { return true; }
    void Abort() override {}
  };
  AudioClip clip;
  clip.sampleRate = 44100;
  clip.channels = 2;
  clip.samples.assign(std::size_t(clip.sampleRate) * 2 * 12, 0);
  std::vector<std::int64_t> bursts;  // ms
  for (std::int64_t ms = 500; ms < 11500; ms += 1500) {
    bursts.push_back(ms);
    const std::size_t from = std::size_t(ms) * 441 / 10, to = from + 4410;  // 100 ms
    for (std::size_t f = from; f < to; ++f)
      clip.samples[2 * f] = clip.samples[2 * f + 1] = (f / 50) % 2 ? 30000 : -30000;
  }
  for (int every : {1, 2, 3}) {
    SCOPED_TRACE(every);
    SwitchRule rule;
    rule.mode = SwitchRule::kBeats;
    rule.beats = every;
    ListPlayer player(PairSchedule(ParsePairList("Dot + Black\nEye + Black\n", false), rule));
    RenderJob job;
    job.clip = &clip;
    job.width = 200;
    job.height = 150;
    job.frames = 12 * job.fps;
    job.list = &player;
    NoSink sink;
    std::string error;
    ASSERT_TRUE(RenderFrames(job, sink, &error)) << error;
    const auto& t = player.timeline();
    ASSERT_EQ(t.size(), 1 + bursts.size() / std::size_t(every)) << FormatTimeline(t);
    for (std::size_t k = 1; k < t.size(); ++k) {
      const std::int64_t burst = bursts[k * std::size_t(every) - 1];
      // The frame whose sound block meets the burst has the beat; the next one switches.
      EXPECT_GT(t[k].ms, burst) << FormatTimeline(t);
      EXPECT_LE(t[k].ms, burst + 2 * 1000 / job.fps) << FormatTimeline(t);
      EXPECT_EQ(t[k].pair.animation, FindAnimation(k % 2 ? "Eye" : "Dot"));
    }
  }
}

TEST(PlaylistSchedule, HeldNothingSwitchesAndTheCountStartsAgainAfterwards) {
  SwitchRule rule;
  rule.intervalMs = 100;
  PairSchedule s(ListOf(3), rule);
  std::vector<std::pair<int, int>> got;
  for (int i = 0; i < 100; ++i) {  // 100 fps
    if (i == 15) s.SetHeld(true);
    if (i == 62) s.SetHeld(false);
    if (const auto pair = s.BeforeFrame(i * 10)) got.emplace_back(i, pair->animation - 1);
  }
  // Switches at 0 and 10; held 15..61; counting again from frame 62: next at 72.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {10, 1}, {72, 2}, {82, 0}, {92, 1}}));

  // Beats seen while held do not count.
  rule.mode = SwitchRule::kBeats;
  rule.beats = 2;
  PairSchedule b(ListOf(2), rule);
  got.clear();
  for (int i = 0; i < 40; ++i) {
    if (i == 5) b.SetHeld(true);
    if (i == 20) b.SetHeld(false);
    if (const auto pair = b.BeforeFrame(i * 20)) got.emplace_back(i, pair->animation - 1);
    b.AfterFrame(i % 3 == 0);  // beats on 0, 3, 6, 9, ...
  }
  // Beats 0 and 3 switch at 4; 6..18 are held; from 21 on: 21, 24 -> switch at 25; 27, 30 ->
  // 31 ...
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {4, 1}, {25, 0}, {31, 1}, {37, 0}}));

  // A timeline keeps its place in time: held over an entry's time, it switches at the next.
  PairSchedule tl(ParsePairList("0:00 Dot + Blur\n0:01 Eye + Blur\n0:02 Dot + Water\n", true),
                  SwitchRule{SwitchRule::kTimeline});
  std::vector<std::pair<int, EntryPair>> timed;
  for (int i = 0; i < 30; ++i) {
    if (i == 5) tl.SetHeld(true);
    if (i == 15) tl.SetHeld(false);
    if (const auto pair = tl.BeforeFrame(i * 100)) timed.emplace_back(i, *pair);
  }
  EXPECT_EQ(timed, (std::vector<std::pair<int, EntryPair>>{{0, Pair("Dot", "Blur")},
                                                           {20, Pair("Dot", "Water")}}));
}

TEST(PlaylistSchedule, ListClockLeavesOutPausesAndWraps) {
  ListClock c;
  const std::uint32_t start = 0xFFFFFF00u;  // the millisecond clock wraps during the run
  EXPECT_EQ(c.Now(start), 0);
  EXPECT_EQ(c.Now(start + 100), 100);
  c.SetPaused(true, start + 150);
  EXPECT_EQ(c.Now(start + 1000), 150);
  c.SetPaused(false, start + 2000);
  EXPECT_EQ(c.Now(start + 2300), 450);
}

// ---------------------------------------------------------------------------------------
// The lock against the Random entries' own switching, in the real frame pass.

class LockTest : public ::testing::Test {
 protected:
  static constexpr int kFps = 10;
  void SetUp() override { SetClock(&clock_); }
  void TearDown() override { SetClock(nullptr); }
  SimulatedClock clock_{100000, 1000000 / kFps, 1};
  std::array<std::int8_t, 2 * 576> wave{};
  std::array<std::uint8_t, 2 * 576> spectrum{};
};

TEST_F(LockTest, LockHoldsRandomsPicksThroughTheirSwitchTimes) {
  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked" : "free");
    RandomEntries() = RandomEntryState{};
    auto r = std::make_unique<OfflineRenderer>(200, 150, kRandomAnimationIndex, kRandomEffectIndex);
    ListPlayer player(std::nullopt);
    std::set<int> animations, effects;
    for (int i = 0; i < 50 * kFps; ++i) {  // 50 s: four Random animation periods
      if (i == 3) player.SetLocked(lock);
      player.BeforeFrame(r->pipeline(), std::int64_t(i) * 1000 / kFps, ClockNow());
      r->RenderFrame(wave.data(), spectrum.data());
      player.AfterFrame(r->pipeline());
      clock_.Advance();
      if (i >= 3) {
        animations.insert(RandomEntries().pickedAnimation);
        effects.insert(RandomEntries().pickedEffect);
      }
    }
    EXPECT_EQ(r->pipeline().settings.Animation_Id, kRandomAnimationIndex);
    if (lock) {
      EXPECT_EQ(animations.size(), 1u);
      EXPECT_EQ(effects.size(), 1u);
    } else {
      EXPECT_GE(animations.size(), 3u);
      EXPECT_GE(effects.size(), 2u);
    }
    // Unlocked again, Random goes on: a new pick within one period and a little.
    if (lock) {
      player.SetLocked(false);
      const int before = RandomEntries().pickedAnimation;
      std::uint32_t switchMs = RandomEntries().animationSwitchMs;
      bool picked = false;
      for (int i = 0; i < 13 * kFps && !picked; ++i) {
        player.BeforeFrame(r->pipeline(), 0, ClockNow());
        r->RenderFrame(wave.data(), spectrum.data());
        clock_.Advance();
        picked = RandomEntries().animationSwitchMs != switchMs;
      }
      EXPECT_TRUE(picked) << "still holding " << before;
    }
  }
}

TEST_F(LockTest, LockHoldsAPlaylistAndPicksStillChangeTheSelection) {
  auto r = std::make_unique<OfflineRenderer>(200, 150, kRandomAnimationIndex, 0);
  SwitchRule rule;
  rule.intervalMs = 1000;
  ListPlayer player(
      PairSchedule(ParsePairList("Dot + Blur\nEye + Water\nRandom + Black\n", false), rule));
  std::vector<EntryPair> shown;
  for (int i = 0; i < 80; ++i) {
    if (i == 12) player.SetLocked(true);
    if (i == 40) ApplyPair(r->pipeline(), Pair("Dot2", "Smoke"));  // a pick by the user
    if (i == 60) player.SetLocked(false);
    player.BeforeFrame(r->pipeline(), std::int64_t(i) * 1000 / kFps, ClockNow());
    r->RenderFrame(wave.data(), spectrum.data());
    player.AfterFrame(r->pipeline());
    clock_.Advance();
    shown.push_back({r->pipeline().settings.Animation_Id, r->pipeline().settings.Effect_Id});
  }
  EXPECT_EQ(shown[0], Pair("Dot", "Blur"));
  EXPECT_EQ(shown[10], Pair("Eye", "Water"));
  for (int i = 11; i < 40; ++i) EXPECT_EQ(shown[std::size_t(i)], Pair("Eye", "Water")) << i;
  for (int i = 40; i < 70; ++i) EXPECT_EQ(shown[std::size_t(i)], Pair("Dot2", "Smoke")) << i;
  EXPECT_EQ(shown[70], Pair("Random", "Black"));
  // The timeline has what the schedule chose, not the user's pick.
  const auto& t = player.timeline();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].ms, 7000);
  EXPECT_EQ(FormatTimeline(t), "0:00 Dot + Blur\n0:01 Eye + Water\n0:07 Random + Black\n");
}

TEST(PlaylistChoices, ShownPairNamesRandomsPicks) {
  Settings s;
  s.Animation_Id = kRandomAnimationIndex;
  s.Effect_Id = kRandomEffectIndex;
  RandomEntryState random;
  EXPECT_EQ(ShownPair(s, random), (EntryPair{0, 1}));  // nothing picked yet
  random.pickedAnimation = 53;
  random.pickedEffect = 42;
  EXPECT_EQ(PairText(ShownPair(s, random)), "Dot + Water");
  s.Animation_Id = 77;
  s.Effect_Id = 21;
  EXPECT_EQ(PairText(ShownPair(s, random)), "Spectrum3DHeartSurface + Blur");
}

TEST(PlaylistChoices, TheLockHoldsOnlyTheRandomEntriesInUse) {
  Settings s;
  s.Animation_Id = 5;
  s.Effect_Id = kRandomEffectIndex;
  RandomEntryState random{1000, 12, 2000, 30};
  HoldRandomPicks(s, random, 9000);
  // The Random animation is not selected: its time runs on, so selecting it later picks anew.
  EXPECT_EQ(random.animationSwitchMs, 1000u);
  EXPECT_EQ(random.effectSwitchMs, 9000u);
  EXPECT_EQ(random.pickedEffect, 30);
  s.Animation_Id = kRandomAnimationIndex;
  random = RandomEntryState{};  // nothing picked yet: the first pick is still made
  HoldRandomPicks(s, random, 9000);
  EXPECT_EQ(random.animationSwitchMs, 0u);
  EXPECT_EQ(random.effectSwitchMs, 0u);
}

// ---------------------------------------------------------------------------------------

TEST(Favourites, HandEditsSurviveAddingAndRemoving) {
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"plain", "# mine\nDot + Blur\n\nNo_Such + Blur\nEye + Water\n"},
      {"CRLF with a BOM",
       "\xEF\xBB\xBF# mine\r\nDot + Blur\r\n\r\nNo_Such + Blur\r\nEye + Water\r\n"},
      {"no newline at the end", "# mine\nDot + Blur\n\nNo_Such + Blur\nEye + Water"},
      {"empty", ""},
  };
  const EntryPair added = Pair("Spectrum3DHeartSurface", "Blur");
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    FavouritesText fav(f.text);
    EXPECT_EQ(fav.Text(), f.text) << "read and written unchanged";
    EXPECT_FALSE(fav.Contains(added));
    EXPECT_TRUE(fav.Toggle(added));
    EXPECT_TRUE(fav.Contains(added));
    const std::string withIt = fav.Text();
    // Everything that was there is still there, byte for byte, with one line more.
    const bool crlf = f.text.find("\r\n") != std::string::npos;
    std::string expected = f.text;
    if (!expected.empty() && expected.back() != '\n') expected += "\n";
    expected += std::string("Spectrum3DHeartSurface + Blur") + (crlf ? "\r\n" : "\n");
    EXPECT_EQ(withIt, expected);
    // Taken out again, only its line goes.
    FavouritesText again(withIt);
    EXPECT_FALSE(again.Toggle(added));
    EXPECT_EQ(again.Text(), expected.substr(0, expected.size() - (crlf ? 31 : 30)));
  }
  // Removing takes every spelling of that pair and nothing else; unknown names stay as written.
  FavouritesText fav("Dot + Blur\n# Dot + Blur\ndot+blur\nNo_Such + Blur\n53 + 21\nEye + Water\n");
  ASSERT_EQ(fav.problems().size(), 1u);
  EXPECT_EQ(fav.problems()[0].line, 4);
  EXPECT_EQ(fav.Pairs(), (std::vector<EntryPair>{Pair("Dot", "Blur"), Pair("Eye", "Water")}));
  EXPECT_FALSE(fav.Toggle(Pair("Dot", "Blur")));
  EXPECT_EQ(fav.Text(), "# Dot + Blur\nNo_Such + Blur\nEye + Water\n");
  EXPECT_EQ(fav.problems()[0].line, 2);
}

TEST(Favourites, AFavouritesFileIsAPlaylist) {
  FavouritesText fav;
  fav.Toggle(Pair("Dot", "Blur"));
  fav.Toggle({kRandomAnimationIndex, FindEffect("Water")});
  const PairList list = ParsePairList(fav.Text(), false);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_TRUE(list.problems.empty());
  EXPECT_EQ(list.entries[1].pair, (EntryPair{0, 42}));
  EXPECT_EQ(fav.Text(), "Dot + Blur\nRandom + Water\n");
}

}  // namespace
}  // namespace tarvelo::cli
