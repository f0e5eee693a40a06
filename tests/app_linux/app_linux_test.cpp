// The Linux app run the way a user runs it: odd audio files, the live window under the
// dummy drivers and under Xvfb, video rendering checked with ffprobe, capture errors, the
// gallery and the command line.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/audio_source.h"
#include "process.h"
#include "x_display.h"

namespace tarvelo::cli::testing {
namespace {

const std::string kTarvelo = TARVELO_BINARY;

// A signal generator for test files: value in -1..1 for frame i, channel c.
using Signal = std::function<double(std::size_t i, int c)>;

Signal Sine(double hz, double rate, double amplitude) {
  return [=](std::size_t i, int) { return amplitude * std::sin(2 * M_PI * hz * double(i) / rate); };
}

bool WriteSound(const fs::path& path, int rate, int channels, int format, std::size_t frames,
                const Signal& signal) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<double> data(frames * std::size_t(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      data[i * std::size_t(channels) + std::size_t(c)] = signal(i, c);
  const sf_count_t n = sf_writef_double(f, data.data(), sf_count_t(frames));
  sf_close(f);
  return n == sf_count_t(frames);
}

class AppLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvelo-lx-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    config_ = dir_ / "config";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Headless: SDL's dummy video and audio drivers, settings in the test's folder.
  std::map<std::string, std::string> Env() const {
    return {{"XDG_CONFIG_HOME", config_.string()},
            {"HOME", dir_.string()},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"}};
  }
  fs::path IniPath() const { return config_ / "tarvelo" / "korvan.ini"; }
  void WriteIni(const std::string& body) {
    fs::create_directories(IniPath().parent_path());
    std::ofstream(IniPath()) << "[Tarvelo Visualizer]\n" << body;
  }
  // The keys of the settings file in file order, with their values.
  std::vector<std::pair<std::string, std::string>> IniEntries() const {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream in(ReadFile(IniPath()));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return entries;
  }
  std::map<std::string, std::string> Ini() const {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : IniEntries()) m[k] = v;
    return m;
  }

  struct Result {
    int code;
    std::string out, err;
  };
  Result Run(const std::vector<std::string>& args, double timeout = 60,
             std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> e = Env();
    for (const auto& [k, v] : env) e[k] = v;
    std::vector<std::string> argv = {kTarvelo};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, e, dir_);
    EXPECT_TRUE(child.started());
    const int code = child.Finish(timeout);
    EXPECT_FALSE(child.timedOut()) << "timed out: " << args[0];
    EXPECT_EQ(child.signal(), 0) << "killed by a signal: " << child.err();
    return {code, child.out(), child.err()};
  }

  fs::path dir_, config_;
};

// ---------------------------------------------------------------------------------------
// Odd audio files: a clear error or sensible sound, never a crash, in the loader and in
// the live window.

TEST_F(AppLinux, OddAudioFilesGiveErrorsOrSoundNeverACrash) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool loads;
    int rate, channels;
  };
  const Case cases[] = {
      {"empty.wav", [](const fs::path& p) { std::ofstream{p}; }, false, 0, 0},
      {"not_audio.wav",
       [](const fs::path& p) { std::ofstream(p) << "This is a text file, not sound.\n"; }, false, 0,
       0},
      {"header_only.wav",
       [](const fs::path& p) {
         WriteSound(p, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, Sine(440, 44100, 0.5));
         fs::resize_file(p, 44);  // the header promises a second of sound that is not there
       },
       false, 0, 0},
      {"truncated.wav",
       [](const fs::path& p) {
         WriteSound(p, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, Sine(440, 44100, 0.5));
         fs::resize_file(p, 44 + 4 * 10000 + 3);  // cut in the middle of a frame
       },
       true, 44100, 2},
      {"mono.wav",
       [](const fs::path& p) {
         WriteSound(p, 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, Sine(440, 22050, 0.5));
       },
       true, 22050, 1},
      {"8bit.wav",
       [](const fs::path& p) {
         WriteSound(p, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000,
                    [](std::size_t i, int) { return (i / 20) % 2 ? 0.99 : -0.99; });
       },
       true, 8000, 1},
      {"96k.wav",
       [](const fs::path& p) {
         WriteSound(p, 96000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, Sine(1000, 96000, 0.5));
       },
       true, 96000, 2},
      {"six_channels.wav",
       [](const fs::path& p) {
         WriteSound(p, 48000, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9600, Sine(300, 48000, 0.5));
       },
       true, 48000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    c.make(file);
    AudioClip clip;
    std::string error;
    const bool loaded = LoadAudioFile(file.string(), &clip, &error);
    ASSERT_EQ(loaded, c.loads) << error;
    if (loaded) {
      EXPECT_EQ(clip.sampleRate, c.rate);
      EXPECT_EQ(clip.channels, c.channels);
      EXPECT_GT(clip.frames(), 0u);
      int peak = 0;
      for (std::int16_t s : clip.samples) peak = std::max(peak, std::abs(int(s)));
      EXPECT_GT(peak, 8000) << "the sound is lost in decoding";
    } else {
      EXPECT_NE(error.find(c.name), std::string::npos) << "the error names the file: " << error;
    }
    // The window opens on what loads and says why for what does not; it never crashes.
    const Result r = Run({"play", file.string(), "--quit-after", "5"});
    if (c.loads) {
      EXPECT_EQ(r.code, 0) << r.err;
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    }
  }
}

// A 60-minute track (a sparse file: its sound is silence, its size that of the real thing)
// is read as it is needed, never whole: every verb runs in a data limit far below the 635 MB
// the decoded track would take.
TEST_F(AppLinux, AnHourLongTrackIsReadAsItIsNeeded) {
  const fs::path track = dir_ / "hour.wav";
  {
    const std::uint32_t rate = 44100, dataBytes = rate * 4 * 3600;
    std::string header = "RIFF....WAVEfmt ";
    auto le = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) header.push_back(char(v >> (8 * i)));
    };
    le(16, 4), le(1, 2), le(2, 2), le(rate, 4), le(rate * 4, 4), le(4, 2), le(16, 2);
    header += "data";
    le(dataBytes, 4);
    const std::uint32_t riff = 36 + dataBytes;
    for (int i = 0; i < 4; ++i) header[std::size_t(4 + i)] = char(riff >> (8 * i));
    std::ofstream(track, std::ios::binary) << header;
    fs::resize_file(track, header.size() + dataBytes);
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
  } runs[] = {
      {"play", {"play", track.string(), "--quit-after", "3"}},
      {"render", {"render", track.string(), "--frames", "2", "--size", "200x150", "--raw", "-"}},
      {"render to video",
       {"render", track.string(), "--seconds", "1", "--size", "200x150", "-o",
        (dir_ / "v.mp4").string()}},
      {"gallery",
       {"gallery", track.string(), "-a", "0", "--seconds", "0.02", "--columns", "9", "-o",
        (dir_ / "sheet.png").string()}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    // The data limit (heap included) of the run; ffmpeg for the video is outside it.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -d 300000 && exec \"$@\"", "sh",
                                     kTarvelo};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    Child child(argv, Env(), dir_);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Finish(120), 0) << child.err();
    EXPECT_FALSE(child.timedOut());
  }
  EXPECT_TRUE(fs::exists(dir_ / "v.mp4"));
  EXPECT_TRUE(fs::exists(dir_ / "sheet.png"));
}

TEST_F(AppLinux, EightBitFullScaleSquareKeepsItsLevel) {
  const fs::path file = dir_ / "square8.wav";
  ASSERT_TRUE(WriteSound(file, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 800,
                         [](std::size_t i, int) { return (i / 10) % 2 ? 1.0 : -1.0; }));
  AudioClip clip;
  std::string error;
  ASSERT_TRUE(LoadAudioFile(file.string(), &clip, &error)) << error;
  // 8-bit samples become the top byte of 16-bit ones: full scale stays full scale.
  for (std::int16_t s : clip.samples) EXPECT_GE(std::abs(int(s)), 32000);
}

// How long a window test waits for the state it checks. A loaded machine (a dozen busy
// programs on two cores) takes tens of seconds to start the app and draw its first frame;
// a fixed pause either wastes time or fails by chance.
constexpr double kSettleSeconds = 120;

