/*
 * Adds the `capture` command, which draws the picture from live sound. Its action starts SDL
 * audio, then either lists the devices and ends, or settles on one device, opens it, starts video
 * and hands a CaptureFeed to RunLiveWindow. Each Fill of the feed first mends a lost connection
 * and then takes the latest block, so recovery happens within the calls that ask for sound. Audio
 * has to be up before devices are named or opened, and every path after a successful SDL_Init ends
 * in SDL_Quit.
 */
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
  // Keeps a reference, so the capture must outlive the feed. The device name is kept to open the
  // same device again.
  CaptureFeed(AudioCapture& capture, std::string device)
      : capture_(capture), device_(std::move(device)) {}
  void Start() override { capture_.Start(); }
  void Fill(SoundFrame* frame) override {
    // Comes first so that a capture reopened now can already supply this frame.
    KeepConnected();
    capture_.Latest(&block_);
    MakeLevelledSoundFrame(block_, 0, level, analyser_, frame);
  }

  // How often a lost capture is tried again.
  static constexpr std::uint64_t kRetryMs = 3000;

 private:
  // When the sound server goes away the picture runs on silence; this says so once and
  // tries to reconnect every few seconds, saying so again when it is back.
  void KeepConnected() {
    const std::uint64_t now = SDL_GetTicks64();
    if (!lost_) {
      if (!capture_.Lost()) return;
      capture_.Close();
      lost_ = true;
      retryAt_ = now + kRetryMs;
      std::fprintf(stderr,
                   "tarvelo capture: lost '%s' (has the sound server gone away?); the picture "
                   "goes on silently and the capture is tried again every %d s\n",
                   device_.c_str(), int(kRetryMs / 1000));
      return;
    }
    if (now < retryAt_) return;
    // Set before the attempt, so a failed one also waits: after a try at 10000 ms the next comes
    // no sooner than 13000 ms.
    retryAt_ = now + kRetryMs;
    // A new connection to the server, which may have restarted.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // If this or the Open below fails, lost_ stays true and the whole sequence runs again at the
    // next retry.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    std::string error;
    if (!capture_.Open(device_, &error)) return;
    capture_.Start();
    lost_ = false;
    std::fprintf(stderr, "tarvelo capture: listening again to '%s'\n", device_.c_str());
  }

  AudioCapture& capture_;
  std::string device_;
  bool lost_ = false;
  std::uint64_t retryAt_ = 0;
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
  // Shared because the parser writes to these fields through pointers and the action reads them
  // after this function has returned; the copy held by v.action keeps them alive.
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
    // Has to come before SDL_Init: SDL then leaves SIGINT and SIGTERM alone and does not turn them
    // into quit events.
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
      // SDL names a device by the server's description, so the two lists are joined on that.
      // Without a match, or when no server answers, the SDL name is printed alone.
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
      // An SDL name is tried first and needs no query to the server. Failing that, a server name
      // is swapped for its description, provided SDL lists a device under it, since Open is given
      // SDL's name.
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
      // This block ends before the last SDL_Quit, so the capture is destroyed while SDL audio is
      // still up.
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
        CaptureFeed feed(capture, device);
        // The title goes on a copy, which leaves the parsed options as they were.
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
