#pragma once
#include <cstdint>

#include "draw/mesh/mesh_raster.h"
#include "draw/mesh/mesh_vertex.h"
#include "draw/vector3d.h"
#include "pipeline/render_context.h"

// The spectrum as a turning 3D shape: each frame the newest 64 spectrum values become the
// first row of a 20 x 64 height history, a shape builder turns the history into a vertex
// grid (frequency one way, time the other), the mesh camera turns and projects it and one
// of the four mesh drawing modes puts it on the picture. The voyage tunnel shares the
// history, the grid and the colours.
namespace tarvelo::animations {

inline constexpr int kMeshRows = 20;
inline constexpr int kMeshColumns = 64;
inline constexpr int kMeshVertices = kMeshRows * kMeshColumns;
inline constexpr std::int32_t kMaxMeshHeight = 1024;

// Row 0 is the newest frame; every value is 0 .. 1024.
struct SpectrumHistory {
  std::int16_t h[kMeshRows][kMeshColumns] = {};
};
SpectrumHistory& History();

// One frame's vertices (vertex (r, j) at r * 64 + j) and their colours.
struct MeshGrid {
  MeshVertex vertex[kMeshVertices];
  std::uint32_t colour[kMeshVertices];
};

enum class MeshMode { Dot, Alpha, Surface, Line };
enum class MeshShape { BlackHole, Heart, Donuts, Flat, Worm, Ball, Post };

// Shape size unit from the clip rectangle: 256 at 640 x 480, 409 at 1024 x 768.
std::int32_t MeshScale(const ClipRect& clip);

// Hue-circle colour of frequency column j (0 .. 63), and the table index it is built from.
std::int32_t ColumnHueIndex(int j);
std::uint32_t ColumnColour(int j);

// Writes this frame's spectrum (channel 0, bytes 8 .. 71) to history row 0 and shifts the
// older rows down. A value rises at once to the byte boosted by (16 + k) / divisor and
// otherwise falls by an eighth per frame; prevHeight keeps each column's last value.
void PushSpectrum(SpectrumHistory* history, std::int16_t* prevHeight, const std::uint8_t* spectrum,
                  std::int32_t divisor);

// Draws a built grid in one of the modes; the triangle and line modes join the last row or
// column back to the first where asked.
void DrawMeshMode(RenderContext* ctx, MeshGrid* grid, MeshMode mode, bool rowsWrap,
                  bool columnsWrap, const MeshLight& light);

struct Spectrum3DState {
  std::int16_t prevHeight[kMeshColumns] = {};
  std::uint32_t speed = 256;  // grows 800 per beat, no cap; decays by 15/16
  std::int32_t signX = 1, signY = 1, signZ = 1;
  std::uint16_t angleA = 0, angleB = 0, angleC = 0;  // 65536 per turn
  std::uint32_t lightFrame = 0;
  Point4f wormTrail[kMeshRows][kMeshColumns] = {};
};
Spectrum3DState& Spectrum3DShared();

// One frame of the angle rule: the speed decays or is kicked, a beat redraws the three
// directions, and each angle moves by a wrapping step.
void AdvanceSpin(Spectrum3DState* s, bool beat);

void Spectrum3D(RenderContext* ctx, MeshShape shape, MeshMode mode);

// Builds only the grid of a shape for the current history, angles and picture (the Worm
// also moves its trail), without drawing. Exposed for tests and the contact sheet.
void BuildShape(MeshShape shape, const ClipRect& clip, MeshGrid* grid);

}  // namespace tarvelo::animations
