// Time per frame of every catalogue entry (each effect on its own under no animation,
// each animation over Black) at 640 x 480 and 1024 x 768 on the demo track, next to a
// baseline measured in the same run: a plain copy of the picture area. Entries register
// themselves from the catalogues, so new ones join automatically.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/audio_source.h"
#include "common/sound_data.h"
#include "common/text_freetype.h"
#include "draw/text_renderer.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

// The frame pass with an entry in place; the counter "x_copy" is the ratio to the baseline
// copy of the same size measured earlier in the run.
void Entry(benchmark::State& state, int animation, int effect) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SimulatedClock clock(100000, 1000000 / kFps, 1);
  SetClock(&clock);
  auto r = std::make_unique<OfflineRenderer>(w, h, animation, effect);
  const auto& sound = Sound();
  std::size_t i = 0;
  const auto start = Steady::now();
  for (auto _ : state) {
    const SoundFrame& s = sound[i++ % sound.size()];
    r->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
  }
  SetCopyRatio(state, NsPerIteration(start, state), w);
  r.reset();
  SetClock(nullptr);
}

void RegisterAll() {
  for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}}) {
    benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({size.first, size.second});
  }
  const int black = FindEffect("Black");
  for (int e = 0; e < kEffectCount; ++e) {
    if (!EffectBuilt(e)) continue;
    const std::string name = std::string("Effect/") + EffectName(e);
    // Index -1 selects nothing, so the effect is measured on its own.
    benchmark::RegisterBenchmark(name.c_str(), [e](benchmark::State& s) { Entry(s, -1, e); })
        ->Args({640, 480})
        ->Args({1024, 768});
  }
  for (int a = 0; a < kAnimationCount; ++a) {
    if (!AnimationBuilt(a)) continue;
    const std::string name = std::string("Animation/") + AnimationName(a);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [a, black](benchmark::State& s) { Entry(s, a, black); })
        ->Args({640, 480})
        ->Args({1024, 768});
  }
  // The pass itself with nothing built in either slot.
  benchmark::RegisterBenchmark("Pass/empty", [](benchmark::State& s) { Entry(s, -1, -1); })
      ->Args({640, 480})
      ->Args({1024, 768});
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  // Entries that draw type measure with the app's renderer rather than drawing nothing.
  tarvelo::FreeTypeTextRenderer text;
  tarvelo::SetTextRenderer(&text);
  const int code = tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
  tarvelo::SetTextRenderer(nullptr);
  return code;
}
