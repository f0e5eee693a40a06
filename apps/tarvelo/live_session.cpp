#include "live_session.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text_freetype.h"
#include "live_choices.h"
#include "pipeline/catalogue.h"
#include "pipeline/frame_pass.h"
#include "sdl_window.h"
#include "settings_file.h"
#include "sound_level_file.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

volatile std::sig_atomic_t gStop = 0;
void OnStopSignal(int) {
  gStop = 1;
}

// Ctrl+C and SIGTERM end the run through the normal path, so the settings are saved.
void CatchStopSignals() {
  gStop = 0;
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

void AddLiveOptions(CLI::App* command, LiveOptions* o) {
  command->add_option("-a,--animation", o->animation, "Start with this animation (name or index)");
  command->add_option("-e,--effect", o->effect, "Start with this effect (name or index)");
  command->add_option("--quit-after", o->quitAfterFrames, "Close after this many frames")
      ->check(CLI::NonNegativeNumber);
  command
      ->add_option("--keys", o->keys,
                   "Type these keys one after another, e.g. Down,F5,M,Alt+Return,DoubleClick,"
                   "RightClick,Resize:800x600")
      ->delimiter(',');
  command->add_option("--key-interval", o->keyInterval, "Frames between typed keys")
      ->check(CLI::PositiveNumber);
  AddPlaylistOptions(command, &o->playlist, false);
  // Sensitivity.
  command
      ->add_option("--gain", o->gainDb,
                   "Gain in dB for the sound the visuals see, -24 to 24 (keys + and - step "
                   "by 3; kept for the next run)")
      ->check(CLI::Range(SoundLevel::kMinGainDb, SoundLevel::kMaxGainDb));
  command
      ->add_option("--display", o->display,
                   "Go full screen on this monitor, counting from 0 (default: the one the "
                   "window is on)")
      ->check(CLI::NonNegativeNumber);
  command->add_flag("--auto-level", o->autoLevel,
                    "Keep the level the visuals see in a useful range whatever the recording's "
                    "loudness (instead of the gain)");
}

bool StartVideo(const char* verb) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "tarvelo %s: cannot open a window (no display?): %s\n", verb,
                 SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::strcmp(driver, "offscreen") == 0 && !(asked && *asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::fprintf(stderr,
                 "tarvelo %s: no display to open a window on (neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set); without one, make a video with "
                 "'tarvelo render [FILE] -o OUT.mp4'\n",
                 verb);
    return false;
  }
  return true;
}

bool CheckLiveOptions(const LiveOptions& options, const char* verb) {
  if (!options.animation.empty() && ParseAnimation(options.animation) < 0) {
    std::fprintf(stderr, "tarvelo %s: no animation '%s' (see tarvelo list)\n", verb,
                 options.animation.c_str());
    return false;
  }
  if (!options.effect.empty() && ParseEffect(options.effect) < 0) {
    std::fprintf(stderr, "tarvelo %s: no effect '%s' (see tarvelo list)\n", verb,
                 options.effect.c_str());
    return false;
  }
  return true;
}

