#include "common/sound_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarvelo {
namespace {

// The automatic level aims the recent peak at half of full scale, where the waveform moves
// well and the spectrum's bytes are far from both silence and their cap, within limits
// that keep a silent stretch from being lifted into noise.
constexpr double kAutoTarget = 16384.0;
constexpr double kAutoMinFactor = 0.25;
constexpr double kAutoMaxFactor = 64.0;
// Per block (one frame): the followed peak falls by about 1 % a frame (some 2 s to halve
// at 50 frames a second) and rises at once, so a loud onset is not overdriven.
constexpr double kAutoRelease = 0.99;

}  // namespace

void SoundLevel::SetGainDb(int db) {
  gainDb_ = std::clamp(db, kMinGainDb, kMaxGainDb);
}

void SoundLevel::SetAutomatic(bool on) {
  automatic_ = on;
  envelope_ = 0.0;
}

double SoundLevel::Factor(int peak) {
  const double gain = std::pow(10.0, gainDb_ / 20.0);
  if (!automatic_) return gain;
  envelope_ = std::max(double(peak), envelope_ * kAutoRelease);
  if (envelope_ <= 0.0) return kAutoMaxFactor;
  return std::clamp(kAutoTarget / envelope_, kAutoMinFactor, kAutoMaxFactor);
}

void MakeLevelledSoundFrame(const AudioClip& clip, std::size_t startFrame, SoundLevel* level,
                            SpectrumAnalyser& analyser, SoundFrame* out) {
  if (!level || level->unity()) {
    MakeSoundFrame(clip, startFrame, analyser, out);
    return;
  }
  // The block's first two channels (a mono clip's one), as MakeSoundFrame takes them.
  const int channels = std::min(clip.channels, 2);
  AudioClip block;
  block.sampleRate = clip.sampleRate;
  block.channels = std::max(channels, 1);
  block.samples.assign(std::size_t(kSoundBlock) * std::size_t(block.channels), 0);
  const std::size_t frames = clip.frames();
  int peak = 0;
  for (int i = 0; i < kSoundBlock; ++i) {
    const std::size_t f = startFrame + std::size_t(i);
    if (f >= frames) break;
    for (int ch = 0; ch < block.channels; ++ch) {
      const int s = clip.samples[f * std::size_t(clip.channels) + std::size_t(ch)];
      block.samples[std::size_t(i) * std::size_t(block.channels) + std::size_t(ch)] =
          std::int16_t(s);
      peak = std::max(peak, std::abs(s));
    }
  }
  const double factor = level->Factor(peak);
  for (std::int16_t& s : block.samples)
    s = std::int16_t(std::clamp(std::lround(s * factor), -32768L, 32767L));
  MakeSoundFrame(block, 0, analyser, out);
}

}  // namespace tarvelo
