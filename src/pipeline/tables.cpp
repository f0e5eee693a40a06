/*
 * Fills the fixed-point tables that SinA and CosA read, so BuildTables must run before either is
 * used.
 */
#include "pipeline/tables.h"

#include <cmath>

#include "pipeline/portable_math.h"

namespace tarvelo {

TrigTables gTables;

void BuildTables() {
  for (int i = 0; i < kTableSize; ++i) {
    const double theta = 2.0 * i * 0.0003834951970214844;
    gTables.sine[i] = static_cast<std::int32_t>(math::Sin(theta) * 32768.0);
    gTables.cosine[i] = static_cast<std::int32_t>(math::Cos(theta) * 32768.0);
    // The cast truncates: entry 2 holds 1448.
    gTables.sqrt[i] = static_cast<std::int32_t>(std::sqrt(double(i)) * 1024.0);
  }
}

}  // namespace tarvelo