// Polls `ready` until it holds; false when `seconds` pass first or `app` ends meanwhile.
template <class Ready>
bool WaitUntil(Ready ready, Child& app, double seconds = kSettleSeconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (ready()) return true;
    if (app.Wait(0) || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// ---------------------------------------------------------------------------------------
// The live window, headless.

TEST_F(AppLinux, KeysChangeTheSettingsAndTheFileKeepsThem) {
  struct Case {
    const char* what;
    const char* startIni;  // "" = no file
    const char* keys;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"every key once",
       "",
       "Down,Down,PageDown,F5,F6,F7,F8,F1,M,M",
       {{"Animation_Id", "2"},
        {"Effect_Id", "1"},
        {"Show_Animation", "0"},
        {"Show_Effect", "0"},
        {"Show_Fps", "0"},
        {"Show_Res", "0"},
        {"Show_Help", "0"},
        {"Frame_Rate", "33"},
        {"Screen_x", "50"},
        {"Window_Screen_width", "640"},
        {"Full_Screen_width", "640"}}},
      {"letters do what the function keys do, twice turns back",
       "Show_Help=1\n",
       "F,F,H,R,Up",
       {{"Show_Fps", "1"}, {"Show_Help", "0"}, {"Show_Res", "0"}, {"Animation_Id", "109"}}},
      {"both lists wrap",
       "Animation_Id=109\nEffect_Id=0\n",
       "Down,PageUp",
       {{"Animation_Id", "0"}, {"Effect_Id", "42"}}},
      {"M leaves a cap the menu does not offer", "Frame_Rate=20\n", "M", {{"Frame_Rate", "20"}}},
      {"M from 15 goes back to no cap", "Frame_Rate=15\n", "M", {{"Frame_Rate", "0"}}},
      {"full screen and back keeps the windowed size",
       "",
       "Alt+Return,Down,Alt+Return,DoubleClick,DoubleClick",
       {{"Window_Screen_width", "640"}, {"Window_Screen_height", "480"}, {"Animation_Id", "1"}}},
      {"Alt+Enter acts on the key going down, so Escape then only leaves full screen",
       "",
       "Alt+Return,Escape,Down",
       {{"Animation_Id", "1"}}},
      {"the wheel steps the animation, with Shift the effect",
       "",
       "WheelDown,WheelDown,Shift+WheelUp,WheelUp",
       {{"Animation_Id", "1"}, {"Effect_Id", "42"}}},
      {"a hand-edited window size is clamped",
       "Window_Screen_width=2000\nScreen_x=-30\n",
       "",
       {{"Window_Screen_width", "1024"}, {"Window_Screen_height", "480"}, {"Screen_x", "-30"}}},
  };
  static const char* const kOrder[] = {
      "Screen_x",          "Screen_y",           "Window_Screen_width", "Window_Screen_height",
      "Full_Screen_width", "Full_Screen_height", "Frame_Rate",          "Show_Res",
      "Show_Fps",          "Show_Animation",     "Show_Effect",         "Show_Help",
      "Animation_Id",      "Effect_Id"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(config_, ec);
    if (*c.startIni) WriteIni(c.startIni);
    const Result r = Run({"play", "--quit-after", "60", "--key-interval", "3", "--keys", c.keys});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto entries = IniEntries();
    ASSERT_EQ(entries.size(), 14u) << ReadFile(IniPath());
    // A new file has the keys in their fixed order; an existing one keeps its own order.
    if (!*c.startIni) {
      for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].first, kOrder[i]);
    }
    const auto ini = Ini();
    for (const auto& [key, value] : c.expected) EXPECT_EQ(ini.at(key), value) << key;
  }
}

// The right-click menu: typing in a submenu's filter box and pressing Enter (either Enter)
// picks the first entry that matches; Escape closes the menu and nothing else.
TEST_F(AppLinux, MenuFilterEnterPicksTheFirstMatchAndEscapeClosesTheMenu) {
  struct Case {
    const char* what;
    const char* keys;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Enter", "RightClick,Hover:Animations,Text:heart,Return", "Animation_Id", "75"},
      {"keypad Enter", "RightClick,Hover:Animations,Text:heart,Keypad Enter", "Animation_Id", "75"},
      {"the effects' filter", "RightClick,Hover:Effects,Text:blur,Return", "Effect_Id", "21"},
      {"Enter without a match picks nothing", "RightClick,Hover:Animations,Text:qqq,Return",
       "Animation_Id", "0"},
      {"Escape closes the menu and the keys reach the picture again", "RightClick,Escape,Down",
       "Animation_Id", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(config_, ec);
    WriteIni("Animation_Id=0\nEffect_Id=0\n");
    const Result r = Run({"play", "--quit-after", "40", "--key-interval", "4", "--keys", c.keys});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("unknown key"), std::string::npos) << r.err;
    EXPECT_EQ(Ini()[c.key], c.value) << ReadFile(IniPath());
  }
}

