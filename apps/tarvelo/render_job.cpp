/*
 * Renders a job offline, frame by frame, into a sink. RenderFrames installs a simulated clock and,
 * if there is none, a text renderer, then for each frame computes its time, fills the sound block,
 * lets the list choose the pair, draws, reports the frame back to the list, advances the clock and
 * writes the picture. Failures after the sink's Begin has been called go through its Abort, so a
 * sink must accept Abort even when its Begin failed.
 */
#include "tarvelo/render_job.h"

#include <memory>

#include "common/text_freetype.h"
#include "draw/text_renderer.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"
#include "tarvelo/playlist.h"

namespace tarvelo::cli {
namespace {

// Puts the system clock back however the render ends.
struct ClockInstall {
  explicit ClockInstall(Clock* c) { SetClock(c); }
  ~ClockInstall() { SetClock(nullptr); }
  ClockInstall(const ClockInstall&) = delete;
  ClockInstall& operator=(const ClockInstall&) = delete;
};

// Gives text-drawing entries a font engine for the render, unless the caller already
// installed one.
class TextInstall {
 public:
  TextInstall() {
    if (!CurrentTextRenderer()) {
      owned_ = std::make_unique<FreeTypeTextRenderer>();
      SetTextRenderer(owned_.get());
    }
  }
  ~TextInstall() {
    // Only a renderer installed here is taken out again; the caller's own stays in place.
    if (owned_) SetTextRenderer(nullptr);
  }
  TextInstall(const TextInstall&) = delete;
  TextInstall& operator=(const TextInstall&) = delete;

 private:
  std::unique_ptr<FreeTypeTextRenderer> owned_;
};

}  // namespace

bool RenderFrames(const RenderJob& job, FrameSink& sink, std::string* error,
                  const RenderProgress& progress, const std::atomic<bool>* cancel) {
  if ((!job.clip && !job.blocks) || job.fps <= 0 || job.frames < 0) {
    *error = "render job is incomplete";
    return false;
  }
  SimulatedClock clock(kRenderClockStartMs, std::uint64_t(1000000 / job.fps), job.seed);
  ClockInstall install(&clock);
  TextInstall text;
  // The renderer holds two full frame buffers: too big for the stack.
  auto renderer =
      std::make_unique<OfflineRenderer>(job.width, job.height, job.animation, job.effect);
  SpectrumAnalyser analyser;
  auto sound = std::make_unique<SoundFrame>();

  // The sound's rate alone decides where each frame's block starts.
  AudioClip rate;
  // BlockStartAt takes a clip, so when the sound is streamed this otherwise empty one carries the
  // sample rate to it.
  rate.sampleRate = job.blocks ? job.blocks->sampleRate() : job.clip->sampleRate;
  SinkFormat format{job.width, job.height, job.fps, job.frames};
  if (!sink.Begin(format, error)) {
    sink.Abort();
    return false;
  }
  for (int i = 0; i < job.frames; ++i) {
    if (cancel && cancel->load()) {
      *error = "interrupted";
      sink.Abort();
      return false;
    }
    // Computed from the index each time, so rounding never adds up: at 30 fps frames 1, 2 and 3
    // fall at 33, 66 and 100 ms, where adding 33 each time would give 99.
    const std::uint64_t ms = std::uint64_t(i) * 1000 / std::uint64_t(job.fps);
    if (job.blocks)
      job.blocks->Fill(BlockStartAt(rate, ms), analyser, sound.get());
    else
      MakeSoundFrame(*job.clip, BlockStartAt(*job.clip, ms), analyser, sound.get());
    // The list counts from 0 at the first frame, while Random entries follow the simulated clock,
    // which starts at kRenderClockStartMs; hence two times.
    if (job.list) job.list->BeforeFrame(renderer->pipeline(), std::int64_t(ms), clock.NowMs());
    renderer->RenderFrame(&sound->waveform[0][0], &sound->spectrum[0][0]);
    if (job.list) job.list->AfterFrame(renderer->pipeline());
    clock.Advance();
    const FrameBuffer& f = renderer->frame();
    // The view points into the renderer's own buffer and copies nothing, so a sink has to finish
    // with the pixels before Write returns.
    const FrameView view{f.origin(), job.width, job.height, kPitch};
    if (!sink.Write(i, view, error)) {
      sink.Abort();
      return false;
    }
    if (progress) progress(i + 1, job.frames);
  }
  if (!sink.End(error)) {
    sink.Abort();
    return false;
  }
  return true;
}

}  // namespace tarvelo::cli
