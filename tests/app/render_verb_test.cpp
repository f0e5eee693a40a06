// The tarvelo command run as a user runs it: arguments, exit codes, error lines and the files
// and bytes it leaves behind.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/app/test_support.h"

namespace tarvelo::cli::testing {
namespace {

const std::string kTarvelo = TARVELO_BINARY;

// Small and short, so each run takes a fraction of a second.
const std::vector<std::string> kSmall = {"--size", "200x150", "--frames", "3"};

std::vector<std::string> Args(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The arguments as a readable line for failure messages.
std::string Joined(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += "[" + a + "] ";
  return line;
}

int LineCount(const std::string& text) {
  return int(std::count(text.begin(), text.end(), '\n'));
}

// A 0.5 s stereo tone written by libsndfile in the given container.
void WriteTone(const fs::path& path, int format) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(44100);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = short(12000 * std::sin(double(i / 2) * 0.05));
  sf_writef_short(f, samples.data(), sf_count_t(samples.size() / 2));
  sf_close(f);
}

using RenderVerb = TempDirTest;

// Every mistake on the command line: its exit code, one line naming the problem, nothing on
// standard output and no output folder made.
TEST_F(RenderVerb, BadArgumentsGiveOneLineAndNoOutput) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"--size", "100x100"}, 2, "--size must be WxH"},
      {{"--size", "1025x768"}, 2, "--size must be WxH"},
      {{"--size", "1024x769"}, 2, "--size must be WxH"},
      {{"--size", "199x150"}, 2, "--size must be WxH"},
      {{"--size", "640x"}, 2, "--size must be WxH"},
      {{"--size", "640x480x2"}, 2, "--size must be WxH"},
      {{"--size", "big"}, 2, "--size must be WxH"},
      {{"--animation", "NoSuchThing"}, 2, "unknown animation 'NoSuchThing'"},
      {{"--animation", "110"}, 2, "animation index 110 is out of range 0..109"},
      {{"--animation", "Plasma10"}, 2, "unknown animation 'Plasma10'"},  // an effect only
      {{"--effect", "43"}, 2, "effect index 43 is out of range 0..42"},
      {{"--effect", "Plasma_3D"}, 2, "unknown effect 'Plasma_3D'"},  // an animation only
      {{"--effect", ""}, 2, "unknown effect ''"},
      {{"--fps", "0"}, 2, "--fps must be a whole number"},
      {{"--fps", "1001"}, 2, "--fps must be a whole number"},
      {{"--fps", "2.5"}, 2, "--fps must be a whole number"},
      {{"--fps", "abc"}, 2, "--fps must be a whole number"},
      {{"--seed", "-1"}, 2, "--seed must be a whole number"},
      {{"--seed", "4294967296"}, 2, "--seed must be a whole number"},
      {{"--frames", "0"}, 2, "--frames must be a whole number"},
      {{"--frames", "12x"}, 2, "--frames must be a whole number"},
      {{"--seconds", "0"}, 2, "--seconds must be a number above 0"},
      {{"--seconds", "-1"}, 2, "--seconds must be a number above 0"},
      {{"--seconds", "nan"}, 2, "--seconds must be a number above 0"},
      {{"--seconds", "inf"}, 2, "--seconds must be a number above 0"},
      {{"--seconds", "1e9"}, 2, "frames"},
      {{"--frames", "3", "--seconds", "1"}, 2, "give --frames or --seconds, not both"},
      {{"--raw", "frames.bin"}, 2, "'--raw -'"},
      {{"a.wav", "--audio", "b.wav"}, 2, "give the audio file once"},
      {{"--raw", ""}, 2, "'--raw -'"},
      {{"--audio", ""}, 2, "audio file name is empty"},
  };
  const fs::path out = dir_ / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r =
        RunProgram(kTarvelo, Args(Args({"render", "-o", out.string()}, c.args), {}), dir_);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find("tarvelo render: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(out));
  }
  // Without -o.
  const Case noFolder[] = {
      {{"--frames", "1"}, 2, "nothing to write"},
      {{"--png", "", "--frames", "1"}, 2, "-o/--png needs a video file or folder name"},
      {{"--raw", "-", "-o", out.string(), "--png", out.string()}, 2, "--png"},  // given twice
  };
  for (const Case& c : noFolder) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r = RunProgram(kTarvelo, Args({"render"}, c.args), dir_);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

