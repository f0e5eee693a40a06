#pragma once
#include <cstdint>

#include "pipeline/frame_pass.h"

namespace tarvelo {

// Runs the frame pass without a window: the engine under the render command, the catalogue
// sweep and the benchmarks. It installs nothing global except through StartRun; the caller
// chooses the clock.
class OfflineRenderer {
 public:
  OfflineRenderer(int width, int height, int animation, int effect);
  ~OfflineRenderer();
  // One frame with the given host sound arrays (2 x 576 each).
  void RenderFrame(const std::int8_t* waveform, const std::uint8_t* spectrum);
  const FrameBuffer& frame() const { return *pipeline_.current; }
  Pipeline& pipeline() { return pipeline_; }

 private:
  class NoPresenter final : public Presenter {
   public:
    void DrawStatusLines(FrameBuffer&, unsigned) override {}
    void Present(const FrameBuffer&, int, int) override {}
  };
  FrameBuffer a_, b_;
  Pipeline pipeline_;
  NoPresenter presenter_;
};

}  // namespace tarvelo
