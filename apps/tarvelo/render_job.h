#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/sound_data.h"
#include "common/sound_stream.h"
#include "tarvelo/render_sinks.h"

namespace tarvelo::cli {

class ListPlayer;

// Where the simulated millisecond clock of a render starts.
inline constexpr std::uint32_t kRenderClockStartMs = 100000;

// Everything that decides the pictures of a render. Frame i shows the sound block the player
// would hand over at i * 1000 / fps milliseconds into the clip; the clock steps by one frame
// period per frame and seeds the random generator through its calendar seconds.
struct RenderJob {
  const AudioClip* clip = nullptr;
  // Or the sound read from a file as the frames need it (taken instead of `clip`).
  SoundBlocks* blocks = nullptr;
  int width = 640;
  int height = 480;
  int animation = 0;
  int effect = 0;
  std::uint32_t seed = 1;
  int fps = 50;
  int frames = 500;
  // A playlist that changes the pair as the render goes (frame i at i * 1000 / fps ms).
  ListPlayer* list = nullptr;
};

// Called after each frame with the number of frames done and the total.
using RenderProgress = std::function<void(int done, int total)>;

// Renders the job's frames into the sink: Begin, one Write per frame, End; on any failure,
// or when `cancel` becomes true between frames, Abort, and false with a one-line reason.
// The simulated clock is installed for the run and the system clock put back afterwards.
// The core keeps some state for the life of the process (beat detector, Random entries,
// animation families), so byte-identical output is promised for one job per process.
bool RenderFrames(const RenderJob& job, FrameSink& sink, std::string* error,
                  const RenderProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace tarvelo::cli
