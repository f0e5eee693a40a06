// The light animations at their most expensive, which the demo track does not reach: the
// whole spectrum at full level and the loudest waveform, with a short silence every 30
// frames so beats keep coming (the spins and stars kick, the camera comes closest, the
// colour lights reach their largest radius). Each entry runs over Black at 1024 x 768, with
// the vector build of the light rows and again with the plain per-pixel build. "x_copy" is
// the ratio to a plain copy of the picture area measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/sound_data.h"
#include "draw/light_rows.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

const std::vector<SoundFrame>& LoudFrames() {
  static const std::vector<SoundFrame> frames = [] {
    std::vector<SoundFrame> f(30);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const bool silent = i < 3;
      for (int c = 0; c < 2; ++c)
        for (int j = 0; j < kSoundBlock; ++j) {
          f[i].waveform[c][j] = silent ? 0 : std::int8_t(j % 2 ? 127 : -127);
          f[i].spectrum[c][j] = silent ? 0 : 255;
        }
    }
    return f;
  }();
  return frames;
}

void Loud(benchmark::State& state, int animation, bool vectors) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SimulatedClock clock(100000, 1000000 / kFps, 1);
  SetClock(&clock);
  LightRowsUseVectors() = vectors;
  auto r = std::make_unique<OfflineRenderer>(w, h, animation, FindEffect("Black"));
  const auto& sound = LoudFrames();
  std::size_t i = 0;
  const auto start = Steady::now();
  for (auto _ : state) {
    const SoundFrame& s = sound[i++ % sound.size()];
    r->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
  }
  SetCopyRatio(state, NsPerIteration(start, state), w);
  r.reset();
  LightRowsUseVectors() = true;
  SetClock(nullptr);
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({1024, 768});
  const char* const names[] = {"ColorLight",   "ColorLight2",     "ColorLight3",     "RingLight",
                               "BeatStar",     "Lights_3D",       "Lights_3D2",      "Balls_3D",
                               "Balls_3D_XYZ", "Spectrum3DBalls", "Spectrum3DBalls2"};
  for (const char* name : names) {
    int a = -1;
    for (int k = 0; k < kAnimationCount; ++k)
      if (std::strcmp(AnimationName(k), name) == 0) a = k;
    if (a < 0 || !AnimationBuilt(a)) continue;
    for (const bool vectors : {true, false}) {
      const std::string label = std::string("Loud/") + name + (vectors ? "" : "/plain");
      benchmark::RegisterBenchmark(label.c_str(), [a, vectors](benchmark::State& s) {
        Loud(s, a, vectors);
      })->Args({1024, 768});
    }
  }
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
