#include "draw/random_batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "draw/primitives.h"
#include "pipeline/random.h"

namespace tarvelo {
namespace {

// The batched generator must give the shared generator's values in the same order, whatever
// the spread: narrow ones take the 32-bit path, wide and reversed ones the 64-bit path.
TEST(LocalRandom, GivesTheSharedGeneratorsDrawsAndAveragesInOrder) {
  struct Range {
    std::int32_t lo, hi;
  };
  const Range ranges[] = {{-8, 8},       {-128, 32},
                          {0, 0},        {-334, 334},
                          {-16, 16},     {100, 132},
                          {-6000, 7000}, {-100000, 100000},
                          {5, -5},       {-1000000000, 1000000000}};
  for (const std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    SeedRandom(seed);
    std::vector<std::int32_t> want;
    for (int round = 0; round < 50; ++round) {
      for (const Range& r : ranges) {
        want.push_back(RandomRangeAvg(r.lo, r.hi, 5));
        want.push_back(RandomRangeAvg(r.lo, r.hi, 3));
        want.push_back(RandomRangeAvg(r.lo, r.hi, 4));
        want.push_back(RandomDraw() % 9);
      }
    }
    const std::uint32_t end = Rng().state;
    SeedRandom(seed);
    std::vector<std::int32_t> got;
    {
      LocalRandom rng;
      for (int round = 0; round < 50; ++round) {
        for (const Range& r : ranges) {
          got.push_back(rng.RangeAvg<5>(r.lo, r.hi));
          got.push_back(rng.RangeAvg<3>(r.lo, r.hi));
          got.push_back(rng.RangeAvg<4>(r.lo, r.hi));
          got.push_back(rng.Draw() % 9);
        }
      }
      // Still in the local until it goes out of scope.
      EXPECT_EQ(Rng().state, seed);
    }
    EXPECT_EQ(got, want) << seed;
    EXPECT_EQ(Rng().state, end) << seed;
  }
}

}  // namespace
}  // namespace tarvelo
