#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio_output.h"
#include "common/audio_source.h"
#include "common/sound_stream.h"
#include "live_session.h"
#include "played_sound.h"
#include "track_list.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

// Files (or the demo track) through the sound card, one after the other; each frame shows
// the block the listener hears now. Each file is decoded as it plays (see PlayedSound). One
// track loops unless --once; several play in turn, from the first again after the last
// unless --once.
class PlaybackFeed final : public SoundFeed {
 public:
  PlaybackFeed(std::vector<std::string> tracks, std::unique_ptr<SoundFileReader> first, bool once,
               bool withOutput, std::string outputDevice)
      : tracks_(std::move(tracks)),
        once_(once),
        withOutput_(withOutput),
        outputDevice_(std::move(outputDevice)) {
    if (tracks_.empty()) {
      demo_ = DemoClip();
      Play(std::make_unique<PlayedSound>(demo_, !once_));
    } else {
      Play(std::make_unique<PlayedSound>(std::move(first), !once_ && tracks_.size() == 1));
    }
  }

  void Start() override {
    started_ = true;
    startTicks_ = SDL_GetTicks64();
    if (output_) output_->Start();
  }
  void Fill(SoundFrame* frame) override {
    if (tracks_.size() > 1 && !sound_->loop() && HeardFrame() >= sound_->frames()) {
      if (index_ + 1 < tracks_.size() || !once_) StepTrack(1);
    }
    const std::uint64_t heard = HeardFrame();
    sound_->Reached(heard + kSoundBlock);
    sound_->Block(heard, &block_);
    MakeLevelledSoundFrame(block_, 0, level, analyser_, frame);
  }
  void TogglePause() override {
    if (output_ && output_->open()) {
      output_->SetPaused(!output_->paused());
      return;
    }
    if (silentPaused_) {
      startTicks_ = SDL_GetTicks64() - pausedAtMs_;
    } else {
      pausedAtMs_ = SDL_GetTicks64() - startTicks_;
    }
    silentPaused_ = !silentPaused_;
  }
  bool Paused() const override {
    return output_ && output_->open() ? output_->paused() : silentPaused_;
  }
  bool Finished() override {
    if (sound_->loop()) return false;
    if (tracks_.size() > 1 && index_ + 1 < tracks_.size()) return false;
    return (once_ || tracks_.size() <= 1) && HeardFrame() >= sound_->frames();
  }

  // The next (1) or previous (-1) track, wrapping; a file that cannot be read any more is
  // said and passed over.
  void StepTrack(int direction) override {
    if (tracks_.size() < 2) return;
    const std::size_t n = tracks_.size();
    for (std::size_t tries = 0; tries < n; ++tries) {
      index_ = (index_ + n + std::size_t(direction > 0 ? 1 : n - 1)) % n;
      auto reader = std::make_unique<SoundFileReader>();
      std::string error;
      if (reader->Open(tracks_[index_], &error)) {
        Play(std::make_unique<PlayedSound>(std::move(reader), false));
        if (started_) Start();
        return;
      }
      std::fprintf(stderr, "tarvelo play: %s; passed over\n", error.c_str());
    }
  }
  std::string TrackTitle() const override { return cli::TrackTitle(tracks_, index_); }

 private:
  // Without a usable sound output the track still runs, timed by the clock.
  void Play(std::unique_ptr<PlayedSound> sound) {
    output_.reset();  // the old sound is still playing until its output is closed
    sound_ = std::move(sound);
    silentPaused_ = false;
    if (!withOutput_) return;
    output_ = std::make_unique<AudioPlayback>();
    output_->SetDevice(outputDevice_);
    std::string error;
    if (!output_->Open(sound_.get(), &error)) {
      if (!outputFailed_)
        std::fprintf(stderr, "tarvelo play: %s; playing silently\n", error.c_str());
      outputFailed_ = true;
      output_.reset();
    }
  }

  std::uint64_t HeardFrame() {
    if (output_ && output_->open()) return output_->HeardFrame();
    const std::uint64_t ms = silentPaused_ ? pausedAtMs_ : SDL_GetTicks64() - startTicks_;
    AudioClip rate;
    rate.sampleRate = sound_->sampleRate();
    return BlockStartAt(rate, ms);
  }