// The gain: --gain or the saved one to start with, + and - in steps of 3 dB within -24..24,
// kept for the next run in sound.ini beside the settings (which keep their own keys only).
TEST_F(AppLinux, GainKeysAndOptionAreKeptForTheNextRun) {
  const fs::path gainFile = config_ / "tarvelo" / "sound.ini";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* keys;
    int code;
    const char* saved;  // "" when no file is expected
  };
  const Case cases[] = {
      {"nothing changed: nothing written", {}, "Down", 0, ""},
      {"+ three times and - once", {}, "+,Keypad +,=,-", 0, "Gain_dB=6"},
      {"the saved gain is where the next run starts", {}, "Keypad -", 0, "Gain_dB=3"},
      {"--gain sets it", {"--gain", "-12"}, "Down", 0, "Gain_dB=-12"},
      {"within -24..24", {"--gain", "-24"}, "-,-", 0, "Gain_dB=-24"},
      {"--gain out of range is a usage error", {"--gain", "30"}, "Down", 2, "Gain_dB=-24"},
      {"the automatic level runs", {"--auto-level"}, "Down", 0, "Gain_dB=-24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"play", "--quit-after", "30",  "--key-interval",
                                     "3",    "--keys",       c.keys};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.find("unknown key"), std::string::npos) << r.err;
    if (*c.saved) {
      EXPECT_NE(ReadFile(gainFile).find(c.saved), std::string::npos) << ReadFile(gainFile);
    } else {
      EXPECT_FALSE(fs::exists(gainFile));
    }
    if (c.code == 0) {
      EXPECT_EQ(IniEntries().size(), 14u) << "korvan.ini keeps its own keys only";
    }
  }
  for (const auto& e : fs::directory_iterator(gainFile.parent_path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(AppLinux, EscapeAndStopSignalsEndTheRunAndSaveTheSettings) {
  struct Case {
    const char* what;
    const char* keys;
    int signal;  // 0: none, the keys end the run
  };
  const Case cases[] = {
      {"Escape", "Down,Escape", 0},
      {"Ctrl+C", "Down", SIGINT},
      {"SIGTERM", "Down", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(config_, ec);
    Child child({kTarvelo, "play", "--key-interval", "3", "--keys", c.keys}, Env(), dir_);
    ASSERT_TRUE(child.started());
    if (c.signal) {
      // Once the run has its handler, give the window time to take the key, then stop it
      // from outside.
      EXPECT_TRUE(WaitUntil([&] { return child.Catches(c.signal); }, child))
          << "the run never set up its stop handler: " << child.Describe();
      EXPECT_FALSE(child.Wait(3.0)) << "ended before the signal: " << child.Describe();
      child.Signal(c.signal);
    }
    EXPECT_EQ(child.Finish(60), 0) << child.Describe();
    EXPECT_FALSE(child.timedOut());
    EXPECT_EQ(Ini()["Animation_Id"], "1") << ReadFile(IniPath());
  }
}

TEST_F(AppLinux, OnceClosesAtTheTracksEndUnlessSpacePausedTheSound) {
  const fs::path track = dir_ / "short.wav";
  ASSERT_TRUE(
      WriteSound(track, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 30000, Sine(440, 44100, 0.5)));
  {
    Child play({kTarvelo, "play", "--once", track.string()}, Env(), dir_);
    EXPECT_EQ(play.Finish(20), 0) << play.err();
    EXPECT_FALSE(play.timedOut()) << "the window stayed open after the track";
  }
  {
    Child play(
        {kTarvelo, "play", "--once", "--key-interval", "2", "--keys", "Space", track.string()},
        Env(), dir_);
    EXPECT_TRUE(WaitUntil([&] { return play.Catches(SIGTERM); }, play))
        << "a paused track ended: " << play.Describe();
    EXPECT_FALSE(play.Wait(4.0)) << "a paused track ended: " << play.Describe();
    play.Signal(SIGTERM);
    EXPECT_EQ(play.Finish(60), 0) << play.Describe();
  }
}

TEST_F(AppLinux, WindowKeepsOtherSectionsOfTheSettingsFile) {
  fs::create_directories(IniPath().parent_path());
  std::ofstream(IniPath()) << "; mine\n[Other]\nKey=7\n[Tarvelo Visualizer]\nEffect_Id=3\n";
  const Result r = Run({"play", "--quit-after", "5", "--key-interval", "2", "--keys", "PageDown"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = ReadFile(IniPath());
  EXPECT_NE(text.find("; mine"), std::string::npos) << text;
  EXPECT_NE(text.find("Key=7"), std::string::npos) << text;
  EXPECT_EQ(Ini()["Effect_Id"], "4");
}

// The window verbs take the entries as render and gallery do, short options included, by
// index or by name in any case; the choice is what the settings file keeps.
TEST_F(AppLinux, WindowStartsWithTheEntriesAskedForUnderEitherOptionName) {
  const struct {
    std::vector<std::string> args;
    const char* animation;
    const char* effect;
  } cases[] = {
      {{"-a", "5", "-e", "7"}, "5", "7"},
      {{"--animation", "firework", "--effect", "BLUR"}, "3", "21"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"play", "--quit-after", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto ini = Ini();
    EXPECT_EQ(ini["Animation_Id"], c.animation);
    EXPECT_EQ(ini["Effect_Id"], c.effect);
  }
}

TEST_F(AppLinux, SettingsFilesAsEditorsSaveThemAreReadAndWrittenBackAlike) {
  // Effect_Id=3 in each form; PageDown makes it 4, and the file keeps its form.
  const std::string body = "; mine\r\n[Other]\r\nKey=7\r\n[Tarvelo Visualizer]\r\nEffect_Id=3\r\n";
  std::string utf16;
  for (char c : body) utf16 += std::string{c, '\0'};
  struct Case {
    const char* what;
    std::string before;
    std::string prefix;   // the file must still start so
    std::string newline;  // every line of it ends so
    bool utf16;
  };
  const Case cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + body, "\xEF\xBB\xBF", "\r\n", false},
      {"UTF-16 (Notepad's Unicode)", "\xFF\xFE" + utf16, "\xFF\xFE", "\r\n", true},
      {"CR line endings", "; mine\r[Other]\rKey=7\r[Tarvelo Visualizer]\rEffect_Id=3\r", "; mine\r",
       "\r", false},
      {"LF line endings", "; mine\n[Other]\nKey=7\n[Tarvelo Visualizer]\nEffect_Id=3\n", "; mine\n",
       "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(config_, ec);
    fs::create_directories(IniPath().parent_path());
    std::ofstream(IniPath(), std::ios::binary) << c.before;
    const Result r =
        Run({"play", "--quit-after", "5", "--key-interval", "2", "--keys", "PageDown"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = ReadFile(IniPath());
    EXPECT_EQ(text.compare(0, c.prefix.size(), c.prefix), 0) << text;
    if (c.utf16) {
      ASSERT_EQ(text.size() % 2, 0u);
      std::string narrow;
      for (std::size_t i = 2; i < text.size(); i += 2) {
        EXPECT_EQ(text[i + 1], '\0') << "not UTF-16 at byte " << i;
        narrow += text[i];
      }
      text = narrow;
    }
    EXPECT_NE(text.find("Effect_Id=4" + c.newline), std::string::npos) << "the value was ignored";
    EXPECT_NE(text.find("Key=7" + c.newline), std::string::npos) << "another section was lost";
    EXPECT_EQ(text.find("[Tarvelo Visualizer]"), text.rfind("[Tarvelo Visualizer]"))
        << "a second section was added: " << text;
    // Every line ends as the file's lines did.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find(c.newline, at)) != std::string::npos;
         at += c.newline.size())
      ++lines;
    EXPECT_EQ(lines, 4u + 14u) << text;
    if (c.newline != "\r\n") {
      EXPECT_EQ(text.find(c.newline == "\r" ? '\n' : '\r'), std::string::npos) << text;
    }
  }
}

TEST_F(AppLinux, SavingKeepsTheLinkThePermissionsAndNoTemporaryFiles) {
  const fs::path folder = IniPath().parent_path();
  fs::create_directories(folder);
  // The settings file is a link into a folder of the user's dotfiles, with mode 600.
  const fs::path real = dir_ / "dotfiles" / "tarvelo.ini";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "[Tarvelo Visualizer]\nEffect_Id=3\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("../../dotfiles/tarvelo.ini", IniPath());
  // What a run killed while saving left behind, and the file of a run still saving.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const fs::path stale = folder / ("korvan.ini.tmp." + std::to_string(gone));
  const fs::path live = folder / ("korvan.ini.tmp." + std::to_string(getpid()));
  const fs::path other = folder / "korvan.ini.tmp.notes";
  for (const fs::path& p : {stale, live, other}) std::ofstream(p) << "half";

  const Result r = Run({"play", "--quit-after", "5", "--key-interval", "2", "--keys", "PageDown"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(IniPath()))) << "the link became a plain file";
  EXPECT_NE(ReadFile(real).find("Effect_Id=4"), std::string::npos) << ReadFile(real);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(stale)) << "a dead run's temporary file stayed";
  EXPECT_TRUE(fs::exists(live)) << "the temporary file of a running process was removed";
  EXPECT_TRUE(fs::exists(other)) << "a file that is no temporary of ours was removed";
  for (const auto& entry : fs::directory_iterator(real.parent_path()))
    EXPECT_EQ(entry.path().filename(), "tarvelo.ini") << "left beside the target";
}

TEST_F(AppLinux, AFileThatCannotBeReadIsNeverOverwrittenAndTheRunSaysSo) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool needsNonRoot;
  };
  const std::string big(17u << 20, ';');
  const Case cases[] = {
      {"a file of 17 MiB",
       [&](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << "[Tarvelo Visualizer]\nEffect_Id=3\n" << big;
       },
       false},
      {"a folder in its place", [](const fs::path& p) { fs::create_directories(p / "inside"); },
       false},
      {"a file the user may not read",
       [](const fs::path& p) {
         std::ofstream(p) << "[Tarvelo Visualizer]\nEffect_Id=3\n[Other]\nKey=7\n";
         fs::permissions(p, fs::perms::none);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsNonRoot && geteuid() == 0) continue;  // root reads it anyway
    std::error_code ec;
    fs::remove_all(config_, ec);
    fs::create_directories(IniPath().parent_path());
    c.make(IniPath());
    const auto before = fs::is_regular_file(IniPath()) ? fs::file_size(IniPath()) : 0;
    const auto stamp = fs::last_write_time(IniPath());
    const Result r =
        Run({"play", "--quit-after", "5", "--key-interval", "2", "--keys", "PageDown"});
    EXPECT_NE(r.code, 0) << "the run's settings were not kept, yet it reported success";
    EXPECT_NE(r.err.find("cannot read the settings file"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (fs::is_regular_file(IniPath())) {
      EXPECT_EQ(fs::file_size(IniPath()), before);
    }
    EXPECT_EQ(fs::last_write_time(IniPath()), stamp) << "the file was written";
    fs::permissions(IniPath(), fs::perms::owner_all, ec);
  }
}

TEST_F(AppLinux, AFailedSaveOnAFullDiskExitsWithAnErrorAndKeepsTheOldFile) {
  WriteIni("Effect_Id=3\n");
  const std::string before = ReadFile(IniPath());
  // No file may grow past 0 blocks: every write fails as on a full disk (the signal that
  // would kill the writer is ignored, so the write reports the error). The messages go
  // through a pipe, which the limit does not touch, to the file the test reads.
  Child child({"/bin/bash", "-c",
               "set -o pipefail; trap '' XFSZ; (ulimit -f 0; exec \"$0\" \"$@\") 2>&1 | cat >&2",
               kTarvelo, "play", "--quit-after", "5", "--key-interval", "2", "--keys", "PageDown"},
              Env(), dir_);
  ASSERT_TRUE(child.started());
  const int code = child.Finish(60);
  EXPECT_FALSE(child.timedOut());
  EXPECT_NE(code, 0) << child.err();
  EXPECT_NE(child.err().find("cannot write the settings file"), std::string::npos) << child.err();
  EXPECT_EQ(ReadFile(IniPath()), before) << "the old settings were lost";
  for (const auto& entry : fs::directory_iterator(IniPath().parent_path()))
    EXPECT_EQ(entry.path().filename(), "korvan.ini") << "a temporary file stayed";
}

TEST_F(AppLinux, UnusableValuesAreBroughtIntoRangeAndSaved) {
  WriteIni(
      "Window_Screen_width=1\nWindow_Screen_height=-40\nFull_Screen_width=1280\n"
      "Full_Screen_height=1024\nFrame_Rate=-5\nAnimation_Id=2147483647\nEffect_Id=-7\n"
      "Screen_x=2147483600\nScreen_y=-2147483600\n");
  const Result r =
      Run({"play", "--quit-after", "12", "--key-interval", "3", "--keys", "Down,PageUp,M"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto ini = Ini();
  EXPECT_EQ(ini["Window_Screen_width"], "200");
  EXPECT_EQ(ini["Window_Screen_height"], "150");
  EXPECT_EQ(ini["Full_Screen_width"], "1024");
  EXPECT_EQ(ini["Full_Screen_height"], "768");
  EXPECT_EQ(ini["Animation_Id"], "1") << "Down from the default entry";
  EXPECT_EQ(ini["Effect_Id"], "42") << "Page Up from the default entry";
  EXPECT_EQ(ini["Frame_Rate"], "50") << "M from no cap";
  const long x = std::stol(ini["Screen_x"]), y = std::stol(ini["Screen_y"]);
  EXPECT_TRUE(x >= 0 && x < 4096 && y >= 0 && y < 4096) << x << ", " << y;
}

// ---------------------------------------------------------------------------------------
// The live window on a real X server: the picture and the status lines reach the screen.

class XvfbServer {
 public:
  explicit XvfbServer(const fs::path& scratch, const std::string& screen = "800x600x24") {
    for (int n = 57; n < 99; ++n) {
      const std::string number = std::to_string(n);
      const fs::path socket = "/tmp/.X11-unix/X" + number;
      if (fs::exists(socket) || fs::exists("/tmp/.X" + number + "-lock")) continue;
      display_ = ":" + number;
      server_ = std::make_unique<Child>(
          std::vector<std::string>{"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp"},
          std::map<std::string, std::string>{}, scratch);
      // One that exits has lost the number to another server: try the next.
      if (server_->started() && WaitUntil([&] { return fs::exists(socket); }, *server_)) return;
      server_.reset();
    }
    display_.clear();
  }
  ~XvfbServer() {
    if (server_) {
      server_->Signal(SIGTERM);
      server_->Finish(10);
    }
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::unique_ptr<Child> server_;
};

bool Have(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (fs::exists(std::string(dir) + program)) return true;
  return false;
}

// The app's run under a window: it has set up its stop-signal handlers (a stop sent earlier
// would kill it without saving) and the screen shows `drawn`.
template <class Drawn>
std::string SettledShot(Child& app, XDisplay& screen, int w, int h, Drawn drawn) {
  std::string rgb;
  const bool settled =
      WaitUntil([&] { return app.Catches(SIGTERM) && drawn(rgb = screen.Grab(w, h)); }, app);
  EXPECT_TRUE(settled) << "the window never showed its picture; the app: " << app.Describe();
  return rgb;
}

TEST_F(AppLinux, ScreenshotShowsThePictureAndTheStatusLines) {
  if (!Have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WriteIni("Screen_x=0\nScreen_y=0\nWindow_Screen_width=320\nWindow_Screen_height=240\n");
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  XDisplay screen(x.display());
  ASSERT_TRUE(screen.open());
  // A plasma effect paints the whole picture by itself.
  Child play({kTarvelo, "play", "--effect", "Plasma"}, env, dir_);
  ASSERT_TRUE(play.started());

  std::string rgb;
  auto pixel = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 800 + std::size_t(x)) * 3;
    return std::array<int, 3>{std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]),
                              std::uint8_t(rgb[i + 2])};
  };
  auto yellow = [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] < 90; };
  auto countIn = [&](int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(pixel(x, y)) ? 1 : 0;
    return n;
  };
  // The window sits at the screen's corner with the picture filling it. Each status line
  // has yellow text where the overlay puts it: the resolution at (10, 10), the frame rate
  // at (100, 10), the animation and effect lines, and the first and last help lines.
  const struct {
    const char* line;
    int x0, y0, x1, y1;
  } lines[] = {{"resolution", 10, 10, 90, 26},  {"frame rate", 100, 10, 160, 26},
               {"animation", 10, 26, 200, 42},  {"effect", 10, 42, 200, 58},
               {"first help", 10, 66, 150, 82}, {"last help", 10, 210, 200, 226}};
  auto lit = [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2] > 30; };
  auto picture = [&] { return countIn(260, 0, 320, 240, lit) > 60 * 240 * 8 / 10; };
  // The first frame on the screen is the one checked (the lines show from the start).
  SettledShot(play, screen, 800, 600, [&](const std::string& shot) {
    rgb = shot;
    return rgb.size() == 800u * 600u * 3u && picture();
  });
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Finish(60), 0) << play.Describe();

  ASSERT_EQ(rgb.size(), 800u * 600u * 3u);
  for (const auto& l : lines)
    EXPECT_GT(countIn(l.x0, l.y0, l.x1, l.y1, yellow), 20) << l.line << " line missing";
  // Between the lines the picture shows through, and right of the text it fills the window.
  EXPECT_LT(countIn(10, 230, 250, 240, yellow), 5);
  EXPECT_TRUE(picture()) << "no picture in the window";
  // Nothing is drawn past the window (but the server's pointer may be there).
  EXPECT_LT(countIn(330, 250, 800, 600, lit), 400);
  if (HasFailure()) std::cerr << "the app: " << play.Describe() << "\n";
}

// The status lines are drawn on the picture as shown, with a dark outline, and never into the
// frame the next effect reads (an effect that drags the picture would carry them on as
// ghost letters); while Space holds the sound a line says "paused".
TEST_F(AppLinux, StatusOverlayIsOutlinedShownOnlyAndSaysPaused) {
  if (!Have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  // The 640 x 480 window at the screen's corner, grabbed after a few seconds.
  auto shoot = [&](const std::vector<std::string>& args) {
    WriteIni("Screen_x=0\nScreen_y=0\nWindow_Screen_width=640\nWindow_Screen_height=480\n");
    std::vector<std::string> argv = {kTarvelo, "play"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child play(argv, env, dir_);
    EXPECT_TRUE(play.started());
    EXPECT_FALSE(play.Wait(3.0)) << "the window closed early: " << play.err();
    const fs::path shot = dir_ / "shot.rgb";
    Child grab(
        {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "640x480", "-i",
         x.display(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", shot.string()},
        {}, dir_);
    EXPECT_EQ(grab.Finish(30), 0) << grab.err();
    play.Signal(SIGTERM);
    EXPECT_EQ(play.Finish(30), 0) << play.err();
    return ReadFile(shot);
  };
  auto count = [](const std::string& rgb, int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    if (rgb.size() != 640u * 480u * 3u) return -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = (std::size_t(y) * 640 + std::size_t(x)) * 3;
        n += test(std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]));
      }
    return n;
  };
  auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 90; };
  auto dark = [](int r, int g, int b) { return r + g + b < 120; };
  auto lit = [](int r, int g, int b) { return r + g + b > 150; };

  // The Color effect is bright all over: dark pixels among the help lines are the outline.
  const std::string bright = shoot({"--effect", "Color", "--animation", "Sun1"});
  EXPECT_GT(count(bright, 10, 66, 200, 226, yellow), 500) << "no help lines";
  EXPECT_GT(count(bright, 10, 66, 200, 226, dark), 300) << "no dark outline";
  // The paused line, outlined like the others, is the only thing dark at the bottom left.
  EXPECT_LT(count(bright, 10, 440, 200, 475, dark), 5) << "'paused' while playing";

  const std::string paused =
      shoot({"--effect", "Color", "--animation", "Sun1", "--key-interval", "5", "--keys", "Space"});
  EXPECT_GT(count(paused, 10, 440, 200, 475, dark), 60) << "no 'paused' line";

  // BlurUp drags the picture upwards; the animation line's end lies past the block the
  // frame pass puts back, so letters drawn into the frame would rise above it.
  const std::string dragged =
      shoot({"--effect", "BlurUp", "--animation", "Spectrum3DHeartSurface"});
  EXPECT_GT(count(dragged, 10, 26, 280, 42, yellow), 200) << "no animation line";
  EXPECT_LT(count(dragged, 258, 0, 300, 22, lit), 20) << "ghost letters above the line";
}

TEST_F(AppLinux, ResizedWindowSetsThePictureSizeAndCentresTheLargestPicture) {
  if (!Have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  XvfbServer x(dir_, "1280x1024x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WriteIni("Screen_x=0\nScreen_y=0\nWindow_Screen_width=320\nWindow_Screen_height=240\n");
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  XDisplay screen(x.display());
  ASSERT_TRUE(screen.open());
  Child play({kTarvelo, "play", "--effect", "Plasma", "--key-interval", "4", "--keys",
              "Resize:100x100,Resize:900x700,Resize:1200x900"},
             env, dir_);
  ASSERT_TRUE(play.started());
  std::string rgb;
  auto lit = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * 1200 + std::size_t(x)) * 3;
    return std::uint8_t(rgb[i]) + std::uint8_t(rgb[i + 1]) + std::uint8_t(rgb[i + 2]) > 30;
  };
  auto litShare = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += lit(x, y);
    return double(n) / ((x1 - x0) * (y1 - y0));
  };
  // The last size is on the screen once the middle is lit: the earlier windows (100 x 100
  // and 900 x 700 at the corner) cover at most half of it.
  auto middle = [&] { return litShare(400, 400, 1100, 830) > 0.8; };
  SettledShot(play, screen, 1200, 900, [&](const std::string& shot) {
    rgb = shot;
    return rgb.size() == 1200u * 900u * 3u && middle();
  });
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Finish(60), 0) << play.Describe();
  // The largest picture is kept and saved, whatever the window grew to.
  EXPECT_EQ(Ini()["Window_Screen_width"], "1024");
  EXPECT_EQ(Ini()["Window_Screen_height"], "768");

  ASSERT_EQ(rgb.size(), 1200u * 900u * 3u);
  // 1200 x 900 around a 1024 x 768 picture: black borders of 88 and 66 pixels.
  EXPECT_LT(litShare(0, 0, 85, 900), 0.01) << "left border";
  EXPECT_LT(litShare(1115, 0, 1200, 900), 0.01) << "right border";
  EXPECT_LT(litShare(0, 0, 1200, 63), 0.01) << "top border";
  EXPECT_TRUE(middle()) << "no picture in the middle";
  if (HasFailure()) std::cerr << "the app: " << play.Describe() << "\n";
}

// The window manager is told the smallest size the picture takes, so a window dragged
// smaller does not crop it; with either renderer (one may make the window anew).
TEST_F(AppLinux, WindowManagerIsToldTheMinimumSize) {
  if (!Have("Xvfb") || !Have("xprop")) GTEST_SKIP() << "needs Xvfb and xprop (x11-utils)";
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  for (const char* renderer : {"software", ""}) {
    SCOPED_TRACE(std::string("renderer '") + renderer + "'");
    std::map<std::string, std::string> env = Env();
    env["SDL_VIDEODRIVER"] = "x11";
    env["DISPLAY"] = x.display();
    env["SDL_RENDER_DRIVER"] = renderer;
    Child play({kTarvelo, "play", "--effect", "Black"}, env, dir_);
    ASSERT_TRUE(play.started());
    std::string hints;
    for (int i = 0; i < 50 && hints.find("minimum size") == std::string::npos; ++i) {
      ASSERT_FALSE(play.Wait(0.2)) << "the window closed early: " << play.err();
      Child prop({"xprop", "-name", "Tarvelo Visualizer - demo track", "WM_NORMAL_HINTS"},
                 {{"DISPLAY", x.display()}}, dir_);
      prop.Finish(10);
      hints = prop.out();
    }
    EXPECT_NE(hints.find("program specified minimum size: 200 by 150"), std::string::npos) << hints;
    ASSERT_FALSE(play.Wait(1.0)) << "the window closed early: " << play.err();
    play.Signal(SIGTERM);
    EXPECT_EQ(play.Finish(30), 0) << play.err();
  }
}

// Several files and folders play one after the other; the title names the track and its
// place, N and P step through them, and --shuffle keeps every track.
TEST_F(AppLinux, SeveralTracksPlayInTurnAndTheTitleNamesThem) {
  if (!Have("Xvfb") || !Have("xprop")) GTEST_SKIP() << "needs Xvfb and xprop (x11-utils)";
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  fs::create_directories(dir_ / "album");
  for (const char* name : {"one.wav", "album/two.wav", "album/three.flac"})
    ASSERT_TRUE(WriteSound(
        dir_ / name, 44100, 2,
        (std::string(name).find(".flac") != std::string::npos ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
            SF_FORMAT_PCM_16,
        44100 * 20, Sine(330, 44100, 0.5)));
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  auto titled = [&](Child& play, const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      if (play.Wait(0.1)) return false;
      Child prop({"xprop", "-name", title, "WM_NAME"}, {{"DISPLAY", x.display()}}, dir_);
      if (prop.Finish(10) == 0) return true;
    }
    return false;
  };
  {
    // The folder's files in name order: one, three, two; N twice, then P.
    Child play({kTarvelo, "play", (dir_ / "one.wav").string(), (dir_ / "album").string(),
                "--key-interval", "60", "--keys", "N,N,P"},
               env, dir_);
    ASSERT_TRUE(play.started());
    for (const char* title :
         {"one.wav (1/3)", "three.flac (2/3)", "two.wav (3/3)", "three.flac (2/3)"})
      EXPECT_TRUE(titled(play, std::string("Tarvelo Visualizer - ") + title))
          << title << ": " << play.err();
    play.Signal(SIGTERM);
    EXPECT_EQ(play.Finish(30), 0) << play.err();
  }
  {
    Child play(
        {kTarvelo, "play", "--shuffle", (dir_ / "album").string(), (dir_ / "one.wav").string()},
        env, dir_);
    ASSERT_TRUE(play.started());
    int first = 0;
    for (int i = 0; i < 100 && first == 0; ++i) {
      ASSERT_FALSE(play.Wait(0.1)) << play.err();
      for (const char* title : {"one.wav", "two.wav", "three.flac"}) {
        Child prop(
            {"xprop", "-name", std::string("Tarvelo Visualizer - ") + title + " (1/3)", "WM_NAME"},
            {{"DISPLAY", x.display()}}, dir_);
        first += prop.Finish(10) == 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(first, 1) << "one track of the three comes first";
    const bool any = first == 1;
    EXPECT_TRUE(any) << "no track of the three came first";
    play.Signal(SIGTERM);
    EXPECT_EQ(play.Finish(30), 0) << play.err();
  }
  // --once closes after the last track, having played each in turn; errors are one line.
  for (const char* name : {"s1.wav", "s2.wav"})
    ASSERT_TRUE(WriteSound(dir_ / name, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 13000,
                           Sine(440, 44100, 0.5)));
  const Result once =
      Run({"play", "--once", (dir_ / "s1.wav").string(), (dir_ / "s2.wav").string()}, 20);
  EXPECT_EQ(once.code, 0) << once.err;
  const Result missing = Run({"play", (dir_ / "nothing").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no file or folder"), std::string::npos) << missing.err;
}

// Under a window manager the window opens where it was when the last run ended, run after
// run: the manager's frame must not push the picture down and right each time.
TEST_F(AppLinux, WindowOpensWhereItWasUnderAWindowManager) {
  if (!Have("Xvfb") || !Have("openbox"))
    GTEST_SKIP() << "needs Xvfb and a window manager (packages xvfb, openbox)";
  XvfbServer x(dir_, "1024x768x24");
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  XDisplay screen(x.display());
  ASSERT_TRUE(screen.open());
  Child wm({"openbox", "--sm-disable"}, {{"DISPLAY", x.display()}, {"HOME", dir_.string()}}, dir_);
  ASSERT_TRUE(wm.started());
  // A window mapped before the manager is up would never get a frame to correct for.
  ASSERT_TRUE(WaitUntil([&] { return screen.HasWindowManager(); }, wm))
      << "the window manager did not come up: " << wm.Describe();
  WriteIni("Screen_x=120\nScreen_y=90\nWindow_Screen_width=320\nWindow_Screen_height=240\n");
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Child play({kTarvelo, "play", "--effect", "Black"}, env, dir_);
    ASSERT_TRUE(play.started());
    // Stopped only once the manager has framed the window and the picture sits where it
    // was; the position the run saves is checked after.
    TopWindow w;
    const bool placed = WaitUntil(
        [&] {
          w = screen.Find("Tarvelo Visualizer");
          return play.Catches(SIGTERM) && w.viewable && w.managed && w.x == 120 && w.y == 90;
        },
        play);
    EXPECT_TRUE(placed) << "the window: found " << w.found << ", viewable " << w.viewable
                        << ", managed " << w.managed << ", at " << w.x << ", " << w.y
                        << "; the app: " << play.Describe();
    play.Signal(SIGTERM);
    ASSERT_EQ(play.Finish(60), 0) << play.Describe();
    EXPECT_EQ(Ini()["Screen_x"], "120") << play.Describe();
    EXPECT_EQ(Ini()["Screen_y"], "90") << play.Describe();
  }
  wm.Signal(SIGTERM);
  wm.Finish(10);
}

// ---------------------------------------------------------------------------------------
// Video.

struct Probe {
  std::map<std::string, std::string> video, audio;
};

Probe ProbeFile(const fs::path& file, const fs::path& scratch) {
  Child probe({"ffprobe", "-v", "error", "-show_entries",
               "stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,duration", "-of",
               "compact=p=0", file.string()},
              {}, scratch);
  Probe p;
  EXPECT_EQ(probe.Finish(30), 0) << probe.err();
  std::istringstream in(probe.out());
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string kv; std::getline(parts, kv, '|');) {
      const std::size_t eq = kv.find('=');
      if (eq != std::string::npos) fields[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    (fields["codec_type"] == "video" ? p.video : p.audio) = fields;
  }
  return p;
}

TEST_F(AppLinux, RenderToMp4HasTheFramesSizeRateAndTheSound) {
  struct Case {
    const char* what;
    double trackSeconds;
    std::vector<std::string> args;
    int frames, width, height;
    const char* rate;
    double audioSeconds;
  };
  const Case cases[] = {
      {"the whole track",
       2.0,
       {"--seconds", "2", "--fps", "25", "--size", "320x240"},
       50,
       320,
       240,
       "25/1",
       2.0},
      {"a video longer than the track, odd size padded to even",
       1.5,
       {"--frames", "90", "--pad", "--fps", "30", "--size", "201x151"},
       90,
       202,
       152,
       "30/1",
       1.5},
      {"a video shorter than the track keeps the sound in step",
       3.0,
       {"--seconds", "1", "--size", "200x150"},
       50,
       200,
       150,
       "50/1",
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path track = dir_ / "track.wav";
    ASSERT_TRUE(WriteSound(track, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           std::size_t(c.trackSeconds * 44100), Sine(220, 44100, 0.6)));
    const fs::path out = dir_ / "out.mp4";
    std::vector<std::string> args = {"render", track.string(), "-o", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, 120);
    ASSERT_EQ(r.code, 0) << r.err;
    const Probe p = ProbeFile(out, dir_);
    ASSERT_FALSE(p.video.empty());
    EXPECT_EQ(p.video.at("codec_name"), "h264");
    EXPECT_EQ(std::stoi(p.video.at("nb_frames")), c.frames);
    EXPECT_EQ(std::stoi(p.video.at("width")), c.width);
    EXPECT_EQ(std::stoi(p.video.at("height")), c.height);
    EXPECT_EQ(p.video.at("r_frame_rate"), c.rate);
    ASSERT_FALSE(p.audio.empty()) << "no sound in the video";
    EXPECT_NEAR(std::stod(p.audio.at("duration")), c.audioSeconds, 0.05);
    // Only the video is left: no temporary files beside it.
    EXPECT_TRUE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    fs::remove(out);
  }
}

TEST_F(AppLinux, FailedOrInterruptedVideoLeavesNoFile) {
  // A folder that does not exist: a clear error, exit 1, nothing written.
  const Result r = Run({"render", "-o", (dir_ / "missing" / "out.mp4").string(), "--frames", "5"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("out.mp4"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  // Ctrl+C halfway through a long render.
  const fs::path out = dir_ / "long.mp4";
  Child render({kTarvelo, "render", "-o", out.string(), "--seconds", "600", "--size", "640x480"},
               Env(), dir_);
  ASSERT_TRUE(render.started());
  // Interrupted once it has its handler and the video is being written beside the output.
  auto writing = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec))
      if (e.path().filename().string().rfind("long.mp4", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return render.Catches(SIGINT) && writing(); }, render))
      << "the render never got under way: " << render.Describe();
  render.Signal(SIGINT);
  EXPECT_EQ(render.Finish(60), 1) << render.Describe();
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().rfind("long.mp4", 0), std::string::npos) << e.path();
}

// ---------------------------------------------------------------------------------------
// Capture, gallery and the command line.

TEST_F(AppLinux, CaptureSaysClearlyWhatIsMissing) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"device list", {}, {"--list-devices"}, 0, ""},
      {"no such device",
       {},
       {"--device", "No Such Device"},
       1,
       "no capture device 'No Such Device'"},
      {"no sound server",
       {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent/pulse"}},
       {},
       1,
       "no sound server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"capture"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, 30, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find("Capture devices"), std::string::npos) << r.out;
    }
  }
}

// A private PulseAudio server with one null output, as on a desktop without speakers: the
// capture verb lists its monitor with the server's own name beside the description, and
// takes either name for --device.
TEST_F(AppLinux, CaptureTakesTheServersOwnSourceName) {
  if (!Have("pulseaudio")) GTEST_SKIP() << "needs the pulseaudio package";
  const fs::path runtime = dir_ / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::map<std::string, std::string> serverEnv = {{"XDG_RUNTIME_DIR", runtime.string()},
                                                        {"HOME", dir_.string()}};
  Child server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-L",
                "module-native-protocol-unix", "-L",
                "module-null-sink sink_name=testsink "
                "sink_properties=device.description=Test_Output"},
               serverEnv, dir_);
  ASSERT_TRUE(server.started());
  const fs::path socket = runtime / "pulse" / "native";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, server))
      << "the sound server did not start: " << server.Describe();

  std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime.string()},
                                            {"SDL_AUDIODRIVER", "pulseaudio"}};
  const Result list = Run({"capture", "--list-devices"}, 30, env);
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("Monitor of Test_Output  (testsink.monitor)"), std::string::npos)
      << list.out;
  for (const char* device : {"testsink.monitor", "Monitor of Test_Output"}) {
    SCOPED_TRACE(device);
    const Result r = Run({"capture", "--device", device, "--quit-after", "10"}, 30, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("listening to 'Monitor of Test_Output'"), std::string::npos) << r.err;
  }
  server.Signal(SIGTERM);
  server.Finish(10);
}

