/*
 * Drives the windowed pass with a presenter that draws nothing, leaving the picture in the
 * renderer's own buffers.
 */
#include "pipeline/offline.h"

namespace tarvelo {

OfflineRenderer::OfflineRenderer(int width, int height, int animation, int effect) {
  pipeline_.settings.Window_Screen_width = width;
  pipeline_.settings.Window_Screen_height = height;
  pipeline_.settings.Animation_Id = animation;
  pipeline_.settings.Effect_Id = effect;
  // StartRun takes the picture size from the settings, so they are filled first.
  StartRun(pipeline_, &a_, &b_);
}

OfflineRenderer::~OfflineRenderer() { EndRun(pipeline_); }

void OfflineRenderer::RenderFrame(const std::int8_t* waveform, const std::uint8_t* spectrum) {
  pipeline_.waveform = waveform;
  pipeline_.spectrum = spectrum;
  WindowedFramePass(pipeline_, presenter_);
}

}  // namespace tarvelo
