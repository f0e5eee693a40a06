#pragma once
#include <cstdint>

namespace tarvelo {

// Everything that reads time (pacing, beats, Random switching, the frame-rate line,
// reseeding) goes through the current clock, so tests and offline renders can run on a
// simulated one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t NowMs() = 0;            // millisecond clock, wraps freely
  virtual std::uint32_t CalendarSeconds() = 0;  // calendar time used for seeding
};

// Real time: a monotonic millisecond counter and the wall clock.
class SystemClock final : public Clock {
 public:
  std::uint32_t NowMs() override;
  std::uint32_t CalendarSeconds() override;
};

// Deterministic time: starts at startMs and moves only when Advance() is called, by one
// frame period (kept in microseconds so 30 fps stays exact over long runs). The calendar
// time is the seed plus the whole seconds elapsed, so reseeding entries stay repeatable.
class SimulatedClock final : public Clock {
 public:
  SimulatedClock(std::uint32_t startMs, std::uint64_t framePeriodUs, std::uint32_t seed)
      : startMs_(startMs), periodUs_(framePeriodUs), seed_(seed) {}
  std::uint32_t NowMs() override { return startMs_ + std::uint32_t(elapsedUs_ / 1000); }
  std::uint32_t CalendarSeconds() override { return seed_ + std::uint32_t(elapsedUs_ / 1000000); }
  void Advance() { elapsedUs_ += periodUs_; }
  void AdvanceMs(std::uint32_t ms) { elapsedUs_ += std::uint64_t(ms) * 1000; }
  void Set(std::uint32_t nowMs) { elapsedUs_ = std::uint64_t(nowMs - startMs_) * 1000; }

 private:
  std::uint32_t startMs_;
  std::uint64_t periodUs_;
  std::uint32_t seed_;
  std::uint64_t elapsedUs_ = 0;
};

// The clock in use; a SystemClock unless someone installs another. Not owned.
Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr restores the system clock
inline std::uint32_t ClockNow() { return CurrentClock().NowMs(); }

}  // namespace tarvelo
