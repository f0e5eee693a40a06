// Frame by frame: for every built entry at 1024 x 768 on the demo track (each effect on its
// own, each animation over Black), the first frame after switching to it, the worst frame and
// the mean of a run, in milliseconds and as ratios to a copy of the picture measured in the
// same run; and the Random animation over the Random effect for a long run, with its
// 99th-percentile frame. A switch to an entry stalls the picture for as long as its first
// frame takes, so the first frame and the worst frame matter as much as the mean. Start/* is
// the first frame of a run started afresh on the entry, which also pays for memory touched
// for the first time. The same three figures in processor time of the rendering thread
// (cpu_*) stay readable on a loaded machine, where the wall-clock ones also count the time the
// thread waited for a processor.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/offline.h"

namespace tarvelo {
namespace {

using namespace tarvelo::bench;

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kEntryFrames = 300;
constexpr int kPairFrames = 10000;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Every built entry as the suite runs it: each effect on its own, each animation over Black.
struct Entry {
  std::string name;  // "Effect/<name>" or "Animation/<name>"
  int animation, effect;
};

std::vector<Entry> Entries() {
  std::vector<Entry> entries;
  for (int e = 0; e < kEffectCount; ++e)
    if (EffectBuilt(e)) entries.push_back({std::string("Effect/") + EffectName(e), -1, e});
  const int black = FindEffect("Black");
  for (int a = 0; a < kAnimationCount; ++a)
    if (AnimationBuilt(a))
      entries.push_back({std::string("Animation/") + AnimationName(a), a, black});
  return entries;
}

// One running renderer for the whole suite, as in the plug-in: every entry is switched to the
// way the menu switches it (a new index and a restart), so an entry's first frame is the
// stall a switch causes. The session first visits every entry for two frames, as a listener
// does in the first minutes, so the scratch buffers and the tables made once for the process
// exist already and the first frames measure what the entry itself does on a switch; the
// Start/* figures give the other case.
struct Session {
  SimulatedClock clock{100000, 1000000 / kFps, 1};
  std::unique_ptr<OfflineRenderer> r;
  std::size_t i = 0;
  Session() {
    SetClock(&clock);
    r = std::make_unique<OfflineRenderer>(kWidth, kHeight, -1, FindEffect("Black"));
    for (const Entry& e : Entries()) Visit(e.animation, e.effect);
    SetClock(nullptr);
  }
  void Switch(int animation, int effect) {
    Pipeline& p = r->pipeline();
    p.settings.Animation_Id = animation;
    p.settings.Effect_Id = effect;
    RestartBoth(p);
  }
  void Frame() {
    const SoundFrame& f = Sound()[i++ % Sound().size()];
    r->RenderFrame(&f.waveform[0][0], &f.spectrum[0][0]);
    clock.Advance();
  }
  void Visit(int animation, int effect) {
    Switch(animation, effect);
    Frame();
    Frame();
  }
};

// The scratch-buffer pool is the library's own, one for every renderer, so no other run may
// start while the session lives.
std::unique_ptr<Session> gSession;

Session& TheSession() {
  if (!gSession) gSession = std::make_unique<Session>();
  return *gSession;
}

void EndSession() {
  gSession.reset();
}

// Milliseconds of each frame after switching the running renderer to the entry, wall clock;
// with `cpu`, the same in thread time.
std::vector<double> FrameTimes(int animation, int effect, int frames,
                               std::vector<double>* cpu = nullptr) {
  Session& s = TheSession();
  SetClock(&s.clock);
  s.Switch(animation, effect);
  std::vector<double> ms(std::size_t(frames), 0.0);
  for (int i = 0; i < frames; ++i) {
    const double cpuStart = ThreadCpuMs();
    const auto start = Steady::now();
    s.Frame();
    ms[std::size_t(i)] = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    if (cpu) cpu->push_back(ThreadCpuMs() - cpuStart);
  }
  SetClock(nullptr);
  return ms;
}

// The first frame of a run started afresh for the entry: what starting the plug-in on it
// costs, with its memory touched for the first time. Tables made once for the process are
// already there from the session.
double StartFrameMs(int animation, int effect) {
  EndSession();
  SimulatedClock clock(100000, 1000000 / kFps, 1);
  SetClock(&clock);
  auto r = std::make_unique<OfflineRenderer>(kWidth, kHeight, animation, effect);
  const SoundFrame& f = Sound()[0];
  const auto start = Steady::now();
  r->RenderFrame(&f.waveform[0][0], &f.spectrum[0][0]);
  const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  r.reset();
  SetClock(nullptr);
  return ms;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / double(v.size());
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
  const double copyMs = gBaselineNs[1] / 1e6;
  const double mean = Mean(ms);
  state.counters["first_ms"] = ms.front();
  state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["mean_ms"] = mean;
  if (copyMs > 0) state.counters["mean_x_copy"] = mean / copyMs;
}

void EntryRun(benchmark::State& state, int animation, int effect) {
  for (auto _ : state) {
    std::vector<double> cpu;
    Report(state, FrameTimes(animation, effect, kEntryFrames, &cpu));
    state.counters["cpu_first_ms"] = cpu.front();
    state.counters["cpu_worst_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["cpu_mean_ms"] = Mean(cpu);
  }
}

void StartEntry(benchmark::State& state, int animation, int effect) {
  for (auto _ : state) state.counters["start_ms"] = StartFrameMs(animation, effect);
}

void PairRun(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<double> ms = FrameTimes(0, FindEffect("Random"), kPairFrames);
    Report(state, ms);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
  }
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Baseline/copy", CopyBaseline)->Args({kWidth, kHeight});
  const std::vector<Entry> entries = Entries();
  for (const Entry& e : entries)
    benchmark::RegisterBenchmark(e.name.c_str(),
                                 [e](benchmark::State& s) { EntryRun(s, e.animation, e.effect); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Pair/Random_over_Random", PairRun)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  // Last, since each of these starts a run of its own and so ends the session.
  for (const Entry& e : entries)
    benchmark::RegisterBenchmark(("Start/" + e.name.substr(e.name.find('/') + 1)).c_str(),
                                 [e](benchmark::State& s) { StartEntry(s, e.animation, e.effect); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