// The sound server goes away while capturing: the window goes on (on silence), says so once,
// and takes the sound again when the server is back.
TEST_F(AppLinux, CaptureReconnectsWhenTheSoundServerComesBack) {
  if (!Have("pulseaudio")) GTEST_SKIP() << "needs the pulseaudio package";
  const fs::path runtime = dir_ / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::map<std::string, std::string> serverEnv = {{"XDG_RUNTIME_DIR", runtime.string()},
                                                        {"HOME", dir_.string()}};
  const fs::path socket = runtime / "pulse" / "native";
  auto startServer = [&] {
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--system=false", "-L", "module-native-protocol-unix", "-L",
                                 "module-null-sink sink_name=testsink "
                                 "sink_properties=device.description=Test_Output"},
        serverEnv, dir_);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i)
      if (server->Wait(0.1)) break;
    return server;
  };
  auto server = startServer();
  ASSERT_TRUE(fs::exists(socket)) << "the sound server did not start: " << server->err();
  std::map<std::string, std::string> env = Env();
  env["XDG_RUNTIME_DIR"] = runtime.string();
  env["SDL_AUDIODRIVER"] = "pulseaudio";
  Child capture({kTarvelo, "capture", "--device", "testsink.monitor"}, env, dir_);
  ASSERT_TRUE(capture.started());
  ASSERT_FALSE(capture.Wait(2.0)) << capture.err();

  server->Signal(SIGTERM);
  server->Finish(10);
  server.reset();
  auto said = [&](const char* text) {
    const std::string err = capture.err();
    int n = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
    return n;
  };
  for (int i = 0; i < 50 && said("lost 'Monitor of Test_Output'") == 0; ++i)
    ASSERT_FALSE(capture.Wait(0.1)) << "capture ended with the server: " << capture.err();
  ASSERT_FALSE(capture.Wait(4.0)) << "capture ended with the server: " << capture.err();
  EXPECT_EQ(said("lost 'Monitor of Test_Output'"), 1) << capture.err();

  server = startServer();
  ASSERT_TRUE(fs::exists(socket)) << "the sound server did not start again: " << server->err();
  for (int i = 0; i < 100 && said("listening again to 'Monitor of Test_Output'") == 0; ++i)
    ASSERT_FALSE(capture.Wait(0.1)) << capture.err();
  EXPECT_EQ(said("listening again to 'Monitor of Test_Output'"), 1) << capture.err();
  EXPECT_EQ(said("lost '"), 1) << capture.err();
  capture.Signal(SIGTERM);
  EXPECT_EQ(capture.Finish(30), 0) << capture.err();
  server->Signal(SIGTERM);
  server->Finish(10);
}

