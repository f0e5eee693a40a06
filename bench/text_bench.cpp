// First frames and loud frames of the type-drawing entries (Matrix renders 1200 glyphs when
// it is selected, the text animations one word) and of the largest ring drawer, next to the
// plain picture copy of the same run. Type comes from the FreeType renderer, as in the app.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "animations/animations.h"
#include "bench_support.h"
#include "common/text_freetype.h"
#include "draw/text_renderer.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/frame_pass.h"
#include "pipeline/offline.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

// Every iteration is a selection of the entry: the frame pass runs with firstFrame raised.
void FirstFrame(benchmark::State& state, int animation) {
  const int w = int(state.range(0)), h = int(state.range(1));
  SimulatedClock clock(100000, 1000000 / kFps, 1);
  SetClock(&clock);
  FreeTypeTextRenderer text;
  SetTextRenderer(&text);
  auto r = std::make_unique<OfflineRenderer>(w, h, animation, FindEffect("Black"));
  const auto& sound = Sound();
  std::size_t i = 0;
  // One untimed selection opens the face, as the first use in a session does.
  r->RenderFrame(&sound[0].waveform[0][0], &sound[0].spectrum[0][0]);
  const auto start = Steady::now();
  for (auto _ : state) {
    RestartAnimation(r->pipeline());
    const SoundFrame& s = sound[i++ % sound.size()];
    r->RenderFrame(&s.waveform[0][0], &s.spectrum[0][0]);
    clock.Advance();
  }
  const double ns = NsPerIteration(start, state);
  SetCopyRatio(state, ns, w);
  state.counters["ms"] = ns / 1e6;
  r.reset();
  SetTextRenderer(nullptr);
  SetClock(nullptr);
}

// The entry on its own at full level, without beats, over a black picture.
void Loud(benchmark::State& state, EntryFn entry) {
  const int w = int(state.range(0)), h = int(state.range(1));
  FreeTypeTextRenderer text;
  SetTextRenderer(&text);
  BuildTables();
  PoolReset();
  SeedRandom(1);
  FrameBuffer frame;
  frame.Clear();
  static std::uint8_t spectrum[2 * 576];
  static std::int8_t waveform[2 * 576];
  for (int k = 0; k < 2 * 576; ++k) spectrum[k] = std::uint8_t(200 + k % 56);
  RenderContext ctx{};
  ctx.source = ctx.destination = frame.origin();
  ctx.clip = ClipRect{0, 0, w, h};
  ctx.pitch = kPitch;
  ctx.width = w;
  ctx.height = h;
  ctx.borrowBuffer = &PoolBorrow;
  ctx.keepBuffer = &PoolKeep;
  ctx.clearBuffer = &PoolClear;
  ctx.soundLevel = 255.0f;
  ctx.spectrum = spectrum;
  ctx.waveform = waveform;
  ctx.firstFrame = 1;
  PoolBeginFrame();
  entry(&ctx);
  PoolEndFrame();
  ctx.firstFrame = 0;
  const auto start = Steady::now();
  for (auto _ : state) {
    PoolBeginFrame();
    entry(&ctx);
    PoolEndFrame();
    benchmark::ClobberMemory();
  }
  SetCopyRatio(state, NsPerIteration(start, state), w);
  PoolFree();
  SetTextRenderer(nullptr);
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({640, 480})->Args({1024, 768});
  for (const char* name : {"Matrix", "Text_Key", "Text_Add", "Text_Max"}) {
    const int a = FindAnimation(name);
    benchmark::RegisterBenchmark((std::string("FirstFrame/") + name).c_str(),
                                 [a](benchmark::State& s) { FirstFrame(s, a); })
        ->Args({640, 480})
        ->Args({1024, 768})
        ->Unit(benchmark::kMillisecond);
  }
  const std::pair<const char*, EntryFn> loud[] = {{"Text_Key", &animations::Text_Key},
                                                  {"Text_Add", &animations::Text_Add},
                                                  {"Text_Max", &animations::Text_Max},
                                                  {"Zephi", &animations::Zephi}};
  for (const auto& [name, fn] : loud) {
    EntryFn entry = fn;
    benchmark::RegisterBenchmark((std::string("Loud/") + name).c_str(),
                                 [entry](benchmark::State& s) { Loud(s, entry); })
        ->Args({640, 480})
        ->Args({1024, 768});
  }
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
