// The voyage: a flight through a torus made of the spectrum history. The eye rides the
// torus's centre circle and looks a little further along it; forward and backward entries
// differ only in the direction of travel.
#include "animations/voyage.h"

#include <cmath>

#include "animations/animations.h"
#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "pipeline/portable_math.h"

namespace tarvelo::animations {
namespace {

// The eye's position depends on travel through sin and cos, the roll through cos(0.91 t) and
// cos(0.78 t): all repeat after 100 turns.
constexpr double kViewPeriod = 200.0 * 3.14159265358979323846;

MeshGrid gVoyageGrid;

}  // namespace

VoyageState& VoyageShared() {
  static VoyageState state;
  return state;
}

float NextTravel(float travel, float speed) {
  float next = float(double(travel) + double(speed) * 0.001);
  // A float that only grows loses the fine steps of the flight after some hours and stops
  // it altogether after a day. Past the wrap point, subtract whole periods: the difference
  // is computed in double and lands on a small float, so the view moves by far less than a
  // pixel and the flight goes on as smoothly as it started.
  if (std::fabs(next) >= kTravelWrapAt) {
    const double periods = std::trunc(double(next) / kViewPeriod);
    next = float(double(next) - periods * kViewPeriod);
  }
  return next;
}

void BuildVoyageTorus(std::int32_t scale, MeshGrid* grid) {
  const SpectrumHistory& history = History();
  const float S = float(scale);
  for (int r = 0; r < kMeshRows; ++r) {
    const float angle = float(r) * 0.31415927f;
    const float c = float(math::Cos(double(angle))), s = float(math::Sin(double(angle)));
    for (int j = 0; j < kMeshColumns; ++j) {
      const float f = float(4 * ((2 * history.h[r][j]) / 16) + 80);
      float x = (f * c - 320.0f) * S * (1.0f / 256.0f);
      const float y = f * s * S * (1.0f / 256.0f);
      float z = 0.0f;
      RotatePair(&x, &z, float(j) * -0.09817477f);
      const int i = r * kMeshColumns + j;
      grid->vertex[i] = MeshVertex{x, y, z, 0.0f};
      grid->colour[i] = ColumnColour(j);
    }
  }
}

void DrawVoyage(RenderContext* ctx, MeshMode mode) {
  const ClipRect& clip = ctx->clip;
  const std::int32_t S = MeshScale(clip);
  BuildVoyageTorus(S, &gVoyageGrid);
  if (ctx->firstFrame == 1) {
    ResetCamera();
    SetViewport(clip.left, clip.top, clip.right, clip.bottom);
    SetPerspective(120.0f, float((S * 200) / 256));
  }
  SetMatrixMode(kMatrixModel);
  LoadIdentity();
  SetMatrixMode(kMatrixView);
  LoadIdentity();
  const double t = VoyageShared().travel, ahead = t + 0.01;
  const double R = double((S * 320) / 256);
  LookAt(float(R * math::Sin(t)), 0.0f, float(R * math::Cos(t)), float(R * math::Sin(ahead)), 0.0f,
         float(R * math::Cos(ahead)), float(math::Cos(0.91 * t)), float(math::Cos(0.78 * t)), 0.0f);
  TransformMesh(gVoyageGrid.vertex, kMeshRows, kMeshColumns);
  const MeshLight light{{0.2f, 0.2f, -0.8f}, 50, 50, 50, 4.0f, 6};
  DrawMeshMode(ctx, &gVoyageGrid, mode, true, true, light);
}

void Voyage3D(RenderContext* ctx, MeshMode mode, float speed) {
  if (mode == MeshMode::Surface || mode == MeshMode::Line) ClearDepthBuffer(ctx->clip, ctx->pitch);
  VoyageState& s = VoyageShared();
  PushSpectrum(&History(), s.prevHeight, ctx->spectrum, 8);
  s.travel = NextTravel(s.travel, speed);
  DrawVoyage(ctx, mode);
}

void VoyageForward3DDot(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Dot, 60.0f);
}
void VoyageForward3DAlpha(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Alpha, 60.0f);
}
void VoyageForward3DSurface(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Surface, 60.0f);
}
void VoyageForward3DLine(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Line, 60.0f);
}
void VoyageBackward3DDot(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Dot, -60.0f);
}
void VoyageBackward3DAlpha(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Alpha, -60.0f);
}
void VoyageBackward3DSurface(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Surface, -60.0f);
}
void VoyageBackward3DLine(RenderContext* ctx) {
  Voyage3D(ctx, MeshMode::Line, -60.0f);
}

}  // namespace tarvelo::animations
