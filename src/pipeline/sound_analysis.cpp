/*
 * Turns samples into a loudness level and flags beats against a decaying envelope kept between
 * calls.
 */
#include "pipeline/sound_analysis.h"

#include "pipeline/clock.h"

namespace tarvelo {
namespace {
BeatDetector gBeats;
}

BeatDetector& Beats() { return gBeats; }

int SoundLevel(const std::int8_t* samples) {
  int sum = 0;
  for (int i = 0; i < 128; ++i) {
    const int s = samples[i];
    sum += s < 0 ? -s : s;
  }
  // Four times the mean magnitude: a steady 64 gives 8192 / 32 = 256, capped to 255.
  const int level = sum / 32;
  return level > 255 ? 255 : level;
}

int BeatFlag(float threshold, float level) {
  BeatDetector& b = gBeats;
  const double e = b.envelope;
  const double x = level < b.envelope ? double(float(e * 0.95)) : double(level);
  const double rise = (x - e) * 0.01;
  // A beat 600 ms ago halves the rise; after 1200 ms it counts in full.
  double age = double(std::uint32_t(ClockNow() - b.lastBeatMs)) * 0.00083333335;
  if (age > 1.0) age = 1.0;
  b.envelope = float(x);
  if (age * rise > threshold) {
    b.lastBeatMs = ClockNow();
    return 1;
  }
  return 0;
}

}  // namespace tarvelo
