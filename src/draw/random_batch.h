#pragma once
#include <cstdint>
#include <utility>

#include "pipeline/random.h"

// The shared generator for loops that take hundreds of thousands of draws a frame (sparks,
// drops). It keeps the state in a local, since pixel stores could alias the shared state and
// force a reload per draw, and writes it back when it goes out of scope. The values and their
// order are exactly those of RandomDraw and RandomRangeAvg; nothing else may draw while one
// of these is alive.
namespace tarvelo {

class LocalRandom {
 public:
  LocalRandom() : state_(Rng().state) {}
  ~LocalRandom() { Rng().state = state_; }
  LocalRandom(const LocalRandom&) = delete;
  LocalRandom& operator=(const LocalRandom&) = delete;

  std::int32_t Draw() {
    state_ = state_ * kMul + kAdd;
    return std::int32_t((state_ >> 16) & 0x7FFFu);
  }

  // RandomRangeAvg(lo, hi, n): lo + trunc(sum of n draws * (hi - lo) / (n * 32767)).
  template <int n>
  std::int32_t RangeAvg(std::int32_t lo, std::int32_t hi) {
    const std::int32_t sum = SumOf<n>();
    const std::int64_t range = std::int64_t(hi) - lo;
    // The product fits 32 bits for every spread these loops use; wider ones take 64.
    if (range >= 0 && range <= kWideFrom<n>)
      return lo + sum * std::int32_t(range) / (n * 32767);
    return lo + std::int32_t(std::int64_t(sum) * range / (std::int64_t(n) * 32767));
  }

 private:
  static constexpr std::uint32_t kMul = 214013u, kAdd = 2531011u;
  template <int n>
  static constexpr std::int32_t kWideFrom = 0x7FFFFFFF / (n * 32767);

  // The k-th state after s is A(k) s + C(k): the n states of a batch come from the first one
  // with independent multiplies instead of a chain of n.
  struct Step {
    std::uint32_t mul, add;
  };
  static constexpr Step StepOf(int k) {
    Step s{1u, 0u};
    for (int i = 0; i < k; ++i) s = Step{s.mul * kMul, s.add * kMul + kAdd};
    return s;
  }
  template <int n>
  std::int32_t SumOf() {
    std::int32_t sum = 0;
    const std::uint32_t s = state_;
    [&]<int... k>(std::integer_sequence<int, k...>) {
      ((sum += std::int32_t(((StepOf(k + 1).mul * s + StepOf(k + 1).add) >> 16) & 0x7FFFu)), ...);
    }
    (std::make_integer_sequence<int, n>{});
    state_ = StepOf(n).mul * s + StepOf(n).add;
    return sum;
  }

  std::uint32_t state_;
};

}  // namespace tarvelo
