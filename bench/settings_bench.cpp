// The settings file's reader and writer: time and heap at its peak for a real file and for
// the largest file the front ends read, made of nothing but line breaks (a line per byte).
// The plug-in reads and writes the file at every start and end of a run inside a 32-bit
// process, so the peak has to stay far below what such a process can spare.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_support.h"
#include "ui/portable/ini_file.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gLive{0}, gPeak{0};

void* CountedAllocation(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (gCounting.load(std::memory_order_relaxed)) {
    const std::int64_t live = gLive += std::int64_t(malloc_usable_size(p));
    std::int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

void CountedRelease(void* p) {
  if (!p) return;
  if (gCounting.load(std::memory_order_relaxed)) gLive -= std::int64_t(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
  return CountedAllocation(size);
}
void operator delete(void* p) noexcept {
  CountedRelease(p);
}
void operator delete[](void* p) noexcept {
  CountedRelease(p);
}
void operator delete(void* p, std::size_t) noexcept {
  CountedRelease(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedRelease(p);
}

namespace tarvelo {
namespace {

constexpr const char* kSection = "Tarvelo Visualizer";

// One start and end of a run: the file read, the settings written back into it.
void ReadAndSave(benchmark::State& state, const std::string& bytes) {
  std::int64_t peak = 0;
  for (auto _ : state) {
    gLive = 0;
    gPeak = 0;
    gCounting = true;
    Settings s;
    ReadSettings(IniDocument::FromFileBytes(bytes), kSection, s);
    s.Frame_Rate = 25;
    std::string after = UpdateSettingsFile(bytes, kSection, s);
    benchmark::DoNotOptimize(after.data());
    gCounting = false;
    peak = std::max<std::int64_t>(peak, gPeak.load());
  }
  using benchmark::Counter;
  state.counters["file_bytes"] =
      Counter(double(bytes.size()), Counter::kDefaults, Counter::kIs1024);
  state.counters["peak_heap_bytes"] = Counter(double(peak), Counter::kDefaults, Counter::kIs1024);
}

void RealFile(benchmark::State& state) {
  std::string bytes = "[Tarvelo Visualizer]\r\n";
  for (const char* line :
       {"Screen_x=50", "Screen_y=50", "Window_Screen_width=640", "Window_Screen_height=480",
        "Full_Screen_width=640", "Full_Screen_height=480", "Frame_Rate=0", "Show_Res=1",
        "Show_Fps=1", "Show_Animation=1", "Show_Effect=1", "Show_Help=1", "Animation_Id=0",
        "Effect_Id=0"})
    bytes += std::string(line) + "\r\n";
  ReadAndSave(state, bytes);
}

void LargestFileOfLineBreaks(benchmark::State& state) {
  ReadAndSave(state, std::string(kMaxSettingsFileBytes - 1, '\n'));
}

void RegisterAll() {
  benchmark::RegisterBenchmark("Settings/real_file", RealFile);
  benchmark::RegisterBenchmark("Settings/largest_file_of_line_breaks", LargestFileOfLineBreaks)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

}  // namespace
}  // namespace tarvelo

int main(int argc, char** argv) {
  return tarvelo::bench::RunSuite(argc, argv, &tarvelo::RegisterAll);
}
