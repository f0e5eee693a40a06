#pragma once
#include <cstdint>

namespace tarvelo {

struct ClipRect {
  std::int32_t left, top, right, bottom;  // right and bottom exclusive
};

// One 32-bit work word; entries use each as an integer or a float.
union WorkWord {
  std::int32_t i;
  float f;
};

inline constexpr int kWorkWords = 343;
inline constexpr int kWorkBuffers = 3;

using BorrowBufferFn = std::uint32_t* (*)(std::int32_t* slot);
using KeepBufferFn = std::int32_t (*)(std::int32_t slot);
using ClearBufferFn = void (*)(std::uint32_t* origin);

// The record each stage (effect, animation) gets every frame. The frame pass owns the
// frame fields; the work fields belong to whichever entry runs in the stage.
struct RenderContext {
  std::uint32_t* source;       // origin of the previous frame
  std::uint32_t* destination;  // origin of the frame being made
  ClipRect clip;
  std::int32_t pitch;  // always 1040
  std::int32_t firstFrame;
  float periodPhase;
  std::int32_t periodLength;
  std::int32_t width, height;
  BorrowBufferFn borrowBuffer;
  KeepBufferFn keepBuffer;
  ClearBufferFn clearBuffer;
  // --- work fields ---
  std::uint32_t* workBuffer[kWorkBuffers];
  std::int32_t workSlot[kWorkBuffers];
  float soundLevel;  // frame field
  float smoothLevel;
  std::int32_t frameCount;
  std::int32_t beat;  // frame field
  WorkWord work[kWorkWords];
  // --- sound data from the host ---
  const std::int8_t* waveform;    // 2 x 576 signed samples, channel 0 first
  const std::uint8_t* spectrum;   // 2 x 576 bytes, channel 0 first
};

using EntryFn = void (*)(RenderContext* ctx);

}  // namespace tarvelo
