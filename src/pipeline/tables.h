#pragma once
#include <cstdint>

namespace tarvelo {

inline constexpr int kTableSize = 8192;

// Sine and cosine scaled by 32768 and square root scaled by 1024, one full turn over the
// 8192 entries. Read-only after BuildTables.
struct TrigTables {
  std::int32_t sine[kTableSize];
  std::int32_t cosine[kTableSize];
  std::int32_t sqrt[kTableSize];
};

extern TrigTables gTables;

void BuildTables();

// Angle16: 65536 units per turn; only the low 16 bits count, eight units per table step.
inline int TableIndex(std::int32_t angle16) { return int((std::uint32_t(angle16) & 0xFFFFu) >> 3); }
inline std::int32_t SinA(std::int32_t angle16) { return gTables.sine[TableIndex(angle16)]; }
inline std::int32_t CosA(std::int32_t angle16) { return gTables.cosine[TableIndex(angle16)]; }

}  // namespace tarvelo