// play chooses its output device by the name the sound server shows, as capture does; a
// name that is not there is one line that lists those that are.
TEST_F(AppLinux, PlayTakesTheOutputDeviceByName) {
  if (!Have("pulseaudio")) GTEST_SKIP() << "needs the pulseaudio package";
  const fs::path runtime = dir_ / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  Child server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-L",
                "module-native-protocol-unix", "-L",
                "module-null-sink sink_name=testsink "
                "sink_properties=device.description=Test_Output"},
               {{"XDG_RUNTIME_DIR", runtime.string()}, {"HOME", dir_.string()}}, dir_);
  ASSERT_TRUE(server.started());
  const fs::path socket = runtime / "pulse" / "native";
  for (int i = 0; i < 100 && !fs::exists(socket); ++i)
    ASSERT_FALSE(server.Wait(0.1)) << server.err();
  ASSERT_TRUE(fs::exists(socket)) << "the sound server did not start: " << server.err();
  const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime.string()},
                                                  {"SDL_AUDIODRIVER", "pulseaudio"}};
  const Result good =
      Run({"play", "--output-device", "Test_Output", "--quit-after", "20"}, 30, env);
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(good.err, "") << "the output did not open";
  const Result bad = Run({"play", "--output-device", "Nowhere", "--quit-after", "20"}, 30, env);
  EXPECT_EQ(bad.code, 1) << bad.err;
  EXPECT_EQ(bad.err, "tarvelo play: no output device 'Nowhere' (there are: 'Test_Output')\n");
  server.Signal(SIGTERM);
  server.Finish(10);
}

