#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "audio_output.h"
#include "live_session.h"
#include "tarvelo/sound_server.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

// What the computer plays, taken from a capture device (normally the output's monitor).
class CaptureFeed final : public SoundFeed {
 public:
  explicit CaptureFeed(AudioCapture& capture) : capture_(capture) {}
  void Start() override { capture_.Start(); }
  void Fill(SoundFrame* frame) override {
    capture_.Latest(&block_);
    MakeLevelledSoundFrame(block_, 0, level, analyser_, frame);
  }

 private:
  AudioCapture& capture_;
  AudioClip block_;
  SpectrumAnalyser analyser_;
};

}  // namespace

Verb AddCaptureVerb(CLI::App& app) {
  struct Args {
    bool list = false;
    std::string device;
    LiveOptions live;
  };
  auto args = std::make_shared<Args>();
  Verb v;
  v.command = app.add_subcommand(
      "capture", "Visualise whatever the computer is playing (the output's monitor source)");
  v.command->add_flag("--list-devices", args->list, "List the capture devices and exit");
  v.command->add_option("--device", args->device,
                        "Capture from this device: a name from --list-devices, or the sound "
                        "server's own source name");
  AddLiveOptions(v.command, &args->live);
  v.action = [args] {
    // A mistyped entry is told before anything starts listening.
    if (!args->list && !CheckLiveOptions(args->live, "capture")) return kExitUsage;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    IncludeMonitorSources();
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr,
                   "tarvelo capture: no sound server or sound device: %s\n"
                   "  (capture needs PulseAudio or PipeWire with its pulse layer running)\n",
                   SDL_GetError());
      return kExitRuntime;
    }
    int code = kExitOk;
    if (args->list) {
      const auto names = AudioCapture::DeviceNames();
      const char* driver = SDL_GetCurrentAudioDriver();
      std::printf("Capture devices (audio driver %s):\n", driver ? driver : "none");
      // The server's own source names too, which --device also takes.
      const std::vector<SoundSource> sources = SoundServerSources();
      for (const std::string& n : names) {
        std::string serverName;
        for (const SoundSource& src : sources)
          if (src.description == n) serverName = src.name;
        if (serverName.empty())
          std::printf("  %s\n", n.c_str());
        else
          std::printf("  %s  (%s)\n", n.c_str(), serverName.c_str());
      }
      if (names.empty()) std::printf("  (none)\n");
      SDL_Quit();
      return kExitOk;
    }
    std::string device = args->device, error;
    if (device.empty()) {
      device = AudioCapture::DefaultMonitor(&error);
      if (device.empty()) {
        std::fprintf(stderr, "tarvelo capture: %s\n", error.c_str());
        SDL_Quit();
        return kExitRuntime;
      }
    } else {
      const std::vector<std::string> names = AudioCapture::DeviceNames();
      bool known = false;
      for (const std::string& n : names) known |= n == device;
      if (!known) {
        // The sound server's own name for the source: SDL knows it by its description.
        for (const SoundSource& src : SoundServerSources())
          if (src.name == device)
            for (const std::string& n : names)
              if (n == src.description) {
                device = n;
                known = true;
              }
      }
      if (!known) {
        std::fprintf(stderr, "tarvelo capture: no capture device '%s' (see --list-devices)\n",
                     device.c_str());
        SDL_Quit();
        return kExitRuntime;
      }
    }
    {
      AudioCapture capture;
      if (!capture.Open(device, &error)) {
        std::fprintf(stderr, "tarvelo capture: %s\n", error.c_str());
        SDL_Quit();
        return kExitRuntime;
      }
      std::fprintf(stderr, "tarvelo capture: listening to '%s'\n", device.c_str());
      if (!StartVideo("capture")) {
        code = kExitRuntime;
      } else {
        CaptureFeed feed(capture);
        LiveOptions live = args->live;
        live.title = "Tarvelo Visualizer - " + device;
        code = RunLiveWindow(feed, live, "capture");
      }
    }
    SDL_Quit();
    return code;
  };
  return v;
}

}  // namespace tarvelo::cli
