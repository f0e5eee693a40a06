#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "audio_output.h"
#include "common/audio_source.h"
#include "live_session.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

// A file (or the demo track) through the sound card; each frame shows the block the
// listener hears now.
class PlaybackFeed final : public SoundFeed {
 public:
  PlaybackFeed(AudioClip clip, bool loop) : clip_(std::move(clip)), loop_(loop) {}

  // Without a usable sound output the track still runs, timed by the clock.
  void OpenOutput() {
    std::string error;
    if (!output_.Open(&clip_, loop_, &error))
      std::fprintf(stderr, "tarvelo play: %s; playing silently\n", error.c_str());
  }
  void Start() override {
    startTicks_ = SDL_GetTicks64();
    output_.Start();
  }
  void Fill(SoundFrame* frame) override {
    MakeLevelledSoundFrame(clip_, HeardFrame(), level, analyser_, frame);
  }
  void TogglePause() override {
    if (output_.open()) {
      output_.SetPaused(!output_.paused());
      return;
    }
    if (silentPaused_) {
      startTicks_ = SDL_GetTicks64() - pausedAtMs_;
    } else {
      pausedAtMs_ = SDL_GetTicks64() - startTicks_;
    }
    silentPaused_ = !silentPaused_;
  }
  bool Paused() const override { return output_.open() ? output_.paused() : silentPaused_; }
  bool Finished() override {
    if (loop_) return false;
    return HeardFrame() >= clip_.frames();
  }

 private:
  std::size_t HeardFrame() {
    if (output_.open()) return output_.HeardFrame();
    const std::uint64_t ms = silentPaused_ ? pausedAtMs_ : SDL_GetTicks64() - startTicks_;
    const std::size_t f = BlockStartAt(clip_, ms);
    return loop_ && clip_.frames() ? f % clip_.frames() : f;
  }

  AudioClip clip_;
  bool loop_;
  AudioPlayback output_;
  SpectrumAnalyser analyser_;
  std::uint64_t startTicks_ = 0;
  std::uint64_t pausedAtMs_ = 0;
  bool silentPaused_ = false;
};

// Only the first two channels reach the visuals and the speakers.
AudioClip FirstTwoChannels(const AudioClip& in) {
  if (in.channels <= 2) return in;
  AudioClip out;
  out.sampleRate = in.sampleRate;
  out.channels = 2;
  out.samples.reserve(in.frames() * 2);
  for (std::size_t f = 0; f < in.frames(); ++f) {
    out.samples.push_back(in.samples[f * std::size_t(in.channels)]);
    out.samples.push_back(in.samples[f * std::size_t(in.channels) + 1]);
  }
  return out;
}

}  // namespace

Verb AddPlayVerb(CLI::App& app) {
  struct Args {
    std::string file;
    bool once = false;
    LiveOptions live;
  };
  auto args = std::make_shared<Args>();
  Verb v;
  v.command = app.add_subcommand(
      "play", "Show the visualizer in a window while playing FILE (or the built-in demo track)");
  v.command->add_option("FILE", args->file, "Audio file: WAV, FLAC, OGG, MP3, ... (libsndfile)");
  v.command->add_flag("--once", args->once, "Close the window when the track ends (default: loop)");
  AddLiveOptions(v.command, &args->live);
  v.action = [args] {
    if (!CheckLiveOptions(args->live, "play")) return kExitUsage;
    AudioClip clip;
    std::string title = "Tarvelo Visualizer";
    if (args->file.empty()) {
      clip = DemoClip();
      title += " - demo track";
    } else {
      std::string error;
      if (!LoadAudioFile(args->file, &clip, &error)) {
        std::fprintf(stderr, "tarvelo play: %s\n", error.c_str());
        return kExitRuntime;
      }
      const std::size_t slash = args->file.find_last_of('/');
      title += " - " + args->file.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!StartVideo("play")) {
      SDL_Quit();
      return kExitRuntime;
    }
    int code;
    {
      PlaybackFeed feed(FirstTwoChannels(clip), !args->once);
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        feed.OpenOutput();
      } else {
        std::fprintf(stderr, "tarvelo play: no sound output (%s); playing silently\n",
                     SDL_GetError());
      }
      LiveOptions live = args->live;
      live.title = title;
      code = RunLiveWindow(feed, live, "play");
    }
    SDL_Quit();
    return code;
  };
  return v;
}

}  // namespace tarvelo::cli
