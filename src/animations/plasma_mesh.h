#pragma once
#include <cstddef>
#include <cstdint>

#include "draw/mesh/mesh_vertex.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/render_context.h"

// The plasma meshes (Plasma_3D, Plasma_3D_Flag, Plasma_3D_Mountain, Plasma_3D_Ball_Mountain):
// a live plasma image wrapped around a 16 x 32 grid that spins about three axes, drawn
// textured, lit and depth-tested. One routine serves all four shapes.
namespace tarvelo::animations {

inline constexpr int kPlasmaMeshRows = 16;
inline constexpr int kPlasmaMeshColumns = 32;
inline constexpr int kPlasmaSpectrumRows = 20;
inline constexpr int kPlasmaSpectrumBytes = 256;

enum class PlasmaMeshVariant { Ball = 0, Flag = 1, Mountain = 2, BallMountain = 3 };

// Shared by the four variants; lives as long as the library. Everything that keeps growing
// is unsigned and wraps.
struct PlasmaMeshState {
  double peak = 0.0;          // smoothed sound level
  std::uint32_t speed = 256;  // spin speed, kicked by beats
  std::int32_t signX = 1, signY = 1, signZ = 1;
  std::uint16_t angleX = 0, angleY = 0, angleZ = 0;  // 65536 per turn
  std::uint8_t ph0 = 0, ph2 = 0, ph3 = 0;            // plasma phases
  std::int8_t rowStep = 0;                           // +1 or -1 once set up
  std::uint8_t ph3Step = 0;                          // 2, 4 or 6 once set up
  std::uint32_t wave = 0;                            // the flag's wave phase
  std::int32_t strikeX = 0, strikeY = 0;             // Mountain: last strike point (pixels)
  std::int32_t strikeColumn = 0, strikeRow = 0;      // Ball Mountain: last struck vertex
};
PlasmaMeshState& PlasmaMesh();

// Where the three persistent regions sit in the entry's scratch buffer, counted in 32-bit
// words from the buffer's origin. The texture is sized for the largest picture; everything
// must fit in what the pool lends from the origin, which sits 8 rows and 8 pixels into the
// block.
inline constexpr std::size_t kPlasmaTextureWords = std::size_t(kMaxHeight / 5 + 1) * kMaxWidth;
inline constexpr std::size_t kPlasmaHeightsOffset = kPlasmaTextureWords;
inline constexpr std::size_t kPlasmaSpectrumOffset =
    kPlasmaHeightsOffset + kPlasmaMeshRows * kPlasmaMeshColumns;
inline constexpr std::size_t kPlasmaScratchWords =
    kPlasmaSpectrumOffset + kPlasmaSpectrumRows * kPlasmaSpectrumBytes / 4;
static_assert(kPlasmaScratchWords <= kRawPixels - kOriginOffset);

struct PlasmaScratch {
  std::uint32_t* texture;      // (H / 5 + 1) rows of W texels, rows W apart
  std::int32_t* heights;       // 16 x 32, row-major
  std::uint8_t* spectrumRows;  // 20 x 256, row 0 newest
};
PlasmaScratch PlasmaRegions(std::uint32_t* origin);

// Adds a strike of the given level to a 16 x 32 height grid: 9 x level on the vertex, 3 x on
// its four edge neighbours and 2 x on the four diagonal ones. Columns wrap round the ball;
// rows beyond the first and last are left out.
void StrikePlasmaBall(std::int32_t* heights, int row, int column, std::int32_t level);

// Rebuilds the 256 palette entries and wave entries the meshes read, for plasma time f.
void BuildPlasmaMeshTables(std::int32_t f);

// Fills the texture's rows 0 .. height / 5 (the last a spare) from the shared tables and the
// state's phases, then moves the phases on.
void BuildPlasmaTexture(PlasmaMeshState& s, std::uint32_t* texture, std::int32_t width,
                        std::int32_t height);

// One frame of the variant: state, texture, mesh and drawing.
void PlasmaMeshFrame(RenderContext* ctx, PlasmaMeshVariant variant);

// The last frame's projected mesh (screen pixels and view depth), for inspection.
const MeshVertex* PlasmaMeshVertices();

}  // namespace tarvelo::animations
