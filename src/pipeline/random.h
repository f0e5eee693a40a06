#pragma once
#include <cstdint>

namespace tarvelo {

// The one pseudo-random stream of the whole system. Every random value anywhere is a draw
// from it, so the number and order of draws is part of each entry's behaviour.
struct RandomGenerator {
  std::uint32_t state = 0;
};

RandomGenerator& Rng();
void SeedRandom(std::uint32_t seed);
// Next draw: bits 16 to 30 of the new state, 0 to 32767.
inline int RandomDraw() {
  RandomGenerator& r = Rng();
  r.state = r.state * 214013u + 2531011u;
  return int((r.state >> 16) & 0x7FFFu);
}
// Reseed from the calendar time, as the start-up and the few reseeding entries do.
void ReseedFromCalendar();

}  // namespace tarvelo
