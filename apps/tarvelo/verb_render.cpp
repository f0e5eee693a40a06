/*
 * Turns a command line into an offline render to PNG frames or a video, with raw frames on
 * standard output as well or instead. AddRenderVerb keeps the valued options as text, its action
 * copies those given into RenderArgs, and Run has Check turn them into a RenderPlan before any
 * sound or sink is opened. Run then opens the sound, fits the length to it, gathers the outputs in
 * a MultiSink and calls RenderFrames, which is given the progress callback and the interrupt flag.
 * The job only points at the clip, blocks and list player, which Run owns.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/audio_source.h"
#include "common/sound_stream.h"
#include "pipeline/catalogue.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/settings.h"
#include "tarvelo/entry_names.h"
#include "tarvelo/playlist_files.h"
#include "tarvelo/render_job.h"
#include "tarvelo/render_sinks.h"
#include "tarvelo/video_sink.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

constexpr int kDefaultFps = 50;
constexpr int kMaxFps = 1000;
constexpr double kDefaultSeconds = 10.0;
// Caps --frames, --seconds and the length taken from a sound alike, which keeps the frame count
// well inside an int.
constexpr int kMaxFrames = 10000000;

// The command line as typed, each item only if given; everything is checked in one place
// after parsing so that each mistake gets one plain line.
struct RenderArgs {
  using Text = std::optional<std::string>;
  // The png member holds the -o value whatever it names; Check sorts it into videoPath or
  // pngFolder.
  Text audioPositional, audio, animation, effect, size, fps, seed, frames, seconds, png, raw, crf,
      preset;
  bool overwrite = false;
  bool verbose = false;
  bool pad = false;  // a length past the sound's end is kept, in silence
};

// Usage error with its message, or nothing.
using Problem = std::optional<std::string>;

// The whole text must be the number: "12x" is refused because parsing stops at the x, and so are a
// leading space or plus sign. A value too large for T is refused through ec. In the "12x" case
// *value has already been set, so callers must not use it after false.
template <typename T>
bool ParseWhole(const std::string& text, T* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end;
}

Problem ParseSize(const std::string& text, int* width, int* height) {
  // Splits at the first x, so "640x480x2" leaves "480x2" as the height, which ParseWhole refuses.
  const std::string::size_type x = text.find_first_of("xX");
  const Problem bad = "--size must be WxH from " + std::to_string(kMinWidth) + "x" +
                      std::to_string(kMinHeight) + " to " + std::to_string(kMaxWidth) + "x" +
                      std::to_string(kMaxHeight) + ", not '" + text + "'";
  if (x == std::string::npos) return bad;
  if (!ParseWhole(text.substr(0, x), width) || !ParseWhole(text.substr(x + 1), height)) return bad;
  if (*width < kMinWidth || *width > kMaxWidth || *height < kMinHeight || *height > kMaxHeight)
    return bad;
  return {};
}

// A catalogue entry by name (in any case) or index.
Problem ResolveEntry(const std::string& text, const char* what, int (*parse)(const std::string&),
                     int count, int* index) {
  const int i = parse(text);
  if (i >= 0) {
    *index = i;
    return {};
  }
  // The entry is already known to be wrong, and the number is parsed only to choose the message:
  // with a count of 40, "99" is reported as out of range 0..39, while a word is reported as
  // unknown.
  int n = -1;
  if (ParseWhole(text, &n))
    return std::string(what) + " index " + text + " is out of range 0.." +
           std::to_string(count - 1);
  return "unknown " + std::string(what) + " '" + text + "' (see 'tarvelo list')";
}

// What Check makes of the arguments. The job's clip, blocks and list pointers are set later by
// Run, which may also shorten or lengthen job.frames once the sound's length is known.
struct RenderPlan {
  RenderJob job;
  std::string audioPath;  // empty: the demo track
  std::string pngFolder;  // empty: no PNGs
  std::string videoPath;  // empty: no video
  VideoContainer container = VideoContainer::kMp4;
  VideoOptions video;
  bool overwrite = false;
  bool lengthGiven = false;  // --frames or --seconds
  bool pad = false;
  bool raw = false;
};

// Returns the first problem found and leaves the plan partly filled, so the caller must drop the
// plan when a message comes back. The order matters in places: --seconds needs the frame rate, and
// --crf needs the container chosen from -o.
Problem Check(const RenderArgs& a, RenderPlan* plan) {
  RenderJob& job = plan->job;
  const Settings defaults;
  job.animation = defaults.Animation_Id;
  job.effect = defaults.Effect_Id;
  if (a.animation) {
    if (Problem p = ResolveEntry(*a.animation, "animation", ParseAnimation, kAnimationCount,
                                 &job.animation))
      return p;
  }
  if (a.effect) {
    if (Problem p = ResolveEntry(*a.effect, "effect", ParseEffect, kEffectCount, &job.effect))
      return p;
  }
  if (Problem p = ParseSize(a.size.value_or("640x480"), &job.width, &job.height)) return p;

  job.fps = kDefaultFps;
  if (a.fps && (!ParseWhole(*a.fps, &job.fps) || job.fps < 1 || job.fps > kMaxFps))
    return "--fps must be a whole number from 1 to " + std::to_string(kMaxFps) + ", not '" +
           *a.fps + "'";
  job.seed = 1;
  if (a.seed && !ParseWhole(*a.seed, &job.seed))
    return "--seed must be a whole number from 0 to 4294967295, not '" + *a.seed + "'";

  if (a.frames && a.seconds) return "give --frames or --seconds, not both";
  // Kept apart from job.frames, which gets a default even when no length was typed;
  // FitLengthToSound needs to tell the two cases apart.
  plan->lengthGiven = a.frames || a.seconds;
  plan->pad = a.pad;
  if (a.frames) {
    if (!ParseWhole(*a.frames, &job.frames) || job.frames < 1 || job.frames > kMaxFrames)
      return "--frames must be a whole number from 1 to " + std::to_string(kMaxFrames) + ", not '" +
             *a.frames + "'";
  } else {
    double seconds = kDefaultSeconds;
    if (a.seconds) {
      const std::string& t = *a.seconds;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), seconds);
      // from_chars also reads "inf" and "nan", hence the test for a finite value. Comparing p with
      // the end refuses trailing text such as "5s".
      if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(seconds) ||
          seconds <= 0.0)
        return "--seconds must be a number above 0, not '" + t + "'";
    }
    // Rounds up so that the asked time is covered: 0.03 s at 50 fps is 1.5, giving 2 frames.
    const double frames = std::ceil(seconds * job.fps);
    // Compared as a double, because converting a value too large for int is undefined. The default
    // 10 s gives at most 10 * 1000 = 10000 frames, so this branch is reached only when --seconds
    // was given and *a.seconds exists.
    if (frames > kMaxFrames)
      return "--seconds " + *a.seconds + " gives more than " + std::to_string(kMaxFrames) +
             " frames";
    job.frames = frames < 1 ? 1 : int(frames);
  }

  if (a.audioPositional && a.audio)
    return "give the audio file once, either as FILE or with --audio";
  plan->audioPath = a.audio ? *a.audio : a.audioPositional.value_or("");
  // An empty audioPath stands for the demo track from here on, so a name typed as empty is refused
  // rather than quietly replaced by the demo.
  if ((a.audio || a.audioPositional) && plan->audioPath.empty())
    return "the audio file name is empty";

  if (a.raw && *a.raw != "-") return "--raw writes to standard output only; give it as '--raw -'";
  plan->raw = a.raw.has_value();
  if (a.png && a.png->empty()) return "-o/--png needs a video file or folder name";
  plan->overwrite = a.overwrite;
  if (a.png) {
    const OutputChoice out = ChooseOutput(*a.png);
    if (out.kind == OutputChoice::kUnknown)
      return "cannot tell what to write from '" + *a.png +
             "': give a video ending in .mp4, .mkv, .webm or .mov, or a folder ending in '/'";
    if (out.kind == OutputChoice::kVideo) {
      plan->videoPath = *a.png;
      plan->container = out.container;
    } else {
      plan->pngFolder = *a.png;
    }
  }
  plan->video.verbose = a.verbose;
  if (a.preset) {
    if (!IsVideoPreset(*a.preset))
      return "--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, "
             "slow, slower, veryslow, not '" +
             *a.preset + "'";
    plan->video.preset = *a.preset;
  }
  if (a.crf) {
    // Without a video output the container is still its default, so the limit is the one for that;
    // the check after this block then refuses --crf anyway.
    const int most = MaxCrf(plan->container);
    if (!ParseWhole(*a.crf, &plan->video.crf) || plan->video.crf < 0 || plan->video.crf > most)
      return "--crf must be a whole number from 0 to " + std::to_string(most) + ", not '" + *a.crf +
             "'";
  }
  if ((a.preset || a.crf) && plan->videoPath.empty())
    return "--preset and --crf are for video output (-o OUT.mp4)";
  if (!a.png && !plan->raw)
    return "nothing to write: give -o OUT.mp4 for a video, -o DIR for PNG frames and/or --raw - "
           "for raw frames";
  return {};
}

// Frames done out of total, speed and time left, redrawn in place on a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled), start_(Clock::now()) {}

  void Update(int done, int total) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // At most about ten redraws a second, except that the final frame is drawn regardless, so the
    // bar ends full.
    if (done < total && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fps = elapsed > 0.0 ? done / elapsed : 0.0;
    // Estimated from the average speed since the start: 100 of 400 frames in 5 s is 20 fps, so 300
    // / 20 = 15 s are left, shown as 0:15.
    const int left = fps > 0.0 ? int(std::lround((total - done) / fps)) : 0;
    constexpr int kBarWidth = 30;
    // Rounds down, so the bar is full only when done reaches total: 100 of 400 fills 3000 / 400 =
    // 7 of the 30 places.
    const int filled = total > 0 ? int(std::int64_t(done) * kBarWidth / total) : kBarWidth;
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %d:%02d left ", bar, done, total, fps,
                 left / 60, left % 60);
    std::fflush(stderr);
    drawn_ = true;
  }

  // Ends the progress line so whatever follows starts on a line of its own.
  void Close() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  // Starts at the clock's epoch, so the first Update is normally drawn without waiting.
  Clock::time_point lastDraw_{};
};

// The handler does nothing but set this flag, as little else is allowed inside a signal handler.
// RenderFrames gets its address.
std::atomic<bool> gInterrupted{false};
extern "C" void OnInterrupt(int) {
  gInterrupted.store(true);
}

// A render of a file lasts as long as its sound, unless a length is given. A length past the
// sound's end is cut there (and said in one line) unless --pad asks for silence to the end.
void FitLengthToSound(std::uint64_t soundLength, int rate, RenderPlan* plan) {
  RenderJob& job = plan->job;
  // The rate is a divisor below, so zero must not get past here; the planned length then stays as
  // it is.
  if (rate <= 0) return;
  // Rounds up so that a last partial frame of sound is still shown: 44101 samples at 44100 Hz and
  // 50 fps give 51 frames, not 50.
  const std::uint64_t soundFrames =
      (soundLength * std::uint64_t(job.fps) + std::uint64_t(rate) - 1) / std::uint64_t(rate);
  // Clamped while still 64 bits wide, so a very long sound cannot overflow the int, and an empty
  // one still gives one frame.
  const int frames = int(std::clamp<std::uint64_t>(soundFrames, 1, kMaxFrames));
  if (!plan->lengthGiven) {
    job.frames = frames;
    return;
  }
  // A length shorter than the sound is kept as asked; only a longer one is cut.
  if (plan->pad || job.frames <= frames) return;
  std::fprintf(stderr,
               "tarvelo render: the sound of '%s' ends at %.2f s, so the video ends there "
               "instead of at %.2f s (give --pad to keep the length, in silence)\n",
               plan->audioPath.c_str(), double(soundLength) / rate, double(job.frames) / job.fps);
  job.frames = frames;
}

// The file's sound for the video, read by a reader of its own on the sink's sound thread.
VideoSound FileVideoSound(const std::string& path, const SoundFileReader& shape) {
  VideoSound v;
  v.sampleRate = shape.sampleRate();
  v.channels = shape.channels();
  v.frames = shape.frames();
  auto reader = std::make_shared<SoundFileReader>();
  // Shared pointers keep the function copyable, and its copies use one reader and one open state.
  // The pointer also lets the state change inside a lambda that is not mutable.
  auto opened = std::make_shared<int>(0);  // 0: not yet, 1: open, -1: failed
  v.read = [path, reader, opened](std::int16_t* out, std::size_t count) -> std::size_t {
    if (*opened == 0) {
      std::string error;
      *opened = reader->Open(path, &error) ? 1 : -1;
    }
    // A failed open is remembered and not tried again; each call then returns 0 samples.
    return *opened > 0 ? reader->Read(out, count) : 0;
  };
  return v;
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "tarvelo render: %s\n", message.c_str());
  return code;
}

int Run(const RenderArgs& args, const PlaylistOptions& list) {
  RenderPlan plan;
  if (Problem p = Check(args, &plan)) return Fail(*p, kExitUsage);

  // A playlist or timeline steers the pairs; its switch times can be printed afterwards.
  if (list.printTimeline && plan.raw)
    return Fail("--print-timeline and --raw - both write to standard output; give one of them",
                kExitUsage);
  // An empty schedule has two meanings, no list given or a list that cannot be used, and this flag
  // tells them apart.
  bool listUsable = true;
  std::optional<ListPlayer> player;
  if (std::optional<PairSchedule> schedule = LoadSchedule(list, "render", "", &listUsable))
    player.emplace(std::move(schedule));
  if (!listUsable) return kExitRuntime;
  // With --print-timeline but no list, a player without a schedule is still made, so that there is
  // a timeline to print at the end.
  if (list.printTimeline && !player) player.emplace(std::nullopt);
  // Points into the optional, so player must not be emplaced again or reset while the job is in
  // use.
  plan.job.list = player ? &*player : nullptr;

  // A file is read as the frames need it (a long track starts at once and is never held
  // whole); the demo track is made in memory.
  AudioClip clip;
  std::unique_ptr<SoundBlocks> blocks;
  VideoSound videoSound;
  if (plan.audioPath.empty()) {
    clip = DemoClip();
    plan.job.clip = &clip;
    videoSound = ClipVideoSound(&clip);
  } else {
    std::string error;
    std::int64_t claimed = 0;
    auto reader = std::make_unique<SoundFileReader>();
    if (!reader->Open(plan.audioPath, &error, &claimed)) return Fail(error, kExitRuntime);
    const std::uint64_t frames = reader->frames();
    const int rate = reader->sampleRate();
    // The header promised more sound than the reader found. This is only a warning, and the
    // lengths below use what was found.
    if (claimed > std::int64_t(frames)) {
      // Cut short: say so once; the video ends where the sound that is there ends.
      std::fprintf(stderr,
                   "tarvelo render: warning: '%s' is shorter than its header says (%.2f s of "
                   "%.2f s)\n",
                   plan.audioPath.c_str(), double(frames) / rate, double(claimed) / rate);
    }
    // Done before the sinks are made and the render starts, so both work with the final length.
    FitLengthToSound(frames, rate, &plan);
    // Must come before the move below, because it reads the sound's shape through *reader.
    videoSound = FileVideoSound(plan.audioPath, *reader);
    blocks = std::make_unique<SoundBlocks>(std::move(reader));
    plan.job.blocks = blocks.get();
  }

  // Only announces the change; the job keeps its own size. A 641x481 render is reported as a
  // 642x482 video.
  if (!plan.videoPath.empty() && (plan.job.width % 2 || plan.job.height % 2))
    std::fprintf(stderr,
                 "tarvelo render: the video is %dx%d: %dx%d with a black column or row added, as "
                 "video needs even sizes\n",
                 plan.job.width + plan.job.width % 2, plan.job.height + plan.job.height % 2,
                 plan.job.width, plan.job.height);
  // Declared after clip and therefore destroyed before it, which matters because the demo track's
  // video sound was made from the clip's address.
  MultiSink sinks;
  if (!plan.pngFolder.empty())
    sinks.Add(MakePngSequenceSink(
        plan.pngFolder, plan.overwrite ? FramesInFolder::kReplace : FramesInFolder::kRefuse));
  if (!plan.videoPath.empty())
    sinks.Add(MakeVideoSink(plan.videoPath, plan.container, videoSound, plan.video));
  if (plan.raw) sinks.Add(MakeRawSink(STDOUT_FILENO));

  // A closed pipe must surface as a write error, so the run can clean up and say so, and
  // Ctrl-C must stop between frames rather than leave a half-written file behind.
  struct sigaction ignore {
  }, interrupt{}, oldPipe{}, oldInt{}, oldTerm{};
  // The handlers are installed only now, so Ctrl-C while the sound is being opened still ends the
  // program in the usual way. The old ones are kept for restoring after the render.
  ignore.sa_handler = SIG_IGN;
  interrupt.sa_handler = OnInterrupt;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGINT, &interrupt, &oldInt);
  sigaction(SIGTERM, &interrupt, &oldTerm);

  ProgressBar bar(isatty(STDERR_FILENO) == 1);
  std::string error;
  const bool ok = RenderFrames(
      plan.job, sinks, &error, [&bar](int done, int total) { bar.Update(done, total); },
      &gInterrupted);
  // Comes before any error message, which would otherwise be printed on the end of the progress
  // line.
  bar.Close();

  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  // Reading player is valid here because one was made above whenever a timeline is to be printed.
  // Nothing is printed after a failed render.
  if (ok && list.printTimeline) std::fputs(FormatTimeline(player->timeline()).c_str(), stdout);
  return ok ? kExitOk : Fail(error, kExitRuntime);
}

// The text of one option, kept with the option so the action can tell "not given" from "".
struct Field {
  CLI::Option* option;
  std::string text;
  std::optional<std::string> RenderArgs::*target;
};

}  // namespace

Verb AddRenderVerb(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand(
      "render", "Render frames offline, deterministically: the same arguments give the same bytes");
  // A deque, because each option keeps a reference to its field's text.
  auto fields = std::make_shared<std::deque<Field>>();
  auto add = [&](const char* names, std::optional<std::string> RenderArgs::*target,
                 const char* type, const char* help) {
    // The field goes into the deque first and its option is filled in afterwards, because CLI11
    // binds to the text where it finally lives. Adding more fields at the end leaves earlier ones
    // where they are.
    fields->push_back({nullptr, {}, target});
    fields->back().option = cmd->add_option(names, fields->back().text, help)->type_name(type);
  };
  add("FILE", &RenderArgs::audioPositional, "FILE",
      "Audio file (WAV, FLAC, OGG, ...); without one, the built-in demo track");
  add("--audio", &RenderArgs::audio, "FILE", "Audio file, the same as FILE");
  add("-a,--animation", &RenderArgs::animation, "NAME|INDEX",
      "Animation by name or index (default: Random, see 'tarvelo list')");
  add("-e,--effect", &RenderArgs::effect, "NAME|INDEX",
      "Effect by name or index (default: SmartEffect, see 'tarvelo list')");
  add("--size", &RenderArgs::size, "WxH", "Picture size, 200x150 to 1024x768 (default: 640x480)");
  add("--fps", &RenderArgs::fps, "N", "Frames per simulated second, 1 to 1000 (default: 50)");
  add("--seed", &RenderArgs::seed, "N", "Seed of the random generator (default: 1)");
  add("--frames", &RenderArgs::frames, "N", "Number of frames to render");
  add("--seconds", &RenderArgs::seconds, "S",
      "Length in seconds (default: the whole FILE, or 10 for the demo track)");
  add("-o,--png", &RenderArgs::png, "OUT.mp4|DIR/",
      "A video with the sound, made by ffmpeg, when the name ends in .mp4, .mkv, .mov (H.264 "
      "and AAC) or .webm (VP9 and Opus); a folder for frame_00000.png, frame_00001.png, ... "
      "when it ends in '/', is a folder already or has no extension");
  add("--preset", &RenderArgs::preset, "NAME",
      "Video encoder speed: ultrafast ... veryslow (default: ultrafast, which keeps pace with "
      "rendering at 1024x768 on two cores)");
  add("--crf", &RenderArgs::crf, "N",
      "Video quality, lower is better: 0-51 for H.264 (default 18), 0-63 for VP9 (default 32)");
  add("--raw", &RenderArgs::raw, "-",
      "'-': raw frames on standard output, width*height little-endian 0x00RRGGBB words per "
      "frame, no header");
  // Held by shared pointer, like fields, list and pad: parsing writes to them after this function
  // has returned, and the action's copies keep them alive.
  auto flags = std::make_shared<std::pair<bool, bool>>(false, false);
  cmd->add_flag("--overwrite", flags->first,
                "Replace the frames of an earlier render in the output folder");
  cmd->add_flag("--verbose", flags->second, "Show ffmpeg's own messages");
  auto list = std::make_shared<PlaylistOptions>();
  AddPlaylistOptions(cmd, list.get(), true);
  auto pad = std::make_shared<bool>(false);
  cmd->add_flag("--pad", *pad,
                "Keep a --frames or --seconds length past the end of FILE, in silence (by "
                "default the video ends where the sound ends)");
  Verb v;
  v.command = cmd;
  v.action = [fields, flags, list, pad] {
    RenderArgs args;
    args.overwrite = flags->first;
    args.verbose = flags->second;
    args.pad = *pad;
    // An option that was not typed has a count of 0 and leaves its member unset, while an audio
    // name typed as "" arrives as an empty string for Check to refuse.
    for (const Field& f : *fields)
      if (f.option->count() > 0) args.*f.target = f.text;
    return Run(args, *list);
  };
  return v;
}

}  // namespace tarvelo::cli
