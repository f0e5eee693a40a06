// The sound arrays the native hosts make from PCM, as the media player would hand them over.
#include "common/sound_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvelo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Magnitude byte of spectrum bin k (the second byte of each pair).
int Magnitude(const std::uint8_t* spectrum, int bin) {
  return spectrum[bin * 2 + 1];
}

// A 16-bit clip of `frames` frames per channel, each channel made by its own function.
template <typename F>
AudioClip MakeClip(int channels, int sampleRate, int frames, F sample) {
  AudioClip clip;
  clip.sampleRate = sampleRate;
  clip.channels = channels;
  clip.samples.resize(std::size_t(frames) * std::size_t(channels));
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
      clip.samples[std::size_t(i) * std::size_t(channels) + std::size_t(ch)] =
          std::int16_t(sample(ch, i));
  return clip;
}

// A sine that completes exactly `bin` cycles in 512 samples lands in that bin: the peak is
// there, its neighbours only carry the window's leakage, and bins further off stay near zero.
TEST(SpectrumAnalyser, SineLandsInItsBin) {
  for (int bin : {5, 40, 200}) {
    SCOPED_TRACE(bin);
    std::int8_t wave[kSoundBlock];
    for (int i = 0; i < kSoundBlock; ++i)
      wave[i] = std::int8_t(std::lround(20.0 * std::sin(2.0 * kPi * bin * i / 512.0)));
    std::uint8_t spectrum[kSoundBlock];
    SpectrumAnalyser analyser;
    analyser.Analyse(wave, spectrum);
    int peak = 0;
    for (int k = 1; k < 256; ++k)
      if (Magnitude(spectrum, k) > Magnitude(spectrum, peak)) peak = k;
    EXPECT_EQ(peak, bin);
    // Amplitude 20 through a Hann window over 512 samples: 20 * 512 / 4 / 16 = 160.
    EXPECT_NEAR(Magnitude(spectrum, bin), 160, 12);
    // The lowest bins are left out: the DC filter starts afresh on each block, and its
    // settling adds a little energy there.
    for (int k = 3; k < 256; ++k) {
      if (std::abs(k - bin) > 2) {
        EXPECT_LE(Magnitude(spectrum, k), 3) << "bin " << k;
      }
    }
  }
}

// Each bin writes the rounded mean of itself and the previous bin, then itself.
TEST(SpectrumAnalyser, PairsHoldMeanWithPreviousThenMagnitude) {
  std::int8_t wave[kSoundBlock];
  std::uint32_t state = 12345;
  for (std::int8_t& s : wave) {
    state = state * 214013u + 2531011u;
    s = std::int8_t((state >> 16) & 0xFF);
  }
  std::uint8_t spectrum[kSoundBlock];
  SpectrumAnalyser analyser;
  analyser.Analyse(wave, spectrum);
  int differing = 0;
  for (int k = 1; k < 256; ++k) {
    const int m = Magnitude(spectrum, k), previous = Magnitude(spectrum, k - 1);
    EXPECT_EQ(spectrum[k * 2], (m + previous + 1) / 2) << "bin " << k;
    differing += m != previous;
  }
  EXPECT_GT(differing, 100);  // noise: the means are not trivially equal to the magnitudes
}

// The 64 bytes after the 256 pairs repeat the last value, halved at each step.
TEST(SpectrumAnalyser, TailHalvesTheLastValue) {
  std::int8_t wave[kSoundBlock];
  for (int i = 0; i < kSoundBlock; ++i)
    wave[i] = std::int8_t(std::lround(20.0 * std::cos(2.0 * kPi * 255 * i / 512.0)));
  std::uint8_t spectrum[kSoundBlock];
  SpectrumAnalyser analyser;
  analyser.Analyse(wave, spectrum);
  ASSERT_GT(spectrum[511], 100);  // a loud top bin, so the halving has steps to show
  int expected = spectrum[511];
  for (int i = 512; i < kSoundBlock; ++i) {
    expected /= 2;
    EXPECT_EQ(spectrum[i], expected) << "byte " << i;
  }
}

// Silence gives all-zero arrays, also right after a loud block (nothing carries over) and for
// blocks that start or reach past the end of the clip.
TEST(MakeSoundFrame, SilenceGivesZeros) {
  const int frames = 4 * kSoundBlock;
  const AudioClip clip = MakeClip(2, 44100, frames, [](int, int i) {
    return i < kSoundBlock ? int(12000 * std::sin(i * 0.3)) : 0;
  });
  SpectrumAnalyser analyser;
  SoundFrame loud{};
  MakeSoundFrame(clip, 0, analyser, &loud);
  ASSERT_GT(*std::max_element(&loud.spectrum[0][0], &loud.spectrum[0][0] + 2 * kSoundBlock), 0);
  for (std::size_t start : {std::size_t(kSoundBlock), std::size_t(frames - 100),
                            std::size_t(frames), std::size_t(frames) * 10}) {
    SCOPED_TRACE(start);
    SoundFrame s;
    std::fill_n(&s.waveform[0][0], 2 * kSoundBlock, std::int8_t(99));
    std::fill_n(&s.spectrum[0][0], 2 * kSoundBlock, std::uint8_t(99));
    MakeSoundFrame(clip, start, analyser, &s);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kSoundBlock; ++i) {
        ASSERT_EQ(s.waveform[ch][i], 0) << "channel " << ch << " sample " << i;
        ASSERT_EQ(s.spectrum[ch][i], 0) << "channel " << ch << " byte " << i;
      }
  }
}