// Full screen goes to the monitor asked for with --display (from 0), the window's own by
// default; a monitor that is not there is a usage error of one line.
TEST_F(AppLinux, FullScreenOnTheDisplayAskedFor) {
  if (!Have("Xvfb") || !Have("xwininfo") || !Have("openbox"))
    GTEST_SKIP() << "needs Xvfb, xwininfo and a window manager (xvfb, x11-utils, openbox)";
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  Child wm({"openbox", "--sm-disable"}, {{"DISPLAY", x.display()}, {"HOME", dir_.string()}}, dir_);
  ASSERT_TRUE(wm.started());
  ASSERT_FALSE(wm.Wait(1.0)) << "the window manager did not stay up: " << wm.err();
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  const Result missing = Run({"play", "--display", "3", "--quit-after", "5"}, 30, env);
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "tarvelo play: no display 3 (there is 1, counted from 0)\n");
  EXPECT_FALSE(fs::exists(IniPath())) << "a run that never started wrote settings";

  WriteIni(
      "Screen_x=40\nScreen_y=30\nWindow_Screen_width=320\nWindow_Screen_height=240\n"
      "Full_Screen_width=800\nFull_Screen_height=600\n");
  Child play({kTarvelo, "play", "--display", "0", "--key-interval", "10", "--keys", "Alt+Return"},
             env, dir_);
  ASSERT_TRUE(play.started());
  std::string info;
  for (int i = 0; i < 50 && info.find("Width: 800") == std::string::npos; ++i) {
    ASSERT_FALSE(play.Wait(0.2)) << play.err();
    Child win({"xwininfo", "-name", "Tarvelo Visualizer - demo track"}, {{"DISPLAY", x.display()}},
              dir_);
    win.Finish(10);
    info = win.out();
  }
  EXPECT_NE(info.find("Absolute upper-left X:  0"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Finish(30), 0) << play.err();
  wm.Signal(SIGTERM);
  wm.Finish(10);
}

