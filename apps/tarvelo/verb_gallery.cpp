/*
 * Builds one PNG contact sheet whose cells are the last frames of short offline renders.
 * AddGalleryVerb binds the options to a shared GalleryArgs, and RunGallery checks them, opens the
 * sound and renders the catalogue entries one by one through RenderFrames into a LastFrameSink.
 * One side of the pair, animation or effect, stays fixed while the other runs through its
 * catalogue. Each thumbnail is copied into a sheet held in memory, which SavePng writes only after
 * the last cell, so a failed render leaves an earlier sheet as it was.
 */
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/audio_source.h"
#include "common/png_writer.h"
#include "common/sound_stream.h"
#include "common/text_freetype.h"
#include "common/write_error.h"
#include "live_session.h"
#include "pipeline/catalogue.h"
#include "pipeline/frame_buffer.h"
#include "status_text_freetype.h"
#include "tarvelo/render_job.h"
#include "verbs.h"

namespace tarvelo::cli {
namespace {

constexpr std::uint32_t kSheetBackground = 0x181818;
constexpr std::uint32_t kLabelColour = 0xE8E8E8;
// Labels of catalogue entries that are not built are drawn in this dimmer grey.
constexpr std::uint32_t kUnbuiltColour = 0x707070;
constexpr int kGap = 8;
// Sets the strip under each picture and, less 3, the label font's size, so changing it moves both.
constexpr int kLabelHeight = 18;
constexpr int kTitleHeight = 30;

// Keeps only the last frame of a render: the thumbnail.
class LastFrameSink final : public FrameSink {
 public:
  bool Begin(const SinkFormat& f, std::string*) override {
    width_ = f.width;
    height_ = f.height;
    // The store is packed without padding: row y starts at y * width, which RunGallery relies on
    // when it copies rows out.
    pixels_.assign(std::size_t(f.width) * std::size_t(f.height), 0);
    return true;
  }
  // Each frame overwrites the one before, which leaves the last one in place when the render ends.
  // Rows are copied singly because the view's pitch may differ from its width. A view must not be
  // larger than the size given to Begin, since the store does not grow here.
  bool Write(int, const FrameView& v, std::string*) override {
    for (int y = 0; y < v.height; ++y)
      std::copy_n(v.pixels + std::ptrdiff_t(y) * v.pitch, v.width,
                  pixels_.begin() + std::ptrdiff_t(y) * width_);
    return true;
  }
  bool End(std::string*) override { return true; }
  void Abort() override {}
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

struct GalleryArgs {
  std::string output, audio, animation, effect, thumb = "200x150";
  double seconds = 4.0;
  int columns = 8;
  int fps = 50;
  unsigned seed = 1;
};

bool ParseThumb(const std::string& text, int* w, int* h) {
  if (std::sscanf(text.c_str(), "%dx%d", w, h) != 2) return false;
  return *w >= kMinWidth && *w <= kMaxWidth && *h >= kMinHeight && *h <= kMaxHeight;
}

// The sheet is written as PNG only, so its name must say so (a .jpg holding PNG data would
// be refused or mis-shown by viewers).
bool IsPngName(const std::string& path) {
  // Searching for a dot or a slash together keeps a dot in a folder name from counting: in
  // "out.png/sheet" the slash is found last, so the name is refused.
  const std::size_t dot = path.find_last_of("./");
  return dot != std::string::npos && path[dot] == '.' &&
         strcasecmp(path.c_str() + dot, ".png") == 0;
}

// Writes the sheet under a temporary name beside it and renames it when complete.
bool SavePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int w, int h,
             std::string* error) {
  // The process id keeps two runs writing the same sheet apart, and the shared folder lets the
  // rename replace the old sheet in one step.
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string pngError;
  bool ok = WritePng(f, pixels.data(), w, h, w, &pngError);
  if (!ok) *error = "cannot write '" + path + "': " + pngError;
  // Cleared so that the number handed to CannotWrite comes from the flush or the close, not from
  // some earlier call.
  errno = 0;
  if (ok && std::fflush(f) != 0) {
    *error = CannotWrite(path, errno);
    ok = false;
  }
  // The file is closed even after a failure, but a failed close is reported only if nothing went
  // wrong before, so the first message stands.
  if (std::fclose(f) != 0 && ok) {
    *error = CannotWrite(path, errno);
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(temp.c_str());
  return ok;
}

int RunGallery(const GalleryArgs& a) {
  int tw = 0, th = 0;
  if (!ParseThumb(a.thumb, &tw, &th)) {
    std::fprintf(stderr, "tarvelo gallery: --thumb must be WxH from %dx%d to %dx%d, not '%s'\n",
                 kMinWidth, kMinHeight, kMaxWidth, kMaxHeight, a.thumb.c_str());
    return kExitUsage;
  }
  if (!a.animation.empty() && !a.effect.empty()) {
    std::fprintf(stderr,
                 "tarvelo gallery: give --effect (every animation over it) or --animation "
                 "(every effect under it), not both\n");
    return kExitUsage;
  }
  // Checked before any rendering, so a wrong name costs no time.
  if (!IsPngName(a.output)) {
    std::fprintf(stderr, "tarvelo gallery: the sheet is a PNG file: give -o NAME.png, not '%s'\n",
                 a.output.c_str());
    return kExitUsage;
  }
  const bool byEffect = !a.animation.empty();  // one animation, every effect
  // A negative index means the name is unknown. With neither option given, effect "0" is parsed,
  // and the sheet shows the animations over the effect at index 0.
  int fixed =
      byEffect ? ParseAnimation(a.animation) : ParseEffect(a.effect.empty() ? "0" : a.effect);
  if (fixed < 0) {
    std::fprintf(stderr, "tarvelo gallery: no %s '%s' (see tarvelo list)\n",
                 byEffect ? "animation" : "effect", (byEffect ? a.animation : a.effect).c_str());
    return kExitUsage;
  }

  // A file is read only as far as the pictures need it, however long the track.
  AudioClip clip;
  // Stays null for the demo track, whose sound is in clip; for a file, clip stays empty instead.
  // The jobs hold plain pointers to both, so both must outlive the loop.
  std::unique_ptr<SoundBlocks> blocks;
  std::string error, trackName = "the demo track";
  auto reader = std::make_unique<SoundFileReader>();
  if (a.audio.empty()) {
    clip = DemoClip();
  } else if (!reader->Open(a.audio, &error)) {
    std::fprintf(stderr, "tarvelo gallery: %s\n", error.c_str());
    return kExitRuntime;
  } else {
    blocks = std::make_unique<SoundBlocks>(std::move(reader));
    const std::size_t slash = a.audio.find_last_of('/');
    trackName = a.audio.substr(slash == std::string::npos ? 0 : slash + 1);
  }

  // Text animations need the system's fonts, as in the live window.
  FreeTypeTextRenderer textRenderer;
  // Registers the address of a local, so each return after this point must first reset it to
  // nullptr.
  SetTextRenderer(&textRenderer);
  FreeTypeFont labelFont;
  if (!labelFont.Open("sans", kLabelHeight - 3, &error))
    std::fprintf(stderr, "tarvelo gallery: %s; the sheet has no labels\n", error.c_str());

  const int count = byEffect ? kEffectCount : kAnimationCount;
  // No more columns than pictures, or the sheet would have empty space on the right.
  const int columns = std::clamp(a.columns, 1, count);
  // Rounds up so that a part-filled last row counts: 10 pictures in 4 columns give (10 + 3) / 4 =
  // 3 rows.
  const int rows = (count + columns - 1) / columns;
  const int cellW = tw + kGap, cellH = th + kLabelHeight + kGap;
  // Each cell carries the gap on its right, and the extra kGap is the left margin. With 200-wide
  // pictures in 8 columns this is 8 * 208 + 8 = 1672.
  const int sheetW = columns * cellW + kGap;
  const int sheetH = kTitleHeight + rows * cellH + kGap;
  std::vector<std::uint32_t> sheet(std::size_t(sheetW) * std::size_t(sheetH), kSheetBackground);

  // Rounded to the nearest frame: 4 s at 50 fps is 200. At least one is needed, as 0.02 s at 1 fps
  // would round to none and leave no picture.
  const int frames = std::max(1, int(a.seconds * a.fps + 0.5));
  char title[256];
  std::snprintf(title, sizeof title, "%s %s, %.1f s into %s",
                byEffect ? "Every effect under" : "Every animation over",
                byEffect ? AnimationName(fixed) : EffectName(fixed), a.seconds, trackName.c_str());
  labelFont.Draw(sheet.data(), sheetW, sheetW, sheetH, kGap, 7, title, kLabelColour);

  const bool progress = isatty(STDERR_FILENO) == 1;
  for (int i = 0; i < count; ++i) {
    RenderJob job;
    job.clip = &clip;
    job.blocks = blocks.get();
    job.width = tw;
    job.height = th;
    job.animation = byEffect ? fixed : i;
    job.effect = byEffect ? i : fixed;
    job.fps = a.fps;
    job.frames = frames;
    job.seed = a.seed;
    LastFrameSink thumb;
    if (!RenderFrames(job, thumb, &error)) {
      std::fprintf(stderr, "tarvelo gallery: %s\n", error.c_str());
      SetTextRenderer(nullptr);
      return kExitRuntime;
    }
    // With 8 columns of 200x150 pictures, entry 9 is in column 1 of row 1: x0 = 8 + 208 = 216 and
    // y0 = 30 + 176 = 206.
    const int x0 = kGap + (i % columns) * cellW, y0 = kTitleHeight + (i / columns) * cellH;
    for (int y = 0; y < th; ++y)
      std::copy_n(thumb.pixels().begin() + std::ptrdiff_t(y) * tw, tw,
                  sheet.begin() + std::ptrdiff_t(y0 + y) * sheetW + x0);
    const char* name = byEffect ? EffectName(i) : AnimationName(i);
    const bool built = byEffect ? EffectBuilt(i) : AnimationBuilt(i);
    // The width centres the label: 120 under a 200-wide picture starts at 40, and a name wider
    // than the picture starts at 0.
    const int textW = labelFont.Measure(name);
    // A long name is clipped at the cell's edge rather than running into the next one.
    labelFont.Draw(sheet.data() + x0, sheetW, tw, sheetH, std::max(0, (tw - textW) / 2),
                   y0 + th + 1, name, built ? kLabelColour : kUnbuiltColour);
    if (progress) std::fprintf(stderr, "\rtarvelo gallery: %d/%d", i + 1, count);
  }
  if (progress) std::fputc('\n', stderr);
  SetTextRenderer(nullptr);
  if (!SavePng(a.output, sheet, sheetW, sheetH, &error)) {
    std::fprintf(stderr, "tarvelo gallery: %s\n", error.c_str());
    return kExitRuntime;
  }
  std::printf("%s: %d x %d, %d pictures\n", a.output.c_str(), sheetW, sheetH, count);
  return kExitOk;
}

}  // namespace

Verb AddGalleryVerb(CLI::App& app) {
  // The options write into this object when the command line is parsed, after this function has
  // returned; the action's copy of the pointer keeps it alive until then.
  auto args = std::make_shared<GalleryArgs>();
  Verb v;
  v.command = app.add_subcommand(
      "gallery",
      "Make a labelled contact sheet: every animation over one effect, or every effect under "
      "one animation, after some seconds of a track");
  v.command->add_option("FILE", args->audio, "Audio file (default: the built-in demo track)");
  v.command->add_option("-o,--output", args->output, "The sheet, a PNG file")->required();
  v.command->add_option("-e,--effect", args->effect,
                        "Every animation over this effect (name or index; default: index 0)");
  v.command->add_option("-a,--animation", args->animation,
                        "Every effect under this animation instead (name or index)");
  v.command->add_option("--seconds", args->seconds, "Seconds of the track before each picture")
      ->check(CLI::Range(0.02, 600.0))
      ->capture_default_str();
  v.command->add_option("--thumb", args->thumb, "Picture size WxH, 200x150 to 1024x768")
      ->capture_default_str();
  v.command->add_option("--columns", args->columns, "Pictures per row")
      ->check(CLI::Range(1, 200))
      ->capture_default_str();
  v.command->add_option("--fps", args->fps, "Frames per simulated second")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  v.command->add_option("--seed", args->seed, "Seed of the random generator")
      ->capture_default_str();
  v.action = [args] { return RunGallery(*args); };
  return v;
}

}  // namespace tarvelo::cli
