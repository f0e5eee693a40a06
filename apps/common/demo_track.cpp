#include "common/demo_track.h"

#include <cmath>

namespace tarvelo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5;  // 120 beats per minute
constexpr int kBeatsPerBar = 4;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// How loud each part is in a given bar: an intro, a full groove, a breakdown, a finale.
struct Mix {
  double kick, bass, hats, melody;
};
Mix MixForBar(int bar) {
  if (bar < 2) return {0.0, 0.5, 0.3, 0.6};       // intro: no kick
  if (bar < 7) return {1.0, 0.8, 0.5, 0.7};       // groove
  if (bar < 9) return {0.0, 0.3, 0.0, 0.9};       // breakdown: melody alone
  if (bar < 14) return {1.0, 1.0, 0.6, 0.8};      // finale
  return {0.6, 0.5, 0.3, 0.4};                    // outro
}

}  // namespace

std::vector<std::int16_t> SynthesiseDemoTrack() {
  const int frames = kDemoSampleRate * kDemoSeconds;
  std::vector<std::int16_t> out(std::size_t(frames) * 2);
  static const int kBass[4] = {33, 33, 36, 31};  // A1 A1 C2 G1, one per bar
  static const int kMelody[16] = {69, 72, 76, 74, 72, 69, 67, 69, 72, 74, 76, 79, 76, 74, 72, 71};
  std::uint32_t noise = 0x1234567u;
  double bassPhase = 0.0, melodyPhase = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / kDemoSampleRate;
    const int beat = int(t / kBeatSeconds);
    const double inBeat = t - beat * kBeatSeconds;
    const int bar = beat / kBeatsPerBar;
    const Mix mix = MixForBar(bar);

    // Kick: a falling sine with a fast decay.
    const double kickHz = 50.0 + 100.0 * std::exp(-inBeat * 30.0);
    const double kick = std::sin(2.0 * kPi * kickHz * inBeat) * std::exp(-inBeat * 9.0);

    // Bass: a soft saw on the bar's root, pulsing on eighths.
    bassPhase += NoteHz(kBass[bar % 4]) / kDemoSampleRate;
    bassPhase -= std::floor(bassPhase);
    const double eighth = std::fmod(t, kBeatSeconds / 2);
    const double bass = (2.0 * bassPhase - 1.0) * std::exp(-eighth * 6.0);

    // Hats: noise bursts on the off-beats.
    noise = noise * 1664525u + 1013904223u;
    const double white = double(std::int32_t(noise)) / 2147483648.0;
    const double offBeat = inBeat - kBeatSeconds / 2;
    const double hats = offBeat >= 0 ? white * std::exp(-offBeat * 60.0) : 0.0;

    // Melody: a triangle voice, one note per beat, with vibrato.
    const double melodyHz = NoteHz(kMelody[beat % 16]) * (1.0 + 0.004 * std::sin(2 * kPi * 5 * t));
    melodyPhase += melodyHz / kDemoSampleRate;
    melodyPhase -= std::floor(melodyPhase);
    const double tri = 4.0 * std::fabs(melodyPhase - 0.5) - 1.0;
    const double melody = tri * (0.6 + 0.4 * std::exp(-inBeat * 4.0));

    const double centre = 0.55 * mix.kick * kick + 0.25 * mix.bass * bass;
    const double left = centre + 0.12 * mix.hats * hats + 0.22 * mix.melody * melody;
    const double right = centre + 0.08 * mix.hats * hats + 0.16 * mix.melody * melody;
    auto toSample = [](double v) {
      v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
      return std::int16_t(std::lround(v * 32000.0));
    };
    out[std::size_t(i) * 2] = toSample(left);
    out[std::size_t(i) * 2 + 1] = toSample(right);
  }
  return out;
}

}  // namespace tarvelo
