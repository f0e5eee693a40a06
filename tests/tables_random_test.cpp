/*
 * Checks the fixed-point lookup tables and the random stream against known values and independent
 * recalculation. Both live in shared global state, so the table tests call BuildTables before
 * reading and the random tests reseed before drawing, which keeps them independent of test order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

TEST(Tables, KnownEntries) {
  BuildTables();
  struct Case {
    const char* table;
    const std::int32_t* values;
    int index;
    std::int32_t expected;
  };
  // A full turn spans 8192 steps, so index 2048 is a quarter turn, and 32768 stands for 1.0.
  // Square roots are scaled by 1024: entry 2048 is 1024 * 45.2548, truncated to 46340.
  const Case cases[] = {
      {"sine", gTables.sine, 0, 0},           {"cosine", gTables.cosine, 0, 32768},
      {"sine", gTables.sine, 1, 25},          {"sine", gTables.sine, 2048, 32768},
      {"cosine", gTables.cosine, 2048, 0},    {"sine", gTables.sine, 4096, 0},
      {"cosine", gTables.cosine, 4096, -32768}, {"sine", gTables.sine, 6144, -32768},
      {"sqrt", gTables.sqrt, 0, 0},           {"sqrt", gTables.sqrt, 1, 1024},
      {"sqrt", gTables.sqrt, 2048, 46340},    {"sqrt", gTables.sqrt, 8191, 92676},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.values[c.index], c.expected) << c.table << "[" << c.index << "]";
}

TEST(Tables, ValuesTruncateTowardZero) {
  BuildTables();
  // Negative values truncate toward zero, so no entry exceeds the exact product in size.
  for (int i = 0; i < kTableSize; ++i) {
    const double exact = std::sin(2.0 * i * 0.0003834951970214844) * 32768.0;
    ASSERT_LE(std::abs(double(gTables.sine[i])), std::abs(exact)) << i;
    // The size check alone would accept a table of zeros; staying within one unit as well pins
    // each entry to the truncated product.
    ASSERT_LT(std::abs(exact - gTables.sine[i]), 1.0) << i;
  }
}

TEST(Tables, Angle16IndexWrapsOnLowSixteenBits) {
  BuildTables();
  EXPECT_EQ(TableIndex(16384), 2048);
  EXPECT_EQ(TableIndex(16384 + 65536), 2048);
  EXPECT_EQ(TableIndex(-49152), 2048);  // same low 16 bits as 16384
  EXPECT_EQ(TableIndex(7), 0);          // eight units per table step
  EXPECT_EQ(SinA(16384), 32768);
  // The low 16 bits of -32768 are 32768, giving index 4096, half a turn.
  EXPECT_EQ(CosA(-32768), -32768);
}

TEST(Random, LinearCongruentialStream) {
  SeedRandom(0);
  // state 0 -> 2531011 -> bits 16..30 = 38
  EXPECT_EQ(RandomDraw(), 38);
  EXPECT_EQ(Rng().state, 2531011u);
  SeedRandom(12345);
  std::uint32_t s = 12345;
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the expected stream relies on.
    s = s * 214013u + 2531011u;
    ASSERT_EQ(RandomDraw(), int((s >> 16) & 0x7FFF));
  }
}

TEST(Random, DrawsStayInFifteenBits) {
  SeedRandom(0xFFFFFFFFu);
  for (int i = 0; i < 100000; ++i) {
    const int v = RandomDraw();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

}  // namespace
}  // namespace tarvelo
