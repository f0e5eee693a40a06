// The warp effects' costs that the catalogue benchmark (whose average includes the first
// frame) does not show apart: the first frame of a series (a whole map built at once, plus
// the table users' tables), the steady frames after it (one sampling pass and one band of
// the next map), SmartEffect over whole cycles of 441 frames and its morph frames alone. "x_copy"
// is the ratio to a plain copy of the picture area of the same size measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/audio_source.h"
#include "common/sound_data.h"
#include "effects/warp_map.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

double Seconds(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void SetRatio(benchmark::State& state, double secondsPerFrame, int w) {
  SetCopyRatio(state, secondsPerFrame * 1e9, w);
}

// Runs an effect alone on the demo track; the caller decides which frames it times.
struct Run {
  SimulatedClock clock{100000, 1000000 / kFps, 1};
  std::unique_ptr<OfflineRenderer> r;
  std::size_t i = 0;
  Run(int w, int h, int effect) {
    SetClock(&clock);
    r = std::make_unique<OfflineRenderer>(w, h, -1, effect);
  }
  ~Run() {
    r.reset();
    SetClock(nullptr);
  }
  void Frame() {
    const SoundFrame& s = Sound()[i++ % Sound().size()];
    r->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
  }
};

// Times one frame per iteration, after `prepare` has set up that frame, and reports the
// mean as a ratio to the baseline copy.
template <typename Prepare>
void TimeFrames(benchmark::State& state, Run& run, int w, Prepare prepare) {
  double total = 0;
  for (auto _ : state) {
    prepare();
    const auto a = Steady::now();
    run.Frame();
    const double s = Seconds(a, Steady::now());
    total += s;
    state.SetIterationTime(s);
  }
  if (state.iterations()) SetRatio(state, total / double(state.iterations()), w);
}

// Every iteration restarts the effect, so every timed frame builds a whole map.
void FirstFrame(benchmark::State& state, int effect) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Run run(w, h, effect);
  run.Frame();
  TimeFrames(state, run, w, [&] { RestartEffect(run.r->pipeline()); });
}

// Every frame after the first of a series: what a warp effect costs while it runs.
void SteadyFrame(benchmark::State& state, int effect) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Run run(w, h, effect);
  run.Frame();
  TimeFrames(state, run, w, [] {});
}

// SmartEffect averaged over whole cycles (first frame excluded), or over its morph frames.
void Smart(benchmark::State& state, bool morphOnly) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Run run(w, h, FindEffect("SmartEffect"));
  run.Frame();
  const RenderContext& ctx = run.r->pipeline().effect;
  TimeFrames(state, run, w, [&] {
    if (morphOnly)
      while (ctx.frameCount < kSmartMorphStart) run.Frame();
  });
}

void RegisterAll() {
  for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}})
    benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({size.first, size.second});
  for (int e = 0; e < kEffectCount; ++e) {
    if (!EffectBuilt(e) || kEffectCatalogue[e].id != 1000 || e == kRandomEffectIndex) continue;
    const std::string name = std::string("FirstFrame/") + EffectName(e);
    benchmark::RegisterBenchmark(name.c_str(), [e](benchmark::State& s) { FirstFrame(s, e); })
        ->Args({640, 480})
        ->Args({1024, 768})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (e == FindEffect("SmartEffect")) continue;  // its steady frames: the cycle below
    std::string steady = "Steady/";
    steady += EffectName(e);
    benchmark::RegisterBenchmark(steady.c_str(), [e](benchmark::State& s) { SteadyFrame(s, e); })
        ->Args({640, 480})
        ->Args({1024, 768})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& size : {std::pair{640, 480}, std::pair{1024, 768}}) {
    benchmark::RegisterBenchmark("SmartEffect/cycle", [](benchmark::State& s) { Smart(s, false); })
        ->Args({size.first, size.second})
        ->Iterations(2 * (kSmartLastCount + 1))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SmartEffect/morph", [](benchmark::State& s) { Smart(s, true); })
        ->Args({size.first, size.second})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
