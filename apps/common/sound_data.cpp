/*
 * Cuts 16-bit PCM into 576-frame blocks and turns each into waveform and spectrum bytes.
 * BlockStartAt maps a time to a first frame, MakeSoundFrame copies the block's top bytes and
 * passes them to Analyse, and SoundFramesAt repeats both for a run of frames. The analyser's FFT
 * buffers are overwritten by each call, so one analyser must not be used from two threads at once.
 */
#include "common/sound_data.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>

namespace tarvelo {

struct SpectrumAnalyser::Impl {
  double* in;
  fftw_complex* out;
  fftw_plan plan;
  double window[512];
};

SpectrumAnalyser::SpectrumAnalyser() : impl_(new Impl) {
  impl_->in = fftw_alloc_real(512);
  impl_->out = fftw_alloc_complex(257);
  // The plan is tied to these two arrays, so they must live as long as it does. A real FFT of 512
  // points yields 512 / 2 + 1 = 257 bins.
  impl_->plan = fftw_plan_dft_r2c_1d(512, impl_->in, impl_->out, FFTW_ESTIMATE);
  for (int i = 0; i < 512; ++i)
    impl_->window[i] = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / 511.0);
}

SpectrumAnalyser::~SpectrumAnalyser() {
  fftw_destroy_plan(impl_->plan);
  fftw_free(impl_->in);
  fftw_free(impl_->out);
  delete impl_;
}

void SpectrumAnalyser::Analyse(const std::int8_t* waveform, std::uint8_t* spectrum) {
  // The DC filter starts afresh on every block, so a block's spectrum does not depend on
  // which block came before (seeking and offline renders give the same bytes).
  double x1 = 0.0, y1 = 0.0;
  for (int i = 0; i < 512; ++i) {
    const double x = waveform[i];
    const double y = x - x1 + 0.99 * y1;
    x1 = x;
    y1 = y;
    impl_->in[i] = y * impl_->window[i];
  }
  fftw_execute(impl_->plan);
  int previous = 0;
  for (int bin = 0; bin < 256; ++bin) {
    const double re = impl_->out[bin][0], im = impl_->out[bin][1];
    double m = std::sqrt(re * re + im * im) / 16.0;
    if (m > 255.0) m = 255.0;
    const int mi = int(m);
    const int prev = bin == 0 ? mi : previous;
    // The + 1 rounds halves up: 10 then 13 gives 12. Two values of at most 255 keep the mean
    // within a byte.
    spectrum[bin * 2] = std::uint8_t((mi + prev + 1) / 2);
    spectrum[bin * 2 + 1] = std::uint8_t(mi);
    previous = mi;
  }
  int v = spectrum[511];
  // A last value of 200 continues as 100, 50, 25, 12 and reaches 0 at the eighth step.
  for (int i = 512; i < kSoundBlock; ++i) {
    v /= 2;
    spectrum[i] = std::uint8_t(v);
  }
}

void MakeSoundFrame(const AudioClip& clip, std::size_t startFrame, SpectrumAnalyser& analyser,
                    SoundFrame* out) {
  const std::size_t frames = clip.frames();
  const int channels = clip.channels;
  for (int ch = 0; ch < 2; ++ch) {
    const int src = channels >= 2 ? ch : 0;
    for (int i = 0; i < kSoundBlock; ++i) {
      const std::size_t f = startFrame + std::size_t(i);
      const int s = f < frames ? clip.samples[f * std::size_t(channels) + std::size_t(src)] : 0;
      out->waveform[ch][i] = std::int8_t(s >> 8);
    }
  }
  analyser.Analyse(out->waveform[0], out->spectrum[0]);
  if (channels >= 2) {
    analyser.Analyse(out->waveform[1], out->spectrum[1]);
  } else {
    std::memcpy(out->spectrum[1], out->spectrum[0], kSoundBlock);
  }
}

std::size_t BlockStartAt(const AudioClip& clip, std::uint64_t positionMs, int latencyMs) {
  const std::int64_t ms = std::int64_t(positionMs) + latencyMs;
  if (ms <= 0) return 0;
  // Adding 500 rounds to the nearest frame: 15 ms at 44100 Hz is 661.5 frames and gives 662.
  return std::size_t((std::uint64_t(ms) * std::uint64_t(clip.sampleRate) + 500) / 1000);
}

std::vector<SoundFrame> SoundFramesAt(const AudioClip& clip, std::uint64_t startMs, int fps,
                                      int count) {
  SpectrumAnalyser analyser;
  std::vector<SoundFrame> out(std::size_t(count > 0 ? count : 0));
  // Multiplying before dividing keeps rounding from building up: at 60 fps frame 1 falls at 16 ms
  // and frame 60 at exactly 1000. fps must be above zero.
  for (std::size_t i = 0; i < out.size(); ++i)
    MakeSoundFrame(clip, BlockStartAt(clip, startMs + i * 1000 / std::uint64_t(fps)), analyser,
                   &out[i]);
  return out;
}

}  // namespace tarvelo
