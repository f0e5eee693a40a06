// render with a playlist or a timeline: the frames switch where --print-timeline says, the
// printed timeline renders the same bytes again, and every problem with a list is one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/test_support.h"

namespace tarvelo::cli::testing {
namespace {

const std::string kTarvelo = TARVELO_BINARY;
// The command lines below spell these out as "200x150" and "50", so a change here must be made
// there too, or the byte offsets and frame times no longer fit the output.
constexpr int kWidth = 200, kHeight = 150, kFps = 50;

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Share of the frame's pixels that are lit at all.
double LitShare(const std::string& raw, int frame) {
  // Four bytes a pixel and frames back to back: one frame is 200 * 150 * 4 = 120000 bytes, so
  // frame 2 starts at byte 240000. The caller must have checked that the stream is long enough.
  const std::size_t size = std::size_t(kWidth) * kHeight * 4;
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(raw.data()) + std::size_t(frame) * size;
  int lit = 0;
  // Steps by whole pixels and looks at the first three bytes only; the fourth never makes a pixel
  // count as lit.
  for (std::size_t i = 0; i < size; i += 4) lit += (p[i] | p[i + 1] | p[i + 2]) != 0 ? 1 : 0;
  return double(lit) / (kWidth * kHeight);
}

// From `frame` on, until the next entry's frame, the picture is drawn with `pair`.
struct Switch {
  int frame;
  std::string pair;
};

// The printed timeline as the frames it switches on: the first frame whose time reaches it.
std::vector<Switch> SwitchFrames(const std::string& timeline) {
  std::vector<Switch> out;
  std::istringstream in(timeline);
  for (std::string line; std::getline(in, line);) {
    // Only the first space divides the line, since the pair has spaces of its own: "0:00.3 Dot +
    // Plasma" gives "0:00.3" and "Dot + Plasma".
    const std::size_t gap = line.find(' ');
    const std::string time = line.substr(0, gap);
    const std::size_t colon = time.find(':');
    const double seconds =
        std::stoi(time.substr(0, colon)) * 60 + std::stod(time.substr(colon + 1));
    // Whole milliseconds let the loop below compare integers, so a fraction with no exact binary
    // form cannot move a switch by a frame.
    const std::int64_t ms = std::llround(seconds * 1000);
    // Frame n is shown at n * 20 ms. For 0:00.26 frame 12 is at 240 ms, too early, and frame 13 at
    // 260 ms is taken; a time between two frames goes to the later one.
    int frame = 0;
    while (std::int64_t(frame) * 1000 / kFps < ms) ++frame;
    out.push_back({frame, line.substr(gap + 1)});
  }
  return out;
}

using RenderPlaylist = TempDirTest;

// Black clears the picture each frame and the plasma effect fills it, so each frame shows
// which pair it was drawn with.
TEST_F(RenderPlaylist, FramesSwitchWhereThePrintedTimelineSaysAndItRendersTheSameAgain) {
  WriteFile(dir_ / "list.txt", "# two looks\nDot + Black\n\nDot + Plasma\n");
  const std::vector<std::string> base = {
      "render", "--size", "200x150", "--fps", "50", "--playlist", (dir_ / "list.txt").string()};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int frames;
    std::string timeline;  // "" when it depends on the music
  };
  // At 0.25 s the switches fall on frames 12.5, 25 and 37.5, which the expected timeline puts at
  // frames 13, 25 and 38, hence 0.26, 0.5 and 0.76. In the first case 60 frames end just before a
  // fifth switch at 1.2 s.
  const Case cases[] = {
      {"every 0.3 s",
       {"--switch", "0.3"},
       60,
       "0:00 Dot + Black\n0:00.3 Dot + Plasma\n0:00.6 Dot + Black\n0:00.9 Dot + Plasma\n"},
      {"every 0.25 s at 50 fps: 12.5 frames",
       {"--switch", "0.25"},
       40,
       "0:00 Dot + Black\n0:00.26 Dot + Plasma\n0:00.5 Dot + Black\n0:00.76 Dot + Plasma\n"},
      {"every second beat of the demo track", {"--switch-beats", "2"}, 400, ""},
      {"shuffled, on every beat",
       {"--switch-beats", "1", "--shuffle", "--shuffle-seed", "5"},
       200,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the printing run and the raw run take these arguments; their outputs can be compared
    // only if the switching options and the frame count are the same.
    const std::vector<std::string> args =
        Plus(Plus(base, c.args), {"--frames", std::to_string(c.frames)});
    // The timeline takes standard output here, so the frames go to a folder and the raw bytes need
    // a run of their own. The cases share that folder, hence --overwrite.
    RunResult printed = RunProgram(
        kTarvelo,
        Plus(args, {"-o", (dir_ / "png").string() + "/", "--print-timeline", "--overwrite"}), dir_);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    if (!c.timeline.empty()) {
      EXPECT_EQ(printed.out, c.timeline);
    }
    const std::vector<Switch> switches = SwitchFrames(printed.out);
    ASSERT_GE(switches.size(), 3u) << printed.out;
    // The walk over the frames starts at entry 0, so that entry has to cover frame 0.
    ASSERT_EQ(switches[0].frame, 0);

    RunResult raw = RunProgram(kTarvelo, Plus(args, {"--raw", "-"}), dir_);
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    // Stops the test on a short stream, because LitShare reads at computed offsets without a
    // bounds check.
    ASSERT_EQ(raw.out.size(), std::size_t(kWidth) * kHeight * 4 * std::size_t(c.frames));
    // Index of the switch in force. It only moves forward, to the last entry whose frame is not
    // past i.
    std::size_t at = 0;
    for (int i = 0; i < c.frames; ++i) {
      while (at + 1 < switches.size() && switches[at + 1].frame <= i) ++at;
      const double lit = LitShare(raw.out, i);
      // The wide gap between the two limits, 0.2 and 0.6, leaves room for the dots and for dark
      // spots in the plasma.
      if (switches[at].pair == "Dot + Plasma") {
        EXPECT_GT(lit, 0.6) << "frame " << i << " should show the plasma";
      } else {
        EXPECT_LT(lit, 0.2) << "frame " << i << " should be black but for the dots";
      }
    }

    // The printed timeline read back gives the same frames, byte for byte.
    WriteFile(dir_ / "timeline.txt", printed.out);
    // No playlist, switch or shuffle option is passed: the timeline alone has to carry the beats
    // and the shuffled order.
    RunResult again = RunProgram(
        kTarvelo,
        {"render", "--size", "200x150", "--fps", "50", "--frames", std::to_string(c.frames),
         "--timeline", (dir_ / "timeline.txt").string(), "--raw", "-"},
        dir_);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // Compared inside EXPECT_TRUE so that a failure does not print the streams, which reach 48 MB
    // at 400 frames.
    EXPECT_TRUE(again.out == raw.out) << "the timeline renders different frames";
  }
}

// The exit code tells the cases apart: 0 when usable lines remain, 1 when the list cannot be read
// or names no pair, 2 when the options themselves are wrong or clash.
TEST_F(RenderPlaylist, ProblemsWithListsAreOneLineEachAndTheRunGoesOnWhereItCan) {
  WriteFile(dir_ / "mixed.txt", "Dot + Blur\nDott + Blur\n0:10 Eye + Water\nEye\nEye + Water\n");
  WriteFile(dir_ / "empty.txt", "# nothing yet\n\n");
  WriteFile(dir_ / "bad.txt", "Foo + Bar\n");
  WriteFile(dir_ / "times.txt", "0:00 Dot + Blur\n1:70 Eye + Water\n");
  fs::create_directories(dir_ / "folder");
  const std::string d = dir_.string() + "/";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> lines;  // each is part of one line on standard error, in order
  };
  const Case cases[] = {
      {{"--playlist", d + "mixed.txt"},
       0,
       {"mixed.txt:2: no animation 'Dott'; line skipped",
        "mixed.txt:3: times belong in a --timeline file",
        "mixed.txt:4: expected 'ANIMATION + "
        "EFFECT'"}},
      {{"--timeline", d + "times.txt"}, 0, {"times.txt:2: '1:70' is not a time"}},
      {{"--playlist", d + "missing.txt"},
       1,
       {"cannot read the playlist '" + d + "missing.txt': No such file or directory"}},
      {{"--timeline", d + "folder"},
       1,
       {"cannot read the timeline '" + d + "folder': it is a folder"}},
      {{"--playlist", d + "empty.txt"}, 1, {"the playlist '" + d + "empty.txt' names no pair"}},
      {{"--playlist", d + "bad.txt"},
       1,
       {"bad.txt:1: no animation 'Foo' and no effect 'Bar'", "names no pair"}},
      {{"--switch", "2"}, 2, {"--playlist"}},
      {{"--playlist", d + "mixed.txt", "--timeline", d + "times.txt"}, 2, {"excludes"}},
      {{"--playlist", d + "mixed.txt", "--switch", "1", "--switch-beats", "2"}, 2, {"excludes"}},
      {{"--playlist", d + "mixed.txt", "--switch", "0"}, 2, {"--switch"}},
      {{"--playlist", d + "mixed.txt", "--switch-beats", "0"}, 2, {"--switch-beats"}},
      {{"--timeline", d + "times.txt", "--shuffle"}, 2, {"--playlist"}},
      {{"--playlist", d + "mixed.txt", "--print-timeline", "--raw", "-"},
       2,
       {"--print-timeline and --raw - both write to standard output"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const bool raw = std::find(c.args.begin(), c.args.end(), "--raw") != c.args.end();
    std::vector<std::string> args = Plus({"render", "--size", "200x150", "--frames", "3"}, c.args);
    // The two cases that succeed write to the same folder, so the second needs --overwrite.
    if (!raw) args = Plus(args, {"-o", d + "out/", "--overwrite"});
    const RunResult r = RunProgram(kTarvelo, args, dir_);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::istringstream err(r.err);
    std::vector<std::string> got;
    for (std::string line; std::getline(err, line);) got.push_back(line);
    // An extra line fails the test as a missing one does, and equal sizes keep the indexing below
    // in range.
    ASSERT_EQ(got.size(), c.lines.size()) << r.err;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NE(got[i].find(c.lines[i]), std::string::npos) << got[i];
    if (c.exitCode == 0) {
      EXPECT_EQ(List(dir_ / "out").size(), 3u);
    }
  }
}

}  // namespace
}  // namespace tarvelo::cli::testing
