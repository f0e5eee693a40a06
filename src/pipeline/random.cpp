/*
 * Keeps the one generator state that RandomDraw advances; reseeding restarts the sequence for
 * every caller.
 */
#include "pipeline/random.h"

#include "pipeline/clock.h"

namespace tarvelo {
namespace {
RandomGenerator gRng;
}

RandomGenerator& Rng() { return gRng; }

void SeedRandom(std::uint32_t seed) { gRng.state = seed; }

void ReseedFromCalendar() { SeedRandom(CurrentClock().CalendarSeconds()); }

}  // namespace tarvelo
