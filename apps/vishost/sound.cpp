/*
 * Supplies waveform and spectrum data for a playback position, taken from a synthesised stereo
 * track that loops. Fill cuts 576 frames per channel down to 8 bits, then Analyse derives the
 * spectrum from the first 512 of them. A silent source yields zeros for both.
 */
#include "vishost/sound.h"

#include <cmath>
#include <complex>
#include <cstring>

#include "common/demo_track.h"

namespace vishost {
namespace {

constexpr double kPi = 3.14159265358979323846;

// In-place radix-2 FFT of 512 points.
void Fft(std::complex<double>* a, int n) {
  // Bit-reversal reordering, with j counting in reversed bits; this needs n to be a power of two.
  // Testing i < j swaps each pair once, not back again.
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * kPi / len);
    for (int i = 0; i < n; i += len) {
      std::complex<double> wn(1.0);
      for (int k = 0; k < len / 2; ++k, wn *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Spectrum bytes of one channel: DC removed, Hann window, magnitudes / 16 capped at 255,
// each bin given twice (mean with the previous, itself), then a tail that halves.
void Analyse(const signed char* wave, unsigned char* out) {
  double mean = 0;
  for (int i = 0; i < 512; ++i) mean += wave[i];
  mean /= 512;
  std::complex<double> a[512];
  for (int i = 0; i < 512; ++i)
    a[i] = (wave[i] - mean) * 0.5 * (1 - std::cos(2 * kPi * i / 511)) * 256;
  Fft(a, 512);
  int previous = 0;
  for (int i = 0; i < 256; ++i) {
    // The two divisions cancel the 256 applied with the window. A bin-centred sine of amplitude 2
    // already comes out near 255.
    int m = int(std::abs(a[i]) / 16 / 16);
    if (m > 255) m = 255;
    out[2 * i] = (unsigned char)((m + previous) / 2);
    out[2 * i + 1] = (unsigned char)m;
    previous = m;
  }
  int last = out[511];
  for (int i = 512; i < 576; ++i) out[i] = (unsigned char)(last >>= 1);
}

}  // namespace

SoundSource::SoundSource(bool silent) : silent_(silent) {
  if (!silent_) samples_ = tarvelo::SynthesiseDemoTrack();
}

void SoundSource::Fill(std::uint32_t positionMs, unsigned char waveform[2][576],
                       unsigned char spectrum[2][576]) {
  if (silent_ || samples_.empty()) {
    std::memset(waveform, 0, 2 * 576);
    std::memset(spectrum, 0, 2 * 576);
    return;
  }
  const std::size_t frames = samples_.size() / 2;
  // Widened to 64 bits before multiplying, as the product can exceed 32 bits.
  std::size_t start = std::size_t(std::uint64_t(positionMs) * tarvelo::kDemoSampleRate / 1000);
  start %= frames;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 576; ++i) {
      const std::int16_t s = samples_[((start + i) % frames) * 2 + c];
      // Keeps the high byte in two's complement: -256 becomes -1, stored as 255, which Analyse
      // reads back as signed.
      waveform[c][i] = (unsigned char)(signed char)(s >> 8);
    }
    Analyse(reinterpret_cast<const signed char*>(waveform[c]), spectrum[c]);
  }
}

}  // namespace vishost
