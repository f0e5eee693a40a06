#pragma once
#include <cmath>
#include <cstdint>

#include "pipeline/portable_math.h"
#include "pipeline/render_context.h"

// The plasma machinery: the shared palette and wave tables, the table builders, the phase
// walker and the twelve plasma generators behind the plasma effects. The plasma animations
// and the plasma meshes read and write the very same tables, so whatever wrote them last
// is what the next reader finds.
namespace tarvelo {

inline constexpr int kPlasmaPaletteSize = 256;
inline constexpr int kPlasmaWaveSize = 1024;

// Angle constants the plasma formulas are tuned with: three stored approximations of 2 pi
// / 256, a full turn and a half turn.
inline constexpr double kPlasmaTau = 0.0245436875;
inline constexpr double kPlasmaTauAlt = 0.024543692609375;
inline constexpr float kPlasmaTauFloat = 0.024543688f;
inline constexpr double kPlasmaTurn = 6.283184;
inline constexpr double kPlasmaHalfTurn = 3.141592;

// A value stored into a byte keeps the low 8 bits of the value truncated toward zero.
inline std::uint8_t PlasmaByte(double v) {
  return std::uint8_t(std::int32_t(v));
}
// The window 0.5 - 0.5 cos(i tau) that fades a wave in and out over the 256 entries.
inline double PlasmaHann(int i) {
  return 0.5 - 0.5 * math::Cos(i * kPlasmaTau);
}
// A palette entry from three channel values; each keeps its low 8 bits.
inline std::uint32_t PlasmaRgb(std::int32_t r, std::int32_t g, std::int32_t b) {
  return (std::uint32_t(r) & 0xFF) << 16 | (std::uint32_t(g) & 0xFF) << 8 |
         (std::uint32_t(b) & 0xFF);
}

// lo + r * (hi - lo) / 32767 for one random draw r: lo to hi inclusive.
double RandomRealRange(double lo, double hi);

// Three column and row phases that walk over a byte wave: each pixel's palette index is
// (wave[xp] + wave[a] + wave[b]) mod 256, xp stepping by dx along a row and the phases by
// their row steps after each row and their frame steps after the frame.
struct PhaseWalker {
  std::uint8_t x = 0, a = 0, b = 0;  // column start and the two row phases
  std::int8_t dx = 1;                // column step: +1 or -1
  std::uint8_t rowA = 3, rowX = 254, rowB = 2;
  std::uint8_t frameA = 255, frameB = 4, frameX = 3;
  std::uint8_t x0 = 0, a0 = 0, b0 = 0;  // phases at the start of the frame

  // New random direction, row step of b and phases (five draws). On beats and first frames.
  void SetUp();
  // Remember the phases; call before the first row.
  void BeginFrame() { x0 = x, a0 = a, b0 = b; }
  // The row's part of every index: wave[a] + wave[b] (not yet reduced mod 256).
  unsigned RowBase(const std::uint8_t* wave) const { return unsigned(wave[a]) + wave[b]; }
  void NextRow() {
    x = std::uint8_t(x + rowX), a = std::uint8_t(a + rowA), b = std::uint8_t(b + rowB);
  }
  // After the last row: the frame's net move from where it started.
  void EndFrame() {
    a = std::uint8_t(a0 + frameA), b = std::uint8_t(b0 + frameB), x = std::uint8_t(x0 + frameX);
  }
};

// State of every plasma generator. The two tables are shared with the plasma animations and
// meshes; the rest belongs to the generators behind the plasma effects and lives from
// library load to unload, surviving switches between effects.
struct PlasmaState {
  std::uint32_t palette[kPlasmaPaletteSize] = {};  // PlasmaPalette, 0x00RRGGBB
  std::uint8_t wave[kPlasmaWaveSize] = {};         // PlasmaWave

  struct {
    int shiftA = 0, shiftB = 0;  // channel shifts of the column and the row wave
  } fantasy;
  struct {
    std::int32_t k = 0;
    int shiftA = 0, shiftB = 0;
  } fantasy2;
  struct {
    std::int32_t k = 0;  // beats seen: picks the channel pair
    int shiftA = 0, shiftB = 0;
    std::int32_t ox = 0, oy = 0;  // drifting offsets, -1024 to 1024
  } plasma;
  struct {
    std::uint8_t a = 0, b = 94, x = 0;
    std::int8_t dx = 1;
    std::uint8_t rowB = 2;
    float energy = 0.0f;  // beat envelope E
  } plasma2;
  struct {
    std::int32_t k = 0;
    PhaseWalker walker;
  } plasma3;
  struct {
    std::uint8_t t = 0;  // frame byte
    std::int32_t k = 0;
  } plasma4;
  struct {
    std::int32_t k = 0;
  } plasma5;
  struct {
    int mode = 0;  // which channels carry the ramp, 0 to 5
    PhaseWalker walker;
  } plasma6;
  struct {
    std::int32_t k = 0;
    double level = 0.0;  // level envelope E
    int radius = 0;      // radius of the inverted disc drawn last
    PhaseWalker walker;
  } plasma7;
  struct {
    std::int32_t k = 0;
  } plasma8;
  struct {
    std::int32_t k = 0;
    double level = 0.0;
    PhaseWalker walker;
  } plasma9;
  struct {
    std::int32_t energy = 0;  // Q
    std::int32_t phase = 0;   // T
    std::int32_t frame = 0;   // n
  } plasma10;
};

extern PlasmaState gPlasma;

inline std::uint32_t* PlasmaPalette() {
  return gPlasma.palette;
}
inline std::uint8_t* PlasmaWave() {
  return gPlasma.wave;
}

// Table builders shared with the plasma animations and meshes. K is a level-driven counter.
// Moving wave Wm(K): entries 0 to 255, two windowed sines whose periods and phases drift.
void BuildMovingWave(std::int32_t k);
// Moving palette Pm(K): three drifting sine ramps. The green phase normally turns at 0.023
// per unit of K; callers that want another rate pass it.
void BuildMovingPalette(std::int32_t k, double greenPhaseRate = 0.023);
// Rainbow palette Pr: red cosine, green sine, blue inverted cosine over one turn.
void BuildRainbowPalette();
// Disc palette Pp of the plasma animations: red cosine, green sine and blue the cosine half a
// turn on, each at 127 around 128.
void BuildDiscPalette();

// The generators behind the plasma effects. Each paints the clip rectangle of the picture
// at origin (pitch pixels per row); level is the sound level as an integer 0 to 255.
void GenerateFantasy(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GenerateFantasy2(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                      int firstFrame);
void GeneratePlasma(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                    int firstFrame);
void GeneratePlasma2(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma3(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma4(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma5(std::uint32_t* origin, int pitch, const ClipRect& clip, int level);
void GeneratePlasma6(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma7(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma8(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma9(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat,
                     int firstFrame);
void GeneratePlasma10(std::uint32_t* origin, int pitch, const ClipRect& clip, int level, int beat);

}  // namespace tarvelo
