#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "animations/particles.h"
#include "picture_context.h"
#include "pipeline/catalogue.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {

// A black picture, an animation context on it and the families started as at start-up.
class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTables();
    PoolReset();
    PoolBeginFrame();
    SeedRandom(2024);
    StartFamilies();
  }
  void TearDown() override {
    SetParticleAllocHook(nullptr);
    StopFamilies();
    PoolEndFrame();
    PoolFree();
  }

  // A first frame at this size; `level` is both this frame's level and the smoothed one, so
  // the smoother leaves it as it is.
  void Prepare(int w, int h, float level, int beat = 0) {
    frame.Clear();
    ctx = testing::PictureContext(frame, w, h);
    ctx.firstFrame = 1;
    ctx.soundLevel = level;
    ctx.smoothLevel = level;
    ctx.beat = beat;
    ctx.spectrum = spectrum.data();
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
  }
  // The next frame: the same level again (held, not decaying), the picture cleared.
  void Next(float level, int beat = 0) {
    frame.Clear();
    ctx.firstFrame = 0;
    ctx.soundLevel = level;
    ctx.smoothLevel = level;
    ctx.beat = beat;
  }
  int LitPixels() const {
    int n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += frame.at(x, y) != 0;
    return n;
  }
  // Generator state after `draws` more draws from `from`.
  static std::uint32_t StateAfter(std::uint32_t from, long draws) {
    return testing::RandomStateAfter(from, draws);
  }
  // Number of draws between two generator states (up to `limit`), or -1.
  static long DrawsBetween(std::uint32_t from, std::uint32_t to, long limit = 1000000) {
    std::uint32_t s = from;
    for (long i = 0; i <= limit; ++i) {
      if (s == to) return i;
      s = s * 214013u + 2531011u;
    }
    return -1;
  }

  FrameBuffer frame;
  RenderContext ctx{};
  std::vector<std::uint8_t> spectrum = std::vector<std::uint8_t>(2 * 576, 0);
};

}  // namespace tarvelo::animations
