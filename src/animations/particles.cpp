/*
 * Keeps the particles of a family in a doubly linked list whose records come from 512-record
 * blocks, and supplies the level, random, colour and pixel helpers used with it. Allocate hands
 * out a record that belongs to no list until the caller fills it in and passes it to Append.
 * Remove and Clear move records to the free store without freeing memory, and only Release deletes
 * the blocks, so every record pointer is dead after it.
 */
#include "animations/particles.h"

#include <cstring>
#include <new>

#include "draw/blit_add.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

ParticleAllocHook gAllocHook = nullptr;

}  // namespace

// Storage comes in blocks so that thousands of spawns a frame cost a pointer pop each.
struct ParticleList::Block {
  static constexpr int kRecords = 512;
  Block* next;
  ParticleRecord records[kRecords];
};

void SetParticleAllocHook(ParticleAllocHook hook) {
  gAllocHook = hook;
}

ParticleRecord* ParticleList::Allocate() {
  if (!free_) {
    // The hook is asked only when the free store is empty, so recycled records are handed out
    // without it.
    if (gAllocHook && !gAllocHook()) return nullptr;
    Block* b = new (std::nothrow) Block;
    if (!b) return nullptr;
    b->next = blocks_;
    blocks_ = b;
    for (int i = Block::kRecords - 1; i >= 0; --i) {
      b->records[i].next = free_;
      free_ = &b->records[i];
    }
  }
  ParticleRecord* r = free_;
  free_ = r->next;
  // Zeroing also wipes the stale links and leaves update null, which UpdateAll skips.
  std::memset(static_cast<void*>(r), 0, sizeof(ParticleRecord));
  return r;
}

void ParticleList::Append(ParticleRecord* record) {
  record->next = nullptr;
  record->prev = tail_;
  if (tail_) {
    tail_->next = record;
  } else {
    head_ = record;
  }
  tail_ = record;
  ++count_;
}

void ParticleList::Remove(ParticleRecord* record) {
  if (record->prev) {
    record->prev->next = record->next;
  } else {
    head_ = record->next;
  }
  if (record->next) {
    record->next->prev = record->prev;
  } else {
    tail_ = record->prev;
  }
  --count_;
  record->prev = nullptr;
  record->next = free_;
  free_ = record;
}

void ParticleList::Clear() {
  if (tail_) {
    // Splices the whole list onto the free store in one step, whatever its length.
    tail_->next = free_;
    free_ = head_;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

void ParticleList::Release() {
  head_ = tail_ = free_ = nullptr;
  count_ = 0;
  while (blocks_) {
    Block* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
}

void ParticleList::UpdateAll(RenderContext* ctx) {
  for (ParticleRecord* r = head_; r;) {
    // Remove redirects next into the free store, so reading it after the update would walk retired
    // records.
    ParticleRecord* next = r->next;
    if (r->update) r->update(ctx, r);
    r = next;
  }
}

void SmoothSoundLevel(RenderContext* ctx, double fall, double rise) {
  const double previous = ctx->smoothLevel;
  double level = ctx->soundLevel;
  level = level < previous ? fall * previous : rise * level;
  if (level < 0.0) level = 0.0;
  if (level > 255.0) level = 255.0;
  ctx->smoothLevel = float(level);
  ctx->soundLevel = float(level);
}

std::int32_t RandomRange(std::int32_t lo, std::int32_t hi) {
  return RandomDraw() % (hi - lo) + lo;
}

std::uint32_t HueWheelColour(std::int32_t index) {
  const std::int32_t c = gTables.cosine[index & (kTableSize - 1)];
  const std::int32_t s = gTables.sine[index & (kTableSize - 1)];
  const auto channel = [](std::int32_t v) {
    // A table value of 32768 gives 256, which the clamp lowers to 255; -32768 gives 0.
    const std::int32_t x = v / 256 + 128;
    return std::uint32_t(x > 255 ? 255 : x);
  };
  return (channel(c) << 16) | (channel(s) << 8) | channel(-c);
}

void AddSparkPlus(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                  std::uint32_t side, std::uint32_t middle) {
  std::uint32_t* p = buffer + std::ptrdiff_t(y) * pitch + x;
  p[-pitch] = AddSaturated(p[-pitch], side);
  p[-1] = AddSaturated(p[-1], side);
  p[0] = AddSaturated(p[-1], middle);
  p[1] = AddSaturated(p[0], side);
  p[pitch] = AddSaturated(p[pitch], side);
}

}  // namespace tarvelo::animations
