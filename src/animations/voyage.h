#pragma once
#include <cstdint>

#include "animations/spectrum_mesh.h"

// The voyage: the spectrum history wrapped into a torus whose wall bulges with the music,
// flown through along the tube's centre circle while the view rolls.
namespace tarvelo::animations {

struct VoyageState {
  std::int16_t prevHeight[kMeshColumns] = {};
  float travel = 0.0f;  // position on the centre circle, radians
};
VoyageState& VoyageShared();

// Once |travel| reaches this, it is brought back by a whole number of the view's periods.
inline constexpr float kTravelWrapAt = 16384.0f;

// travel after one frame at speed (+-60): the float sum as ever while |travel| stays below
// kTravelWrapAt, then wrapped by a multiple of the period, after which the view repeats.
float NextTravel(float travel, float speed);

// Builds the torus for the current history into grid (model coordinates).
void BuildVoyageTorus(std::int32_t scale, MeshGrid* grid);

// One frame without moving: projects the torus from the current travel and draws it.
void DrawVoyage(RenderContext* ctx, MeshMode mode);

void Voyage3D(RenderContext* ctx, MeshMode mode, float speed);

}  // namespace tarvelo::animations
