// The animations whose work grows with the music, at full loudness: level 255 every frame and
// every spectrum band at 255, where the spark suns, the scanner and the drops take the most
// random draws and the lights and discs are at their largest. Each entry is called on its own
// (no frame pass) at 1024 x 768, next to the picture copy measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "animations/animations.h"
#include "bench_support.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

void Loud(benchmark::State& state, EntryFn entry) {
  const int w = int(state.range(0)), h = int(state.range(1));
  BuildTables();
  SeedRandom(1);
  FrameBuffer frame;
  std::vector<std::uint8_t> spectrum(2 * 576, 255);
  std::vector<std::int8_t> waveform(2 * 576);
  for (std::size_t i = 0; i < waveform.size(); ++i) waveform[i] = std::int8_t(i * 53 % 256 - 128);
  RenderContext ctx{};
  ctx.destination = ctx.source = frame.origin();
  ctx.clip = ClipRect{0, 0, w, h};
  ctx.pitch = kPitch;
  ctx.width = w;
  ctx.height = h;
  ctx.soundLevel = 255.0f;
  ctx.spectrum = spectrum.data();
  ctx.waveform = waveform.data();
  ctx.firstFrame = 1;
  entry(&ctx);
  ctx.firstFrame = 0;
  const auto start = Steady::now();
  for (auto _ : state) {
    entry(&ctx);
    benchmark::DoNotOptimize(frame.raw());
  }
  SetCopyRatio(state, NsPerIteration(start, state), w);
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({1024, 768});
  namespace a = tarvelo::animations;
  const std::pair<const char*, EntryFn> entries[] = {
      {"Line1", &a::Line1},
      {"Line2", &a::Line2},
      {"Line3", &a::Line3},
      {"WaveDot", &a::WaveDot},
      {"WaveDot2", &a::WaveDot2},
      {"WaveSurface", &a::WaveSurface},
      {"WaveLine", &a::WaveLine},
      {"WaveRainbow", &a::WaveRainbow},
      {"WaveRainbowAdd", &a::WaveRainbowAdd},
      {"Sun1", &a::Sun1},
      {"Sun2", &a::Sun2},
      {"Sun3", &a::Sun3},
      {"rgbSun1", &a::rgbSun1},
      {"rgbSun2", &a::rgbSun2},
      {"rgbLights1", &a::rgbLights1},
      {"rgbLights2", &a::rgbLights2},
      {"Scanner", &a::Scanner},
      {"Gold_Particle_Drop", &a::Gold_Particle_Drop},
      {"Taeguk", &a::Taeguk},
      {"Plasma", &a::Plasma},
      {"Plasma2", &a::Plasma2},
      {"Plasma3", &a::Plasma3},
  };
  for (const auto& [name, entry] : entries) {
    const std::string label = std::string("Loud/") + name;
    benchmark::RegisterBenchmark(label.c_str(), [entry](benchmark::State& s) {
      Loud(s, entry);
    })->Args({1024, 768});
  }
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
