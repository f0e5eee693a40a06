#pragma once
#include <cstdint>

namespace tarvelo {

// Loudness 0..255 from the first 128 signed samples of waveform channel 0.
int SoundLevel(const std::int8_t* samples);

// Beat detector state; lives as long as the library, not reset by a new run.
struct BeatDetector {
  float envelope = 0.0f;
  std::uint32_t lastBeatMs = 0;
};
BeatDetector& Beats();

// 1 when the level rises far enough above its decaying envelope, scaled by the time since
// the last beat (full weight after 1.2 s).
int BeatFlag(float threshold, float level);

}  // namespace tarvelo
