#pragma once
// A frame buffer and an animation context around it, for tests that run catalogue entries
// and drawing routines directly: the pool's own callbacks, the tables built, a generator
// seeded, and the host's sound arrays held here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo::testing {

class EntryFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    SeedRandom(4321);
    Prepare(640, 480);
  }
  void TearDown() override { PoolFree(); }

  // A cleared frame of w x h and a fresh context over it (level 0, no beat, silence).
  void Prepare(int w, int h) {
    frame.Clear();
    spectrum.assign(2 * 576, 0);
    waveform.assign(2 * 576, 0);
    ctx = RenderContext{};
    ctx.destination = ctx.source = frame.origin();
    ctx.clip = ClipRect{0, 0, w, h};
    ctx.pitch = kPitch;
    ctx.width = w;
    ctx.height = h;
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
    ctx.spectrum = spectrum.data();
    ctx.waveform = waveform.data();
    ctx.firstFrame = 1;
  }

  // One frame of the entry inside a pool frame; firstFrame is cleared afterwards, as the
  // frame pass does.
  void Run(EntryFn entry) {
    PoolBeginFrame();
    entry(&ctx);
    PoolEndFrame();
    ctx.firstFrame = 0;
  }

  std::vector<std::uint32_t> Snapshot() const {
    return std::vector<std::uint32_t>(frame.raw(), frame.raw() + kRawPixels);
  }
  // Pixels of the picture area that are not black.
  long Lit() const {
    long n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += frame.at(x, y) != 0;
    return n;
  }
  // True when no pixel outside the picture area (guard margin included) is non-black.
  bool OnlyPictureWritten() const {
    for (int y = -kGuard; y < kRawRows - kGuard; ++y)
      for (int x = -kGuard; x < kPitch - kGuard; ++x)
        if ((x < 0 || y < 0 || x >= ctx.width || y >= ctx.height) && frame.at(x, y) != 0)
          return false;
    return true;
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum;
  std::vector<std::int8_t> waveform;
};

}  // namespace tarvelo::testing
