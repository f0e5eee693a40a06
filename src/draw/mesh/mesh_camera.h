#pragma once
#include <cstdint>

#include "draw/mesh/mesh_vertex.h"

namespace tarvelo {

// A small fixed-function style camera shared by the mesh animations: model and view
// matrices (row-major, column vectors), a viewport and a perspective reduced to one focal
// length and one near limit.
struct MeshCamera {
  std::int32_t mode = 0;  // 1 = model, 2 = view
  float model[4][4] = {};
  float view[4][4] = {};
  std::int32_t viewport[4] = {};  // left, top, right, bottom (exclusive)
  std::int32_t focal = 0;
  std::int32_t nearLimit = 0;
};

inline constexpr int kMatrixModel = 1;
inline constexpr int kMatrixView = 2;

MeshCamera& Camera();

void ResetCamera();
void SetMatrixMode(int mode);
void LoadIdentity();
void RotateAxis(float angleDegrees, float x, float y, float z);
void SetViewport(int left, int top, int right, int bottom);
void SetPerspective(float fovDegrees, float nearDistance);
void LookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
            float upX, float upY, float upZ);
void TransformMesh(MeshVertex* vertices, int rows, int columns);

}  // namespace tarvelo
