#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelo {

inline constexpr int kSoundBlock = 576;

// The sound arrays a visualisation plug-in receives each frame: two channels of 576
// signed waveform bytes and two channels of 576 spectrum bytes.
struct SoundFrame {
  std::int8_t waveform[2][kSoundBlock];
  std::uint8_t spectrum[2][kSoundBlock];
};

// Turns 576 waveform bytes into the 576 spectrum bytes: DC filter, Hann window, a 512-point
// real FFT, magnitudes / 16 capped at 255, each bin as (mean with the previous bin, itself),
// then 64 bytes that halve the last value step by step.
class SpectrumAnalyser {
 public:
  SpectrumAnalyser();
  ~SpectrumAnalyser();
  SpectrumAnalyser(const SpectrumAnalyser&) = delete;
  SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;
  void Analyse(const std::int8_t* waveform, std::uint8_t* spectrum);

 private:
  struct Impl;
  Impl* impl_;
};

// Interleaved 16-bit PCM with its shape.
struct AudioClip {
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
  std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
  double seconds() const { return sampleRate ? double(frames()) / sampleRate : 0.0; }
};

// Fills the sound arrays from the 576-frame block starting at startFrame (past the end:
// silence). Each sample's top byte is the waveform value; a mono clip fills both channels.
void MakeSoundFrame(const AudioClip& clip, std::size_t startFrame, SpectrumAnalyser& analyser,
                    SoundFrame* out);

// The block a host shows at a playing position (milliseconds) plus the plug-in's latency.
std::size_t BlockStartAt(const AudioClip& clip, std::uint64_t positionMs, int latencyMs = 0);

// The sound arrays of `count` frames at `fps`, frame i taken at startMs + i * 1000 / fps:
// what the sweep and the benchmarks feed every entry.
std::vector<SoundFrame> SoundFramesAt(const AudioClip& clip, std::uint64_t startMs, int fps,
                                      int count);

}  // namespace tarvelo
