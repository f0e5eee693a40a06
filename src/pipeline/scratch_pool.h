#pragma once
#include <cstdint>

#include "pipeline/frame_buffer.h"

namespace tarvelo {

inline constexpr int kPoolSlots = 66;

// Full-size scratch buffers shared by both stages. A slot stays reserved only while its
// owner keeps it every frame; at the end of a frame the keep marks become the in-use marks.
struct ScratchBufferPool {
  std::uint32_t* raw[kPoolSlots] = {};  // slots 0 and 1 point at static storage
  bool inUse[kPoolSlots] = {};
  bool keep[kPoolSlots] = {};
};

ScratchBufferPool& Pool();

void PoolReset();
void PoolBeginFrame();
std::uint32_t* PoolBorrow(std::int32_t* slot);
std::int32_t PoolKeep(std::int32_t slot);
void PoolClear(std::uint32_t* origin);
void PoolEndFrame();
void PoolFree();

// Test seam: a borrow that would create a new buffer fails when this returns false.
using PoolAllocHook = bool (*)(int slot);
void SetPoolAllocHook(PoolAllocHook hook);

}  // namespace tarvelo
