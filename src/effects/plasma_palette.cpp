/*
 * Fills the shared palette and wave tables from slow sines and draws random starting values for
 * the phase walker. The moving builders depend only on their arguments, so a caller animates by
 * changing k and calling again. Each builder overwrites its 256 entries in place.
 */
#include "effects/plasma_palette.h"

#include <cmath>
#include <cstdint>

#include "pipeline/portable_math.h"
#include "pipeline/random.h"

namespace tarvelo {

PlasmaState gPlasma;

double RandomRealRange(double lo, double hi) {
  const int r = RandomDraw();
  return lo + r * (hi - lo) * 3.051850947599719e-05;
}

void PhaseWalker::SetUp() {
  dx = std::int8_t((RandomDraw() & 2) - 1);
  // Byte arithmetic makes large steps negative: 254 moves back 2 and 255 moves back 1, modulo 256.
  rowA = 3;
  rowX = 254;
  rowB = std::uint8_t((RandomDraw() % 3 + 1) * 2);
  frameA = 255;
  frameB = 4;
  frameX = 3;
  x = std::uint8_t(RandomDraw() % 100);
  a = std::uint8_t(RandomDraw() % 100);
  b = std::uint8_t(RandomDraw() % 100);
}

void BuildMovingWave(std::int32_t k) {
  const double kk = k;
  const double period1 = 200 * math::Sin(0.031 * kk) + 400;
  const double phase1 = (math::Sin(0.021 * kk) + 1) * kPlasmaHalfTurn;
  const double period2 = 200 * math::Sin(0.01 * kk) + 400;
  const double phase2 = (math::Sin(0.041 * kk) + 1) * kPlasmaHalfTurn;
  for (int i = 0; i < 256; ++i) {
    const double s1 = math::Sin(i * kPlasmaTurn / period1 + phase1);
    const double s2 = math::Sin(i * kPlasmaTurn / period2 + phase2);
    // The window is 0 at i = 0 and almost 0 at 255, so both ends sit near 128 and a byte index
    // wrapping round meets no jump.
    gPlasma.wave[i] = PlasmaByte(s1 * s2 * 128 * PlasmaHann(i) + 128);
  }
}

void BuildMovingPalette(std::int32_t k, double greenPhaseRate) {
  const double kk = k;
  const int phase[3] = {int((math::Cos(0.052 * kk) + 1) * 128),
                        int((math::Sin(greenPhaseRate * kk) + 1) * 128),
                        int((math::Cos(0.034 * kk) + 1) * 128)};
  // Rates run from 0 to 2 turns across the table; at i = phase[ch] the channel is 128 whatever its
  // rate.
  const double rate[3] = {math::Cos(0.0045 * kk) + 1, math::Sin(0.0056 * kk) + 1,
                          math::Cos(0.0067 * kk) + 1};
  for (int i = 0; i < 256; ++i) {
    std::uint32_t c[3];
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = PlasmaByte((math::Sin((i - phase[ch]) * rate[ch] * kPlasmaTau) + 1) * 128);
    gPlasma.palette[i] = PlasmaRgb(c[0], c[1], c[2]);
  }
}

void BuildRainbowPalette() {
  for (int i = 0; i < 256; ++i) {
    const double c = math::Cos(i * kPlasmaTau), s = math::Sin(i * kPlasmaTau);
    // Amplitude 127 keeps channels within 1 to 255, so none wraps; entry 0 is (255, 128, 1).
    gPlasma.palette[i] = PlasmaRgb(std::int32_t(c * 127 + 128), std::int32_t(s * 127 + 128),
                                   std::int32_t(128 - c * 127));
  }
}

void BuildDiscPalette() {
  for (int i = 0; i < 256; ++i) {
    gPlasma.palette[i] = PlasmaRgb(std::int32_t(math::Cos(i * kPlasmaTau) * 127 + 128),
                                   std::int32_t(math::Sin(i * kPlasmaTau) * 127 + 128),
                                   std::int32_t(math::Cos((i + 128) * kPlasmaTau) * 127 + 128));
  }
}

}  // namespace tarvelo