// Problems found while running: exit code 1, one line, and nothing left behind.
TEST_F(RenderVerb, RuntimeFailuresLeaveNothingBehind) {
  WriteFile(dir_ / "noise.wav", "RIFF but not really a wave file");
  WriteFile(dir_ / "plain-file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const fs::path out = dir_ / "out" / "frames";
  const Case cases[] = {
      {{(dir_ / "missing.wav").string(), "-o", out.string()}, "cannot read audio file"},
      {{(dir_ / "noise.wav").string(), "-o", out.string()}, "cannot read audio file"},
      {{"--audio", dir_.string(), "-o", out.string()}, "cannot read audio file"},
      {{"-o", (dir_ / "plain-file" / "frames").string()}, "plain-file"},
      {{"-o", (dir_ / "plain-file").string()}, "plain-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r = RunProgram(kTarvelo, Args(Args({"render"}, kSmall), c.args), dir_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_EQ(ReadFile(dir_ / "plain-file"), "x");
  }
}

// The raw stream fails on its first frame (a full device) after the PNG of that frame is
// already in place: the run removes the PNG and the folders it made, and leaves a folder that
// was there before, with what it held, alone.
TEST_F(RenderVerb, FailureMidRunRemovesWhatTheRunMade) {
  const fs::path fresh = dir_ / "new" / "frames";
  RunResult r =
      RunProgram(kTarvelo, Args(Args({"render"}, kSmall), {"-o", fresh.string(), "--raw", "-"}),
                 dir_, "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write raw frames"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "new"));

  const fs::path existing = dir_ / "existing";
  fs::create_directory(existing);
  WriteFile(existing / "notes.txt", "mine");
  r = RunProgram(kTarvelo, Args(Args({"render"}, kSmall), {"-o", existing.string(), "--raw", "-"}),
                 dir_, "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(List(existing), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(ReadFile(existing / "notes.txt"), "mine");
}

// Same arguments, same bytes: every PNG and the raw stream, across two separate runs.
TEST_F(RenderVerb, SameArgumentsGiveIdenticalBytes) {
  const std::vector<std::string> args = {"render", "--size",      "321x203", "--frames",
                                         "12",     "--animation", "Dot",     "--effect",
                                         "Blur",   "--seed",      "7"};
  std::string raw[2];
  for (int run = 0; run < 2; ++run) {
    const fs::path folder = dir_ / ("run" + std::to_string(run));
    RunResult r = RunProgram(kTarvelo, Args(args, {"-o", folder.string(), "--raw", "-"}), dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "no progress bar when standard error is not a terminal";
    raw[run] = r.out;
  }
  EXPECT_EQ(raw[0].size(), std::size_t(321) * 203 * 4 * 12);
  EXPECT_TRUE(raw[0] == raw[1]) << "raw streams differ";
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", i);
    names.push_back(name);
  }
  ASSERT_EQ(List(dir_ / "run0"), names);  // exactly the frames: no temporary files left
  ASSERT_EQ(List(dir_ / "run1"), names);
  for (const std::string& n : names)
    EXPECT_TRUE(ReadFile(dir_ / "run0" / n) == ReadFile(dir_ / "run1" / n)) << n;
}

// How many frames come out: --frames, --seconds at the given or the default rate, and the
// picture size in the raw stream.
TEST_F(RenderVerb, RawStreamLength) {
  struct Case {
    std::vector<std::string> args;
    std::size_t frames, width, height;
  };
  const Case cases[] = {
      {{"--size", "200x150", "--frames", "5"}, 5, 200, 150},
      {{"--size", "1024x768", "--frames", "1"}, 1, 1024, 768},
      {{"--size", "641x479", "--seconds", "0.5", "--fps", "20"}, 10, 641, 479},
      {{"--size", "200x150", "--seconds", "0.1"}, 5, 200, 150},    // 50 fps by default
      {{"--size", "200x150", "--seconds", "0.001"}, 1, 200, 150},  // never less than one
      {{"--seconds", "0.02"}, 1, 640, 480},                        // 640x480 by default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    RunResult r = RunProgram(kTarvelo, Args(Args({"render", "--raw", "-"}, c.args), {}), dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), c.frames * c.width * c.height * 4);
  }
}

// Sound from files of each container libsndfile reads, by position or --audio; catalogue
// entries by name (shared names in their own catalogue) or index.
TEST_F(RenderVerb, AcceptedInputs) {
  WriteTone(dir_ / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteTone(dir_ / "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  WriteTone(dir_ / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::vector<std::vector<std::string>> cases = {
      {(dir_ / "tone.wav").string()},
      {"--audio", (dir_ / "tone.flac").string()},
      {(dir_ / "tone.ogg").string()},
      {"--animation", "Plasma", "--effect", "Plasma"},
      {"--animation", "Plasma3", "--effect", "Plasma3"},
      {"-a", "109", "-e", "42", "--seed", "4294967295"},
      {"-a", "0", "-e", "0", "--fps", "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c));
    RunResult r = RunProgram(kTarvelo, Args(Args({"render", "--raw", "-"}, kSmall), c), dir_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), std::size_t(200) * 150 * 4 * 3);
  }
}

// Missing folders on the way to the output folder are made, with or without a trailing
// slash on the folder's name.
TEST_F(RenderVerb, MakesTheOutputFolder) {
  for (const std::string tail : {"", "/"}) {
    const fs::path folder = dir_ / (tail.empty() ? "plain" : "slash") / "b" / "c";
    RunResult r = RunProgram(
        kTarvelo, Args(Args({"render"}, kSmall), {"--png", folder.string() + tail}), dir_);
    ASSERT_EQ(r.exitCode, 0) << "tail '" << tail << "': " << r.err;
    EXPECT_EQ(List(folder),
              (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "frame_00002.png"}));
    EXPECT_TRUE(r.out.empty());
  }
}

// Every verb explains itself; unknown options are usage errors.
TEST_F(RenderVerb, HelpAndUnknownOptions) {
  for (const char* verb : {"render", "list"}) {
    RunResult r = RunProgram(kTarvelo, {verb, "--help"}, dir_);
    EXPECT_EQ(r.exitCode, 0) << verb;
    EXPECT_NE(r.out.find(std::string("tarvelo ") + verb), std::string::npos) << r.out;
  }
  RunResult help = RunProgram(kTarvelo, {"render", "--help"}, dir_);
  for (const char* option : {"--animation", "--effect", "--size", "--fps", "--seed", "--frames",
                             "--seconds", "--audio", "--png", "--raw"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult bad = RunProgram(kTarvelo, {"render", "--raw", "-", "--no-such-option"}, dir_);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
  EXPECT_TRUE(bad.out.empty());
}

}  // namespace
}  // namespace tarvelo::cli::testing
