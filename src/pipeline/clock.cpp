/*
 * Serves time through one replaceable pointer that starts at the system clock and never becomes
 * null.
 */
#include "pipeline/clock.h"

#include <chrono>
#include <ctime>

namespace tarvelo {
namespace {
SystemClock gSystemClock;
Clock* gClock = &gSystemClock;
}  // namespace

std::uint32_t SystemClock::NowMs() {
  using namespace std::chrono;
  // Keeps the low 32 bits; unsigned differences survive the wrap.
  return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t SystemClock::CalendarSeconds() { return std::uint32_t(std::time(nullptr)); }

Clock& CurrentClock() { return *gClock; }

void SetClock(Clock* clock) { gClock = clock ? clock : &gSystemClock; }

}  // namespace tarvelo
