#include "pipeline/scratch_pool.h"

#include <cstring>
#include <new>

namespace tarvelo {
namespace {

// Slots 0 and 1 live for the whole life of the library, so they need no allocation.
alignas(64) std::uint32_t gStaticSlots[2][kRawPixels];
ScratchBufferPool gPool;
PoolAllocHook gAllocHook = nullptr;

}  // namespace

ScratchBufferPool& Pool() { return gPool; }

void SetPoolAllocHook(PoolAllocHook hook) { gAllocHook = hook; }

void PoolReset() {
  gPool.raw[0] = gStaticSlots[0];
  gPool.raw[1] = gStaticSlots[1];
  // A previous run's buffers were released by PoolFree; anything still here is kept for
  // reuse, which is harmless since callers never rely on a new buffer's contents.
  for (int i = 0; i < kPoolSlots; ++i) {
    gPool.inUse[i] = false;
    gPool.keep[i] = false;
  }
}

void PoolBeginFrame() {
  for (bool& k : gPool.keep) k = false;
}

std::uint32_t* PoolBorrow(std::int32_t* slot) {
  for (int i = 0; i < kPoolSlots; ++i) {
    if (gPool.inUse[i]) continue;
    if (!gPool.raw[i]) {
      if (i < 2) {
        gPool.raw[i] = gStaticSlots[i];
      } else {
        if (gAllocHook && !gAllocHook(i)) return nullptr;
        gPool.raw[i] = new (std::nothrow) std::uint32_t[kRawPixels];
        // Never hand out an unusable pointer: the slot stays free and unmarked.
        if (!gPool.raw[i]) return nullptr;
      }
    }
    gPool.inUse[i] = true;
    *slot = i;
    return gPool.raw[i] + kOriginOffset;
  }
  return nullptr;
}

std::int32_t PoolKeep(std::int32_t slot) {
  if (slot >= 0 && slot < kPoolSlots) gPool.keep[slot] = true;
  return slot;
}

void PoolClear(std::uint32_t* origin) {
  if (origin) std::memset(origin - kOriginOffset, 0, kRawBytes);
}

void PoolEndFrame() {
  for (int i = 0; i < kPoolSlots; ++i) gPool.inUse[i] = gPool.keep[i];
}

void PoolFree() {
  for (int i = 2; i < kPoolSlots; ++i) {
    delete[] gPool.raw[i];
    gPool.raw[i] = nullptr;
  }
  for (int i = 0; i < kPoolSlots; ++i) gPool.inUse[i] = gPool.keep[i] = false;
}

}  // namespace tarvelo