// The waveform byte is the sample's top byte read as signed, so negative samples round down.
TEST(MakeSoundFrame, WaveformIsTheTopByte) {
  struct Case {
    int sample;
    int expected;
  };
  const Case cases[] = {{0, 0},   {255, 0},   {256, 1},   {32767, 127},   {-32768, -128},
                        {-1, -1}, {-256, -1}, {-257, -2}, {0x1234, 0x12}, {-0x1234, -19}};
  const int n = int(std::size(cases));
  const AudioClip clip = MakeClip(1, 44100, n, [&](int, int i) { return cases[i].sample; });
  SpectrumAnalyser analyser;
  SoundFrame s;
  MakeSoundFrame(clip, 0, analyser, &s);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(s.waveform[0][i], cases[i].expected) << "sample " << cases[i].sample;
}

// A mono clip fills both channels alike; a stereo clip keeps its channels apart.
TEST(MakeSoundFrame, MonoFillsBothChannelsStereoKeepsThemApart) {
  auto tone = [](int i) { return int(10000 * std::sin(2.0 * kPi * 40 * i / 512.0)); };
  SpectrumAnalyser analyser;

  const AudioClip mono = MakeClip(1, 44100, kSoundBlock, [&](int, int i) { return tone(i); });
  SoundFrame m;
  MakeSoundFrame(mono, 0, analyser, &m);
  EXPECT_TRUE(std::equal(m.waveform[0], m.waveform[0] + kSoundBlock, m.waveform[1]));
  EXPECT_TRUE(std::equal(m.spectrum[0], m.spectrum[0] + kSoundBlock, m.spectrum[1]));
  EXPECT_GT(Magnitude(m.spectrum[1], 40), 100);

  const AudioClip stereo =
      MakeClip(2, 44100, kSoundBlock, [&](int ch, int i) { return ch == 0 ? tone(i) : 0; });
  SoundFrame s;
  MakeSoundFrame(stereo, 0, analyser, &s);
  EXPECT_GT(Magnitude(s.spectrum[0], 40), 100);
  EXPECT_EQ(*std::max_element(s.spectrum[1], s.spectrum[1] + kSoundBlock), 0);
  EXPECT_EQ(*std::max_element(s.waveform[1], s.waveform[1] + kSoundBlock), 0);
}

// The block at a playing position plus latency: the nearest sample frame, never before 0.
TEST(BlockStartAt, PositionPlusLatencyToNearestFrame) {
  struct Case {
    int sampleRate;
    std::uint64_t positionMs;
    int latencyMs;
    std::size_t expected;
  };
  const Case cases[] = {
      {44100, 0, 0, 0},
      {44100, 1000, 0, 44100},
      {44100, 1000, 50, 46305},
      {44100, 1000, -50, 41895},
      {44100, 10, -20, 0},  // latency before the start clamps to the first frame
      {44100, 3, 0, 132},   // 132.3
      {22050, 1, 0, 22},    // 22.05
      {48000, 7, 0, 336},
      {500, 1, 0, 1},     // 0.5 rounds up
      {11025, 2, 0, 22},  // 22.05
      {44100, 3600000, 0, 158760000},
  };
  for (const Case& c : cases) {
    AudioClip clip;
    clip.sampleRate = c.sampleRate;
    clip.channels = 2;
    EXPECT_EQ(BlockStartAt(clip, c.positionMs, c.latencyMs), c.expected)
        << c.sampleRate << " Hz, " << c.positionMs << " ms, latency " << c.latencyMs;
  }
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// A run of frames takes each block at its own time: frame i is the block a host would
// show i frame periods after the start.
TEST(SoundFramesAt, EachFrameIsTheBlockAtItsTime) {
  AudioClip clip;
  clip.sampleRate = 1000;  // one sample per millisecond makes positions easy to read
  clip.channels = 1;
  for (int i = 0; i < 5000; ++i) clip.samples.push_back(std::int16_t((i % 100) << 8));
  const std::vector<SoundFrame> frames = SoundFramesAt(clip, 1000, 40, 3);
  ASSERT_EQ(frames.size(), 3u);
  SpectrumAnalyser analyser;
  for (int i = 0; i < 3; ++i) {
    SoundFrame expected;
    MakeSoundFrame(clip, BlockStartAt(clip, 1000 + std::uint64_t(i) * 25), analyser, &expected);
    EXPECT_EQ(0, std::memcmp(&expected, &frames[std::size_t(i)], sizeof(SoundFrame))) << i;
    EXPECT_EQ(frames[std::size_t(i)].waveform[0][0], std::int8_t((1000 + 25 * i) % 100)) << i;
  }
  EXPECT_TRUE(SoundFramesAt(clip, 0, 50, 0).empty());
}

}  // namespace
}  // namespace tarvelo
