#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "audio_output.h"
#include "common/audio_source.h"
#include "common/sound_stream.h"
#include "live_session.h"
#include "played_sound.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

// A file (or the demo track) through the sound card; each frame shows the block the
// listener hears now. The file is decoded as it plays (see PlayedSound).
class PlaybackFeed final : public SoundFeed {
 public:
  explicit PlaybackFeed(std::unique_ptr<PlayedSound> sound) : sound_(std::move(sound)) {}

  // Without a usable sound output the track still runs, timed by the clock.
  void OpenOutput() {
    std::string error;
    if (!output_.Open(sound_.get(), &error))
      std::fprintf(stderr, "tarvelo play: %s; playing silently\n", error.c_str());
  }
  void Start() override {
    startTicks_ = SDL_GetTicks64();
    output_.Start();
  }
  void Fill(SoundFrame* frame) override {
    const std::uint64_t heard = HeardFrame();
    sound_->Reached(heard + kSoundBlock);
    sound_->Block(heard, &block_);
    MakeLevelledSoundFrame(block_, 0, level, analyser_, frame);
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
    if (sound_->loop()) return false;
    return HeardFrame() >= sound_->frames();
  }

 private:
  std::uint64_t HeardFrame() {
    if (output_.open()) return output_.HeardFrame();
    const std::uint64_t ms = silentPaused_ ? pausedAtMs_ : SDL_GetTicks64() - startTicks_;
    AudioClip rate;
    rate.sampleRate = sound_->sampleRate();
    return BlockStartAt(rate, ms);
  }

  std::unique_ptr<PlayedSound> sound_;
  AudioPlayback output_;
  AudioClip block_;
  SpectrumAnalyser analyser_;
  std::uint64_t startTicks_ = 0;
  std::uint64_t pausedAtMs_ = 0;
  bool silentPaused_ = false;
};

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
    // A file is only opened here; it is decoded as it plays, so any length starts at once.
    AudioClip demo;
    std::unique_ptr<SoundFileReader> reader;
    std::string title = "Tarvelo Visualizer";
    if (args->file.empty()) {
      demo = DemoClip();
      title += " - demo track";
    } else {
      std::string error;
      reader = std::make_unique<SoundFileReader>();
      if (!reader->Open(args->file, &error)) {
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
      PlaybackFeed feed(reader ? std::make_unique<PlayedSound>(std::move(reader), !args->once)
                               : std::make_unique<PlayedSound>(demo, !args->once));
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
