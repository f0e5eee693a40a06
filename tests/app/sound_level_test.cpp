// The sensitivity of the live window: a gain in decibels and an automatic level, applied to
// the 16-bit samples before the visuals' bytes are taken from them.
#include "common/sound_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvelo {
namespace {

// A stereo sine of the given peak, `seconds` long at 44.1 kHz.
AudioClip Tone(int peak, double seconds = 2.0) {
  AudioClip c;
  c.sampleRate = 44100;
  c.channels = 2;
  const std::size_t frames = std::size_t(seconds * 44100);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto s = std::int16_t(std::lround(peak * std::sin(double(i) * 0.05)));
    c.samples.push_back(s);
    c.samples.push_back(s);
  }
  return c;
}

int WavePeak(const SoundFrame& f) {
  int peak = 0;
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < kSoundBlock; ++i) peak = std::max(peak, std::abs(int(f.waveform[ch][i])));
  return peak;
}

TEST(SoundLevel, UnityGivesExactlyThePlainSoundFrame) {
  const AudioClip clip = Tone(9000);
  SpectrumAnalyser a, b;
  SoundFrame plain{}, levelled{};
  SoundLevel level;
  for (std::size_t start : {std::size_t(0), std::size_t(44100), clip.frames() - 100}) {
    MakeSoundFrame(clip, start, a, &plain);
    MakeLevelledSoundFrame(clip, start, &level, b, &levelled);
    EXPECT_EQ(std::memcmp(&plain, &levelled, sizeof plain), 0) << start;
    MakeLevelledSoundFrame(clip, start, nullptr, b, &levelled);
    EXPECT_EQ(std::memcmp(&plain, &levelled, sizeof plain), 0) << start;
  }
}

TEST(SoundLevel, GainScalesTheSamplesAndSaturates) {
  struct Case {
    int tonePeak, gainDb, minWave, maxWave;
  };
  const Case cases[] = {
      {200, 0, 0, 1},        // a quiet recording: next to nothing in the top byte
      {200, 24, 12, 13},     // +24 dB: about 15.85 times, detail kept from the 16 bits
      {8000, 6, 62, 63},     // +6 dB: about twice
      {16000, -12, 15, 16},  // -12 dB: about a quarter
      {30000, 24, 127, 128}  // clipped at full scale, never wrapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tonePeak) + " at " + std::to_string(c.gainDb) + " dB");
    const AudioClip clip = Tone(c.tonePeak);
    SoundLevel level;
    level.SetGainDb(c.gainDb);
    SpectrumAnalyser a;
    SoundFrame f{};
    MakeLevelledSoundFrame(clip, 1000, &level, a, &f);
    EXPECT_GE(WavePeak(f), c.minWave);
    EXPECT_LE(WavePeak(f), c.maxWave);
  }
  SoundLevel level;
  level.SetGainDb(100);
  EXPECT_EQ(level.gainDb(), SoundLevel::kMaxGainDb);
  level.Step(-1);
  EXPECT_EQ(level.gainDb(), SoundLevel::kMaxGainDb - SoundLevel::kGainStepDb);
  level.SetGainDb(-100);
  level.Step(-1);
  EXPECT_EQ(level.gainDb(), SoundLevel::kMinGainDb);
}

// Quiet and loud recordings alike end up with a waveform that moves well, within a second
// of frames; silence stays silence.
TEST(SoundLevel, AutomaticLevelBringsQuietAndLoudIntoRange) {
  for (int peak : {300, 3000, 32000}) {
    SCOPED_TRACE(peak);
    const AudioClip clip = Tone(peak);
    SoundLevel level;
    level.SetGainDb(-24);  // ignored while the level is automatic
    level.SetAutomatic(true);
    SpectrumAnalyser a;
    SoundFrame f{};
    for (int frame = 0; frame < 50; ++frame)
      MakeLevelledSoundFrame(clip, std::size_t(frame) * 882, &level, a, &f);
    EXPECT_GE(WavePeak(f), 48);
    EXPECT_LE(WavePeak(f), 80);
  }
  SoundLevel level;
  level.SetAutomatic(true);
  const AudioClip silence = Tone(0);
  SpectrumAnalyser a;
  SoundFrame f{};
  MakeLevelledSoundFrame(silence, 0, &level, a, &f);
  EXPECT_EQ(WavePeak(f), 0);
}

}  // namespace
}  // namespace tarvelo