  std::vector<std::string> tracks_;  // empty: the demo track
  std::size_t index_ = 0;
  bool once_, withOutput_;
  std::string outputDevice_;  // "" for the default output
  bool outputFailed_ = false, started_ = false;
  AudioClip demo_;
  std::unique_ptr<PlayedSound> sound_;
  std::unique_ptr<AudioPlayback> output_;
  AudioClip block_;
  SpectrumAnalyser analyser_;
  std::uint64_t startTicks_ = 0;
  std::uint64_t pausedAtMs_ = 0;
  bool silentPaused_ = false;
};

}  // namespace

Verb AddPlayVerb(CLI::App& app) {
  struct Args {
    std::vector<std::string> files;
    bool once = false;
    std::string outputDevice;
    LiveOptions live;
  };
  auto args = std::make_shared<Args>();
  Verb v;
  v.command = app.add_subcommand(
      "play",
      "Show the visualizer in a window while playing FILEs and folders one after the other (or "
      "the built-in demo track)");
  v.command->add_option("FILE", args->files,
                        "Audio files (WAV, FLAC, OGG, MP3, ... through libsndfile) or folders of "
                        "them, played in turn; N and P go to the next and previous track");
  v.command->add_flag("--once", args->once,
                      "Close the window when the (last) track ends (default: loop)");
  v.command->add_option("--output-device", args->outputDevice,
                        "Play through this output device (by the name the sound server shows; "
                        "default: the default output)");
  AddLiveOptions(v.command, &args->live);
  // One --shuffle for play: the tracks, and a playlist's pairs when one is given.
  if (CLI::Option* shuffle = v.command->get_option_no_throw("--shuffle")) {
    if (CLI::Option* playlist = v.command->get_option_no_throw("--playlist"))
      shuffle->remove_needs(playlist);
    shuffle->description("Play the tracks, and a --playlist's pairs, in a random order");
  }
  v.action = [args] {
    if (!CheckLiveOptions(args->live, "play")) return kExitUsage;
    TrackList list;
    std::string error;
    if (!ExpandTracks(args->files, &list, &error)) {
      std::fprintf(stderr, "tarvelo play: %s\n", error.c_str());
      return kExitRuntime;
    }
    if (args->live.playlist.shuffle) ShuffleTracks(&list.tracks, std::random_device{}());
    // The first file is only opened here (the others when their turn comes); each is decoded
    // as it plays, so any length starts at once.
    std::unique_ptr<SoundFileReader> first;
    if (!list.tracks.empty()) {
      first = std::make_unique<SoundFileReader>();
      if (!first->Open(list.tracks.front(), &error)) {
        std::fprintf(stderr, "tarvelo play: %s\n", error.c_str());
        return kExitRuntime;
      }
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!StartVideo("play")) {
      SDL_Quit();
      return kExitRuntime;
    }
    int code;
    {
      const bool withOutput = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      if (!withOutput)
        std::fprintf(stderr, "tarvelo play: no sound output (%s); playing silently\n",
                     SDL_GetError());
      // A named output must be there; the names there are are said in the same line.
      if (withOutput && !args->outputDevice.empty()) {
        const std::vector<std::string> names = AudioPlayback::DeviceNames();
        if (std::find(names.begin(), names.end(), args->outputDevice) == names.end()) {
          std::string known;
          for (const std::string& n : names) known += (known.empty() ? "'" : ", '") + n + "'";
          std::fprintf(stderr, "tarvelo play: no output device '%s' (there are: %s)\n",
                       args->outputDevice.c_str(), known.empty() ? "none" : known.c_str());
          SDL_Quit();
          return kExitRuntime;
        }
      }
      PlaybackFeed feed(list.tracks, std::move(first), args->once, withOutput, args->outputDevice);
      LiveOptions live = args->live;
      live.title = list.tracks.empty() ? "Tarvelo Visualizer - demo track" : "Tarvelo Visualizer";
      code = RunLiveWindow(feed, live, "play");
    }
    SDL_Quit();
    return code;
  };
  return v;
}

}  // namespace tarvelo::cli
