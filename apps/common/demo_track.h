#pragma once
#include <cstdint>
#include <vector>

namespace tarvelo {

// A piece of music made in code, so every front end has sound without shipping a file:
// kick on the beat, a bass line, hats and a melody, with quieter and louder sections so
// loudness, beats and spectrum all move.
inline constexpr int kDemoSampleRate = 44100;
inline constexpr int kDemoSeconds = 30;

// Interleaved stereo 16-bit samples, kDemoSampleRate x kDemoSeconds frames.
std::vector<std::int16_t> SynthesiseDemoTrack();

}  // namespace tarvelo
