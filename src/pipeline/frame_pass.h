#pragma once
#include <cstdint>

#include "pipeline/frame_buffer.h"
#include "pipeline/render_context.h"
#include "pipeline/settings.h"

namespace tarvelo {

// Status lines, in drawing order.
enum StatusLine : unsigned {
  kStatusFps = 1u << 0,
  kStatusRes = 1u << 1,
  kStatusAnimation = 1u << 2,
  kStatusEffect = 1u << 3,
  kStatusHelp = 1u << 4,
  kStatusAll = 0x1Fu,
};

// What a front end does for the frame pass that needs the OS: drawing the status text and
// showing the picture.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draw the given status lines into the frame (its top-left 256 x 256 block is restored
  // after the frame is shown).
  virtual void DrawStatusLines(FrameBuffer& frame, unsigned lines) = 0;
  // Show picture pixels (0, 0)..(width - 1, height - 1) of the frame.
  virtual void Present(const FrameBuffer& frame, int width, int height) = 0;
};

inline constexpr int kSaveBlock = 256;
inline constexpr int kPeriodLength = 12000;
inline constexpr int kOverlayAllLinesFrames = 512;

// The state of the frame pass: one instance lives as long as the library. Items that are
// kept from load to unload (overlay counter, pacing time) are not touched by StartRun.
struct Pipeline {
  Settings settings;
  std::int32_t width = 0;  // current picture size; 0 means no picture yet
  std::int32_t height = 0;
  std::int32_t delayMs = 0;  // what the host waits between frames
  std::uint32_t overlayCounter = 0;
  std::uint32_t lastPacingMs = 0;
  RenderContext effect{};
  RenderContext animation{};
  FrameBuffer* current = nullptr;
  FrameBuffer* previous = nullptr;
  const std::int8_t* waveform = nullptr;  // host's 2 x 576 arrays
  const std::uint8_t* spectrum = nullptr;
  std::uint32_t saveArea[kSaveBlock * kSaveBlock] = {};
};

// Zeroes both contexts and raises firstFrame in each (start of a run).
void ResetContexts(Pipeline& p);
// Raise firstFrame in the named contexts.
inline void RestartAnimation(Pipeline& p) {
  p.animation.firstFrame = 1;
}
inline void RestartEffect(Pipeline& p) {
  p.effect.firstFrame = 1;
}
inline void RestartBoth(Pipeline& p) {
  p.animation.firstFrame = p.effect.firstFrame = 1;
}

// Whether the stages can draw a picture of this size: the frame buffers hold at most
// 1024 x 768, and the warp maps divide by half the width and height, so anything below
// 200 x 150 (the smallest window's picture) or above the buffers is no picture at all.
constexpr bool PictureSizeSupported(std::int32_t width, std::int32_t height) {
  return width >= kMinWidth && width <= kMaxWidth && height >= kMinHeight && height <= kMaxHeight;
}

// The front half shared by the windowed and full-screen passes: begin the pool frame, fill
// the frame fields, swap buffers, measure the sound, run the effect and the animation.
// Returns false (and does nothing) when there is no picture (a width of 0, or any size
// PictureSizeSupported refuses).
bool RunStages(Pipeline& p);
// Which status lines this frame shows; counts the frame for the overlay.
unsigned NextStatusLines(Pipeline& p);
// The status lines the settings switch on, as a kStatus* mask.
unsigned ChosenStatusLines(const Settings& s);
// One step of steering delayMs toward the frame-rate cap.
void PaceFrame(Pipeline& p);
// Clears firstFrame in both contexts and ends the pool frame.
void FinishStages(Pipeline& p);

// The whole windowed pass: stages, status text (never fed into the next frame), pacing,
// presentation.
void WindowedFramePass(Pipeline& p, Presenter& presenter);

}  // namespace tarvelo

namespace tarvelo {

// The portable half of starting a run: tables, pool, contexts, random seed from the clock's
// calendar time and the families' start-up hooks. The picture size becomes the windowed
// size from the settings. The two frame buffers are the front end's.
void StartRun(Pipeline& p, FrameBuffer* a, FrameBuffer* b);
// The portable half of ending a run: the families' shut-down hooks and the pool's buffers.
void EndRun(Pipeline& p);

}  // namespace tarvelo
