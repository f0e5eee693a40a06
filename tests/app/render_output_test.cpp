// What the render verb writes, decided by the output's name: the video container from the
// extension, PNG folders that never mix two runs, leftovers of killed runs cleaned up, and a
// cut-short audio file told about once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tarvelo/entry_names.h"
#include "tarvelo/video_sink.h"
#include "tests/app/test_support.h"

namespace tarvelo::cli::testing {
namespace {

const std::string kTarvelo = TARVELO_BINARY;

std::vector<std::string> Render(std::vector<std::string> more) {
  std::vector<std::string> a = {"render", "--size", "200x150"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

int LineCount(const std::string& text) {
  return int(std::count(text.begin(), text.end(), '\n'));
}

// ffprobe's view of a file: "format=<names>;<codec>,<codec>".
std::string Probe(const fs::path& file, const fs::path& scratch) {
  RunResult f = RunProgram("/usr/bin/ffprobe",
                           {"-v", "error", "-show_entries", "format=format_name", "-of",
                            "default=noprint_wrappers=1:nokey=1", file.string()},
                           scratch);
  RunResult s = RunProgram("/usr/bin/ffprobe",
                           {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                            "default=noprint_wrappers=1:nokey=1", file.string()},
                           scratch);
  std::string codecs = s.out;
  std::replace(codecs.begin(), codecs.end(), '\n', ',');
  std::string format = f.out;
  while (!format.empty() && format.back() == '\n') format.pop_back();
  return format + ";" + codecs;
}

TEST(ChooseOutput, FromTheName) {
  struct Case {
    const char* path;
    OutputChoice::Kind kind;
    VideoContainer container;
  };
  const Case cases[] = {
      {"a.mp4", OutputChoice::kVideo, VideoContainer::kMp4},
      {"dir/A.MKV", OutputChoice::kVideo, VideoContainer::kMkv},
      {"x.webm", OutputChoice::kVideo, VideoContainer::kWebM},
      {"clip.Mov", OutputChoice::kVideo, VideoContainer::kMov},
      {"frames/", OutputChoice::kFolder, VideoContainer::kMp4},
      {"out.mp4/", OutputChoice::kFolder, VideoContainer::kMp4},  // the slash wins
      {"frames", OutputChoice::kFolder, VideoContainer::kMp4},
      {"/", OutputChoice::kFolder, VideoContainer::kMp4},
      {"clip.avi", OutputChoice::kUnknown, VideoContainer::kMp4},
      {"clip.gif", OutputChoice::kUnknown, VideoContainer::kMp4},
      {"clip.mp4.part", OutputChoice::kUnknown, VideoContainer::kMp4},
      {"", OutputChoice::kUnknown, VideoContainer::kMp4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OutputChoice got = ChooseOutput(c.path);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == OutputChoice::kVideo) {
      EXPECT_EQ(got.container, c.container);
    }
  }
}

// What users type for an entry: an index, the exact name, or the name in another case; the
// menus' filter is a part of the name in any case.
TEST(EntryNames, IndexNameAnyCaseAndFilter) {
  EXPECT_EQ(ParseAnimation("56"), 56);
  EXPECT_EQ(ParseAnimation("SpectrumDot"), 56);
  EXPECT_EQ(ParseAnimation("spectrumdot"), 56);
  EXPECT_EQ(ParseAnimation("SNOW_SMALL"), 8);
  EXPECT_EQ(ParseAnimation("110"), -1);
  EXPECT_EQ(ParseAnimation("Spectrum"), -1);  // a part of a name is not a name
  EXPECT_EQ(ParseAnimation(""), -1);
  EXPECT_EQ(ParseEffect("plasma"), 31);  // the effect, not the animation of the same name
  EXPECT_EQ(ParseEffect("plasma_3d"), -1);
  EXPECT_TRUE(EntryMatchesFilter("Spectrum3DHeartSurface", "heart"));
  EXPECT_TRUE(EntryMatchesFilter("Spectrum3DHeartSurface", "3dHEART"));
  EXPECT_TRUE(EntryMatchesFilter("Snow_Small", ""));
  EXPECT_TRUE(EntryMatchesFilter("Snow_Small", "w_s"));
  EXPECT_FALSE(EntryMatchesFilter("Snow_Small", "snowsmall"));
  EXPECT_FALSE(EntryMatchesFilter("Dot", "Dot2"));
}

using RenderOutput = TempDirTest;

// An existing folder is a folder whatever its name looks like.
TEST_F(RenderOutput, ExistingFolderWithAnExtensionTakesFrames) {
  fs::create_directory(dir_ / "shots.mp4");
  EXPECT_EQ(ChooseOutput((dir_ / "shots.mp4").string()).kind, OutputChoice::kFolder);
  RunResult r =
      RunProgram(kTarvelo, Render({"--frames", "2", "-o", (dir_ / "shots.mp4").string()}), dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(List(dir_ / "shots.mp4"),
            (std::vector<std::string>{"frame_00000.png", "frame_00001.png"}));
}

// Each container gets its own format and codecs; any other extension is refused before
// anything is made.
TEST_F(RenderOutput, ContainerFromTheExtension) {
  struct Case {
    const char* name;
    const char* probe;
  };
  const Case cases[] = {
      {"a.mp4", "mov,mp4,m4a,3gp,3g2,mj2;h264,aac,"},
      {"b.mkv", "matroska,webm;h264,aac,"},
      {"c.webm", "matroska,webm;vp9,opus,"},
      {"d.MOV", "mov,mp4,m4a,3gp,3g2,mj2;h264,aac,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r =
        RunProgram(kTarvelo, Render({"--frames", "5", "-o", (dir_ / c.name).string()}), dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Probe(dir_ / c.name, dir_), c.probe);
  }
  for (const char* bad : {"e.avi", "f.gif", "g.mp4.part"}) {
    SCOPED_TRACE(bad);
    RunResult r =
        RunProgram(kTarvelo, Render({"--frames", "2", "-o", (dir_ / bad).string()}), dir_);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(".mp4, .mkv, .webm or .mov"), std::string::npos) << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / bad));
  }
}

TEST_F(RenderOutput, EncoderOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::string mp4 = (dir_ / "o.mp4").string(), webm = (dir_ / "o.webm").string();
  const Case cases[] = {
      {{"-o", mp4, "--preset", "ultrafast", "--crf", "30"}, 0, ""},
      {{"-o", webm, "--crf", "63"}, 0, ""},
      {{"-o", mp4, "--crf", "52"}, 2, "0 to 51"},
      {{"-o", webm, "--crf", "64"}, 2, "0 to 63"},
      {{"-o", mp4, "--preset", "quick"}, 2, "--preset must be one of"},
      {{"-o", (dir_ / "pngs/").string(), "--crf", "20"}, 2, "for video output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    std::vector<std::string> args = Render({"--frames", "3"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(kTarvelo, args, dir_);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "pngs"));
    }
  }
}

// A shorter run into a folder of a longer one must not leave the longer run's tail behind.
TEST_F(RenderOutput, FramesOfAnEarlierRunAreRefusedOrReplaced) {
  const std::string folder = (dir_ / "frames").string() + "/";
  ASSERT_EQ(RunProgram(kTarvelo, Render({"--frames", "5", "-o", folder}), dir_).exitCode, 0);
  WriteFile(dir_ / "frames" / "notes.txt", "mine");

  RunResult refused = RunProgram(kTarvelo, Render({"--frames", "2", "-o", folder}), dir_);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
  EXPECT_EQ(LineCount(refused.err), 1) << refused.err;
  EXPECT_EQ(List(dir_ / "frames").size(), 6u) << "the earlier frames stay as they were";

  RunResult replaced =
      RunProgram(kTarvelo, Render({"--frames", "2", "-o", folder, "--overwrite"}), dir_);
  ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(List(dir_ / "frames"),
            (std::vector<std::string>{"frame_00000.png", "frame_00001.png", "notes.txt"}));
}

// A process id that is certainly not running: a child that has been reaped.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(RenderOutput, LeftoversOfDeadRunsAreRemovedOthersKept) {
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(getpid());
  for (const std::string& n :
       std::vector<std::string>{"v.mp4.tmp-" + dead, "v.mp4.tmp-" + dead + ".wav",
                                "v.mp4.tmp-" + alive, "v.mp4.tmp-x1", "w.mp4.tmp-" + dead})
    WriteFile(dir_ / n, "old");
  EXPECT_EQ(RemoveDeadLeftovers((dir_ / "v.mp4").string()), 2);
  EXPECT_EQ(List(dir_),
            (std::vector<std::string>{"v.mp4.tmp-" + alive, "v.mp4.tmp-x1", "w.mp4.tmp-" + dead}));
}

// The real thing: a render killed outright leaves only its partial video (its sound goes to
// ffmpeg through a pipe, so nothing of it is left anywhere), and the next render to the
// same name removes it.
TEST_F(RenderOutput, KilledRenderIsCleanedUpByTheNext) {
  fs::create_directory(dir_ / "out");
  fs::create_directory(dir_ / "tmp");
  const std::string video = (dir_ / "out" / "v.mp4").string();
  const std::vector<std::string> args = Render({"--frames", "100000", "-o", video});
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kTarvelo.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string tmpdir = "TMPDIR=" + (dir_ / "tmp").string();
  std::vector<char*> env = {const_cast<char*>(tmpdir.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kTarvelo.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  const std::string partial = video + ".tmp-" + std::to_string(pid);
  for (int i = 0; i < 600 && !fs::exists(partial); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(partial));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(List(dir_ / "out"), std::vector<std::string>{"v.mp4.tmp-" + std::to_string(pid)});
  // ffmpeg, in a process group of its own, goes on until its input ends; give it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(List(dir_ / "tmp"), std::vector<std::string>{}) << "a sound file was left behind";

  RunResult next = RunProgram(kTarvelo, Render({"--frames", "2", "-o", video}), dir_);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(List(dir_ / "out"), std::vector<std::string>{"v.mp4"});
}

// 2 s of tone whose file is then cut after about 1 s, as an unfinished download leaves it.
void WriteCutWave(const fs::path& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> samples(2 * 88200);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = short(8000 * std::sin(double(i / 2) * 0.03));
  sf_writef_short(f, samples.data(), 88200);
  sf_close(f);
  fs::resize_file(path, 44 + 44100 * 4);
}

TEST_F(RenderOutput, CutShortAudioIsToldOnceAndEndsTheVideo) {
  WriteCutWave(dir_ / "cut.wav");
  const std::string wav = (dir_ / "cut.wav").string();
  struct Case {
    std::vector<std::string> args;
    std::size_t frames;
  };
  const Case cases[] = {
      {{wav, "--raw", "-"}, 50},                             // the 1 s that exists, at 50 fps
      {{wav, "--raw", "-", "--frames", "80", "--pad"}, 80},  // more, in silence: given
      {{wav, "--raw", "-", "--seconds", "0.5"}, 25},         // asked for less: given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = RunProgram(kTarvelo, Render(c.args), dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), c.frames * 200 * 150 * 4);
    EXPECT_NE(r.err.find("shorter than its header says (1.00 s of 2.00 s)"), std::string::npos)
        << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
  }
}

// A 0.5 s stereo tone.
void WriteHalfSecond(const fs::path& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> samples(2 * 22050);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = short(8000 * std::sin(double(i / 2) * 0.03));
  sf_writef_short(f, samples.data(), 22050);
  sf_close(f);
}

// A render of a file lasts as long as the file; a longer request ends where the sound ends
// (one line says so) unless --pad keeps it; the demo track keeps its 10 s default.
TEST_F(RenderOutput, RenderOfAFileLastsAsLongAsTheSound) {
  WriteHalfSecond(dir_ / "half.wav");
  const std::string wav = (dir_ / "half.wav").string();
  struct Case {
    std::vector<std::string> args;
    std::size_t frames;
    const char* said;  // "" for nothing on standard error
  };
  const Case cases[] = {
      {{wav}, 25, ""},
      {{wav, "--fps", "30"}, 15, ""},
      {{wav, "--fps", "7"}, 4, ""},  // the last frame shows the sound's end
      {{wav, "--seconds", "0.2"}, 10, ""},
      {{wav, "--seconds", "2"}, 25, "ends at 0.50 s, so the video ends there instead of at 2.00 s"},
      {{wav, "--frames", "30"}, 25, "give --pad"},
      {{wav, "--seconds", "2", "--pad"}, 100, ""},
      {{"--fps", "5"}, 50, ""},  // the demo track: 10 s
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--raw", "-"});
    RunResult r = RunProgram(kTarvelo, Render(args), dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), c.frames * 200 * 150 * 4);
    if (*c.said) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(LineCount(r.err), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// Runs tarvelo with a small empty tmpfs mounted on `full` (in a user namespace of its own, so
// no privileges are needed); standard output then lists what was left in it. False when
// this system does not allow it.
bool RunOnFullDisk(const fs::path& full, const std::vector<std::string>& env,
                   const std::vector<std::string>& args, const fs::path& scratch, RunResult* r) {
  fs::create_directories(full);
  std::vector<std::string> a = {"-rm",
                                "/bin/sh",
                                "-c",
                                "mount -t tmpfs -o size=16k tmpfs \"$0\" || exit 99; \"$@\"; "
                                "rc=$?; ls -A \"$0\"; exit $rc",
                                full.string(),
                                "/usr/bin/env"};
  a.insert(a.end(), env.begin(), env.end());
  a.push_back(kTarvelo);
  a.insert(a.end(), args.begin(), args.end());
  *r = RunProgram("/usr/bin/unshare", a, scratch);
  return r->exitCode != 99;
}

// A full disk is said as such, naming the file that could not be written, and what was
// half-written is removed.
TEST_F(RenderOutput, FullDiskSaysNoSpaceAndNamesTheFile) {
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs unshare (util-linux)";
  const fs::path full = dir_ / "full";
  const std::string f = full.string();
  struct Case {
    const char* what;
    std::vector<std::string> env, args;
    std::string said;
  };
  const Case cases[] = {
      {"video",
       {},
       std::vector<std::string>(
           {"render", "--frames", "100", "--size", "320x240", "-o", f + "/v.mp4"}),
       "tarvelo render: cannot write '" + f + "/v.mp4': no space left on device\n"},
      {"video, ffmpeg's messages shown",
       {},
       std::vector<std::string>(
           {"render", "--frames", "100", "--size", "320x240", "-o", f + "/v.mp4", "--verbose"}),
       "cannot write '" + f + "/v.mp4': no space left on device\n"},
      {"frames",
       {},
       std::vector<std::string>(
           {"render", "--frames", "20", "--size", "320x240", "-o", f + "/frames/"}),
       "cannot write '" + f + "/frames/frame_0"},
      {"gallery",
       {},
       {"gallery", "-o", f + "/sheet.png", "--seconds", "0.02"},
       "tarvelo gallery: cannot write '" + f + "/sheet.png': no space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r;
    if (!RunOnFullDisk(full, c.env, c.args, dir_, &r))
      GTEST_SKIP() << "cannot mount a tmpfs in a user namespace here: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no space left on device"), std::string::npos) << r.err;
    if (!c.args.empty() && c.args.back() != "--verbose") {
      EXPECT_EQ(LineCount(r.err), 1) << r.err;
    }
    EXPECT_EQ(r.out, "") << "left on the full disk";
  }
  // The sound of a video is never put in the temporary folder, so a full one does not matter.
  RunResult r;
  ASSERT_TRUE(RunOnFullDisk(full, {"TMPDIR=" + f},
                            Render({"--frames", "100", "-o", (dir_ / "v.mp4").string()}), dir_,
                            &r));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "v.mp4"));
  EXPECT_EQ(r.out, "");
}

// The names the outputs are given say what they hold: a gallery sheet is a PNG, and a video
// of an odd size (padded to even) says so.
TEST_F(RenderOutput, OutputNamesAndSizesAreWhatTheySay) {
  for (const char* name : {"sheet.jpg", "sheet", "sheet.png.gif"}) {
    RunResult r = RunProgram(kTarvelo, {"gallery", "-o", (dir_ / name).string()}, dir_);
    EXPECT_EQ(r.exitCode, 2) << name;
    EXPECT_NE(r.err.find("give -o NAME.png"), std::string::npos) << r.err;
    EXPECT_TRUE(List(dir_).empty()) << name;
  }
  const std::string video = (dir_ / "v.mp4").string();
  RunResult odd =
      RunProgram(kTarvelo, {"render", "--size", "201x151", "--frames", "2", "-o", video}, dir_);
  ASSERT_EQ(odd.exitCode, 0) << odd.err;
  EXPECT_NE(odd.err.find("the video is 202x152: 201x151 with a black column or row added"),
            std::string::npos)
      << odd.err;
  EXPECT_EQ(LineCount(odd.err), 1) << odd.err;
  RunResult oddRaw =
      RunProgram(kTarvelo, {"render", "--size", "201x151", "--frames", "2", "--raw", "-"}, dir_);
  EXPECT_EQ(oddRaw.err, "") << "raw frames keep the size asked for";
}

// ffmpeg's own lines reach the user only when asked for.
TEST_F(RenderOutput, FfmpegSpeaksOnlyWithVerbose) {
  const std::string video = (dir_ / "v.mp4").string();
  RunResult quiet = RunProgram(kTarvelo, Render({"--frames", "3", "-o", video}), dir_);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  RunResult verbose =
      RunProgram(kTarvelo, Render({"--frames", "3", "-o", video, "--verbose"}), dir_);
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("Stream mapping"), std::string::npos) << verbose.err;
}

// Small things users of a command-line tool expect.
TEST_F(RenderOutput, VersionCaseAndWriteErrors) {
  RunResult version = RunProgram(kTarvelo, {"--version"}, dir_);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tarvelo 1.0\n");

  RunResult anyCase = RunProgram(
      kTarvelo, Render({"--frames", "1", "-a", "spectrumdot", "-e", "SMARTEFFECT", "--raw", "-"}),
      dir_);
  EXPECT_EQ(anyCase.exitCode, 0) << anyCase.err;
  EXPECT_EQ(anyCase.out.size(), std::size_t(200) * 150 * 4);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"},
        std::vector<std::string>{"render", "--frames", "1", "--raw", "-"}}) {
    RunResult full = RunProgram(kTarvelo, args, dir_, "/dev/full");
    EXPECT_EQ(full.exitCode, 1) << args[0];
    EXPECT_EQ(LineCount(full.err), 1) << full.err;
  }

  // Checked before anything starts listening or opens a window.
  for (const char* verb : {"capture", "play"}) {
    RunResult bad = RunProgram(kTarvelo, {verb, "--animation", "Foo"}, dir_);
    EXPECT_EQ(bad.exitCode, 2) << verb;
    EXPECT_EQ(bad.err,
              std::string("tarvelo ") + verb + ": no animation 'Foo' (see tarvelo list)\n");
  }
}

}  // namespace
}  // namespace tarvelo::cli::testing