TEST_F(AppLinux, GalleryMakesOneLabelledCellPerEntry) {
  const fs::path sheet = dir_ / "sheet.png";
  const Result r = Run(
      {"gallery", "-o", sheet.string(), "--animation", "0", "--seconds", "0.1", "--columns", "9"},
      120);
  ASSERT_EQ(r.code, 0) << r.err;
  // 43 effects in rows of 9: 5 rows of 200 x 150 cells with their labels and gaps.
  const std::string png = ReadFile(sheet);
  ASSERT_GT(png.size(), 24u);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) |
           (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) |
           std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 9u * 208u + 8u);
  EXPECT_EQ(be32(20), 30u + 5u * (150u + 18u + 8u) + 8u);
}

// On a machine without a sound card the ALSA library has plenty to say while SDL probes it;
// the user gets one line of ours.
TEST_F(AppLinux, NoSoundCardIsOneLine) {
  if (fs::exists("/dev/snd")) GTEST_SKIP() << "this machine has sound devices";
  const Result r = Run({"play", "--quit-after", "5"}, 60, {{"SDL_AUDIODRIVER", "alsa"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(AppLinux, WithoutADisplayPlayPointsToRender) {
  const Result r = Run({"play", "--quit-after", "3"}, 30,
                       {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarvelo render"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(IniPath())) << "a run that never started wrote settings";
}

TEST_F(AppLinux, EveryVerbHasHelpAndUsageErrorsExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"play", "--help"}, 0},
      {{"capture", "--help"}, 0},
      {{"gallery", "--help"}, 0},
      {{"render", "--help"}, 0},
      {{"play", "--no-such-option"}, 2},
      {{"play", "--animation", "NoSuchAnimation", "--quit-after", "1"}, 2},
      {{"gallery", "-o", "x.png", "--effect", "0", "--animation", "0"}, 2},
      {{"gallery", "-o", "x.png", "--thumb", "10x10"}, 2},
      {{"gallery"}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = Run(c.args, 30);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

// ---------------------------------------------------------------------------------------
// Choosing what plays in the window: lists, the lock, favourites and the name on the
// clipboard.

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(AppLinux, ATimelineSwitchesTheWindowAndTheLockHoldsIt) {
  // A cap of 50 frames a second makes 150 frames last well over the timeline's second.
  WriteIni("Frame_Rate=50\n");
  WriteFile(dir_ / "timeline.txt", "0:00 Dot + Blur\n0:01 Eye + Water\n");
  const struct {
    const char* what;
    const char* keys;
    const char* animation;
    const char* effect;
  } cases[] = {
      {"switches at its time", "F1", "52", "42"},
      {"locked from the third frame", "L", "53", "21"},
      {"locked and let go before its time", "L,L", "52", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run({"play", "--timeline", (dir_ / "timeline.txt").string(), "--quit-after",
                          "150", "--key-interval", "3", "--keys", c.keys});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Ini().at("Animation_Id"), c.animation);
    EXPECT_EQ(Ini().at("Effect_Id"), c.effect);
  }
}

TEST_F(AppLinux, APlaylistStartsTheWindowWhereARenderStartsAndBadListsAreOneLine) {
  WriteFile(
      dir_ / "list.txt",
      "Dot + Blur\nEye + Water\nNope + Blur\nWaveDot + Black\nSnow + Smoke\nRain + Fantasy\n");
  const std::string list = (dir_ / "list.txt").string();
  for (const char* seed : {"1", "2", "3"}) {
    SCOPED_TRACE(seed);
    const Result render =
        Run({"render", "--playlist", list, "--shuffle", "--shuffle-seed", seed, "--frames", "1",
             "--size", "200x150", "-o", (dir_ / "frames").string() + "/", "--overwrite",
             "--print-timeline"});
    ASSERT_EQ(render.code, 0) << render.err;
    const Result play = Run({"play", "--playlist", list, "--shuffle", "--shuffle-seed", seed,
                             "--switch", "600", "--quit-after", "3"});
    ASSERT_EQ(play.code, 0) << play.err;
    EXPECT_EQ(play.err, "tarvelo play: " + list + ":3: no animation 'Nope'; line skipped\n");
    // The first pair of the render's timeline is the one the window showed.
    const std::size_t gap = render.out.find(' '), plus = render.out.find(" + ");
    const std::string animation = render.out.substr(gap + 1, plus - gap - 1);
    const std::string effect = render.out.substr(plus + 3, render.out.find('\n') - plus - 3);
    std::map<std::string, std::string> animations, effects;  // name -> index, from `list`
    std::istringstream names(Run({"list"}).out);
    std::map<std::string, std::string>* section = &animations;
    for (std::string line; std::getline(names, line);) {
      if (line.rfind("Effects", 0) == 0) section = &effects;
      std::istringstream words(line);
      std::string index, name;
      if (words >> index >> name) (*section)[name] = index;
    }
    EXPECT_EQ(Ini().at("Animation_Id"), animations[animation]) << animation;
    EXPECT_EQ(Ini().at("Effect_Id"), effects[effect]) << effect;
  }
  // A list that cannot be used is one line, and the window runs without it.
  WriteFile(dir_ / "empty.txt", "# nothing\n");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } bad[] = {
      {{"--playlist", (dir_ / "missing.txt").string()},
       "tarvelo play: cannot read the playlist '" + (dir_ / "missing.txt").string() +
           "': No such file or directory; going on without it\n"},
      {{"--timeline", (dir_ / "empty.txt").string()},
       "tarvelo play: the timeline '" + (dir_ / "empty.txt").string() +
           "' names no pair ('ANIMATION + EFFECT'); going on without it\n"},
  };
  for (const auto& b : bad) {
    WriteIni("Animation_Id=7\nEffect_Id=9\n");
    std::vector<std::string> args = {"play", "--quit-after", "5"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, b.line);
    EXPECT_EQ(Ini().at("Animation_Id"), "7");
  }
}

TEST_F(AppLinux, FavouriteKeysKeepEveryHandEditedLine) {
  const fs::path fav = config_ / "tarvelo" / "favourites.txt";
  fs::create_directories(fav.parent_path());
  const std::string mine = "# mine\r\nEye + Water\r\nNo_Such + Blur\r\n";
  WriteFile(fav, mine);
  auto play = [&](const char* animation, const char* effect, const char* keys) {
    return Run({"play", "-a", animation, "-e", effect, "--quit-after", "12", "--key-interval", "3",
                "--keys", keys});
  };
  Result r = play("Dot", "Blur", "Insert");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(fav), mine + "Dot + Blur\r\n");
  // One line for the line naming nothing, which stays in the file.
  EXPECT_EQ(r.err, "tarvelo play: " + fav.string() +
                       ":3: no animation 'No_Such'; the line is kept but not used\n");
  r = play("Dot", "Blur", "*");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(fav), mine);
  r = play("Eye", "Water", "Keypad *");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(fav), "# mine\r\nNo_Such + Blur\r\n");

  // The favourites are a playlist.
  WriteFile(fav, "Spectrum3DHeartSurface + Blur\nNo_Such + Blur\n");
  r = Run({"play", "--playlist", fav.string(), "--quit-after", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Ini().at("Animation_Id"), "77");
  EXPECT_EQ(Ini().at("Effect_Id"), "21");

  // A new file; added and taken out again in one run.
  fs::remove(fav);
  r = play("Snow_Small", "Smoke", "Insert");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(fav), "Snow_Small + Smoke\n");
  r = play("Dot", "Blur", "Insert,Insert");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(fav), "Snow_Small + Smoke\n");

  // A favourites "file" that cannot be read is said once at the start and once per key, and
  // never replaced.
  fs::remove(fav);
  fs::create_directories(fav);
  r = play("Dot", "Blur", "Insert");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(fav));
  std::istringstream err(r.err);
  int lines = 0;
  for (std::string line; std::getline(err, line); ++lines)
    EXPECT_NE(line.find("cannot read the favourites file"), std::string::npos) << line;
  EXPECT_EQ(lines, 2) << r.err;
}