int RunLiveWindow(SoundFeed& feed, const LiveOptions& options, const char* verb) {
  if (!CheckLiveOptions(options, verb)) return kExitUsage;
  // A monitor for full screen that is not there is told before anything starts.
  const int displays = SDL_GetNumVideoDisplays();
  if (options.display && *options.display >= displays) {
    std::fprintf(stderr, "tarvelo %s: no display %d (there %s %d, counted from 0)\n", verb,
                 *options.display, displays == 1 ? "is" : "are", displays);
    return kExitUsage;
  }
  const int animation = options.animation.empty() ? -1 : ParseAnimation(options.animation);
  const int effect = options.effect.empty() ? -1 : ParseEffect(options.effect);

  // The pipeline is large (it holds the saved status block); keep it off the stack.
  auto pipeline = std::make_unique<Pipeline>();
  Pipeline& p = *pipeline;
  const std::string settingsPath = SettingsFilePath();
  std::string settingsError;
  const bool settingsUnreadable =
      LoadSettingsFile(settingsPath, &p.settings, &settingsError) == ReadStatus::kUnreadable;
  if (settingsUnreadable)
    std::fprintf(stderr,
                 "tarvelo %s: %s; starting from the defaults, and the file is left as it is\n",
                 verb, settingsError.c_str());
  if (animation >= 0) p.settings.Animation_Id = animation;
  if (effect >= 0) p.settings.Effect_Id = effect;

  // Text animations draw with the system's fonts.
  FreeTypeTextRenderer textRenderer;
  SetTextRenderer(&textRenderer);
  // A playlist that cannot be used is said once; the window still opens.
  bool listUsable = true;
  std::optional<PairSchedule> schedule =
      LoadSchedule(options.playlist, verb, "; going on without it", &listUsable);

  FrameBuffer a, b;
  StartRun(p, &a, &b);
  int code = kExitOk;
  {
    LiveWindow window(p);
    std::string error;
    window.fullScreenDisplay = options.display.value_or(-1);
    if (!window.Open(options.title, &error)) {
      std::fprintf(stderr, "tarvelo %s: %s\n", verb, error.c_str());
      code = kExitRuntime;
    } else {
      for (const std::string& key : options.keys)
        if (key != "DoubleClick" && key != "RightClick" && key.rfind("Resize:", 0) != 0 &&
            key.rfind("Text:", 0) != 0 && key.rfind("Hover:", 0) != 0 &&
            key.find("Wheel") == std::string::npos &&
            SDL_GetKeyFromName(key.rfind("Alt+", 0) == 0 ? key.c_str() + 4 : key.c_str()) ==
                SDLK_UNKNOWN)
          std::fprintf(stderr, "tarvelo %s: unknown key '%s' ignored\n", verb, key.c_str());
      LiveChoices choices(p, std::move(schedule), FavouritesFilePath(), verb);
      window.choices = &choices;
      // A list's time stands still while a played file is paused; captured sound goes on.
      const bool soundPauses = std::strcmp(verb, "play") == 0;
      // Sensitivity: the saved gain unless one is given; + and - change it, and a changed
      // gain is kept for the next run.
      SoundLevel level;
      const std::string levelPath = SoundLevelFilePath();
      int savedGain = 0;
      const bool hadSavedGain = LoadSoundGain(levelPath, &savedGain);
      level.SetGainDb(options.gainDb.value_or(savedGain));
      level.SetAutomatic(options.autoLevel);
      feed.level = &level;
      window.onGainStep = [&level](int direction) {
        level.Step(direction);
        return level.gainDb();
      };
      // However the run ends: the feed lets go of the level, and a changed gain is saved.
      struct SaveGain {
        SoundFeed& feed;
        SoundLevel& level;
        const std::string& path;
        int saved;
        bool hadSaved;
        const char* verb;
        ~SaveGain() {
          feed.level = nullptr;
          if (level.gainDb() == saved && (hadSaved || level.gainDb() == 0)) return;
          std::string error;
          if (!SaveSoundGain(path, level.gainDb(), &error))
            std::fprintf(stderr, "tarvelo %s: the gain is not kept: %s\n", verb, error.c_str());
        }
      } saveGain{feed, level, levelPath, savedGain, hadSavedGain, verb};
      window.onPause = [&feed, &choices, soundPauses] {
        feed.TogglePause();
        if (soundPauses) choices.TogglePause();
      };
      window.isPaused = [&feed] { return feed.Paused(); };
      CatchStopSignals();
      feed.Start();
      // Several tracks: N and P step through them, and the title names the one playing.
      window.onTrackStep = [&feed](int direction) { feed.StepTrack(direction); };
      std::string shownTrack;
      SoundFrame sound{};
      std::size_t nextKey = 0;
      for (long frame = 0;; ++frame) {
        if (options.keyInterval > 0 && nextKey < options.keys.size() &&
            frame == long(nextKey + 1) * options.keyInterval)
          window.InjectKey(options.keys[nextKey++]);
        if (!window.PumpEvents() || gStop) break;
        if (options.quitAfterFrames > 0 && frame >= options.quitAfterFrames) break;
        if (feed.Finished()) break;
        feed.Fill(&sound);
        if (const std::string track = feed.TrackTitle(); track != shownTrack) {
          shownTrack = track;
          window.SetTitle(options.title + " - " + track);
        }
        p.waveform = &sound.waveform[0][0];
        p.spectrum = &sound.spectrum[0][0];
        choices.BeforeFrame();
        WindowedFramePass(p, window);
        choices.AfterFrame();
        // The media player waits delayMs between frames; the pass steers it toward the cap.
        if (p.delayMs > 0) SDL_Delay(Uint32(p.delayMs));
      }
      window.choices = nullptr;
    }
  }
  EndRun(p);
  SetTextRenderer(nullptr);
  // The run's settings that were not kept are a failure the caller must see in the exit
  // status; a file that could not be read was reported at the start and is not touched.
  std::string error;
  if (settingsUnreadable) {
    if (code == kExitOk) code = kExitRuntime;
  } else if (!SaveSettingsFile(settingsPath, p.settings, &error)) {
    std::fprintf(stderr, "tarvelo %s: %s\n", verb, error.c_str());
    if (code == kExitOk) code = kExitRuntime;
  }
  return code;
}

}  // namespace tarvelo::cli
