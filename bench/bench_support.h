#pragma once
// What every benchmark suite shares: the demo track's sound frames, and a baseline copy of
// the picture area that entries are compared against in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/audio_source.h"
#include "common/sound_data.h"
#include "effects/kernel_dispatch.h"
#include "pipeline/frame_buffer.h"

namespace tarvelo::bench {

inline constexpr int kFps = 50;
inline constexpr int kSoundFrames = 500;  // 10 s of the track from 4 s in, looped

inline const std::vector<SoundFrame>& Sound() {
  static const std::vector<SoundFrame> frames = SoundFramesAt(DemoClip(), 4000, kFps, kSoundFrames);
  return frames;
}

using Steady = std::chrono::steady_clock;

inline double NsPerIteration(Steady::time_point start, const benchmark::State& state) {
  const double ns = std::chrono::duration<double, std::nano>(Steady::now() - start).count();
  return state.iterations() ? ns / double(state.iterations()) : 0.0;
}

// Per size (640 x 480, 1024 x 768): nanoseconds of one plain copy of the picture area.
inline double gBaselineNs[2] = {0, 0};
inline int SizeIndex(int width) {
  return width >= 1024 ? 1 : 0;
}

// Register it before the entries so their ratios have something to refer to.
inline void CopyBaseline(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  FrameBuffer a, b;
  const auto start = Steady::now();
  for (auto _ : state) {
    for (int y = 0; y < h; ++y) std::memcpy(&b.at(0, y), &a.at(0, y), std::size_t(w) * 4);
    benchmark::DoNotOptimize(b.raw());
    benchmark::ClobberMemory();
  }
  gBaselineNs[SizeIndex(w)] = NsPerIteration(start, state);
}

// The "x_copy" counter: time per frame over the baseline copy of the same size.
inline void SetCopyRatio(benchmark::State& state, double nsPerFrame, int width) {
  const double base = gBaselineNs[SizeIndex(width)];
  if (base > 0) state.counters["x_copy"] = nsPerFrame / base;
}

// TARVELO_VECTORS=sse2 in the environment holds every kernel to its 128-bit build, the path
// of processors without AVX2; the run says which path it measured.
inline void ApplyVectorChoice() {
  const char* v = std::getenv("TARVELO_VECTORS");
  NarrowVectorsForced() = v && std::strcmp(v, "sse2") == 0;
  std::fprintf(stderr, "vector path: %s\n",
               NarrowVectorsForced() ? "sse2 (forced)" : "widest available");
}

// The main of every suite: the vector choice, the suite's entries, then Google Benchmark.
inline int RunSuite(int argc, char** argv, void (*registerAll)()) {
  ApplyVectorChoice();
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tarvelo::bench