TEST_F(AppLinux, CopyPutsTheNameOnTheClipboardAndTheLockShows) {
  if (!Have("Xvfb") || !Have("python3")) GTEST_SKIP() << "needs Xvfb and python3";
  {
    Child tk({"python3", "-c", "import tkinter"}, {}, dir_);
    if (tk.Finish(30) != 0) GTEST_SKIP() << "python3 has no tkinter (package python3-tk)";
  }
  XvfbServer x(dir_);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WriteIni("Screen_x=0\nScreen_y=0\nWindow_Screen_width=640\nWindow_Screen_height=480\n");
  std::map<std::string, std::string> env = Env();
  env["SDL_VIDEODRIVER"] = "x11";
  env["DISPLAY"] = x.display();
  env["SDL_RENDER_DRIVER"] = "software";
  Child play({kTarvelo, "play", "-a", "Spectrum3DHeartSurface", "-e", "Plasma", "--keys", "L,C",
              "--key-interval", "5"},
             env, dir_);
  ASSERT_TRUE(play.started());
  ASSERT_FALSE(play.Wait(3.0)) << "the window closed early: " << play.err();
  // The clipboard belongs to the window while it runs; another client asks it for the text.
  Child paste(
      {"python3", "-c", "import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())"},
      {{"DISPLAY", x.display()}}, dir_);
  EXPECT_EQ(paste.Finish(30), 0) << paste.err();
  EXPECT_EQ(paste.out(), "Spectrum3DHeartSurface + Plasma\n");

  const fs::path shot = dir_ / "shot.rgb";
  Child grab({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "800x600", "-i",
              x.display(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", shot.string()},
             {}, dir_);
  ASSERT_EQ(grab.Finish(30), 0) << grab.err();
  play.Signal(SIGTERM);
  EXPECT_EQ(play.Finish(30), 0) << play.err();
  const std::string rgb = ReadFile(shot);
  ASSERT_EQ(rgb.size(), 800u * 600u * 3u);
  auto yellowIn = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::size_t i = (std::size_t(y) * 800 + std::size_t(x)) * 3;
        n += std::uint8_t(rgb[i]) > 200 && std::uint8_t(rgb[i + 1]) > 200 &&
                     std::uint8_t(rgb[i + 2]) < 90
                 ? 1
                 : 0;
      }
    return n;
  };
  // "Locked" below the help lines; nothing yellow right of it.
  EXPECT_GT(yellowIn(10, 228, 70, 240), 20) << "no lock line";
  EXPECT_LT(yellowIn(80, 228, 250, 240), 5);
}

}  // namespace
}  // namespace tarvelo::cli::testing
