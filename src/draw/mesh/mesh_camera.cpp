/*
 * Holds the one camera the mesh animations share and uses it to turn mesh vertices into screen
 * positions. Rotations and identity loads edit the matrix the mode selects, while LookAt works on
 * the view matrix alone; TransformMesh then applies model, view and perspective in turn. The
 * matrices start as zeros, so ResetCamera or identity loads must come first, and SetViewport must
 * precede SetPerspective, which reads the viewport height.
 */
#include "draw/mesh/mesh_camera.h"

#include <cmath>
#include <cstring>

#include "pipeline/portable_math.h"

namespace tarvelo {
namespace {

MeshCamera gCamera;

using Mat = float[4][4];

void Identity(Mat m) {
  // sizeof names the array type because the parameter m is only a pointer here.
  std::memset(m, 0, sizeof(Mat));
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
}

// m = a x m (a applied after m).
void MultiplyLeft(const Mat a, Mat m) {
  // The product is built aside because each result row still reads all the old rows of m.
  float r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[i][k] * m[k][j];
      r[i][j] = s;
    }
  std::memcpy(m, r, sizeof(r));
}

// Any mode other than kMatrixView selects the model matrix.
float (*CurrentMatrix())[4] { return gCamera.mode == kMatrixView ? gCamera.view : gCamera.model; }

struct V3 {
  float x, y, z;
};
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

MeshCamera& Camera() { return gCamera; }

void ResetCamera() {
  gCamera.mode = kMatrixModel;
  Identity(gCamera.model);
  Identity(gCamera.view);
}

void SetMatrixMode(int mode) { gCamera.mode = mode; }

void LoadIdentity() { Identity(CurrentMatrix()); }

void RotateAxis(float angleDegrees, float x, float y, float z) {
  if (angleDegrees == 0.0f) return;
  const float theta = angleDegrees * 0.01745329f;
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
  }
  // With column vectors, 90 degrees about z takes (1, 0, 0) to (0, -1, 0). Multiplying on the left
  // makes successive rotations act in call order.
  const float c = math::Cos(theta), s = math::Sin(theta), t = 1.0f - c;
  const float r[4][4] = {
      {x * x * t + c, x * y * t + z * s, x * z * t - y * s, 0.0f},
      {x * y * t - z * s, y * y * t + c, y * z * t + x * s, 0.0f},
      {x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0.0f},
      {0.0f, 0.0f, 0.0f, 1.0f},
  };
  MultiplyLeft(r, CurrentMatrix());
}

void SetViewport(int left, int top, int right, int bottom) {
  gCamera.viewport[0] = left;
  gCamera.viewport[1] = top;
  gCamera.viewport[2] = right;
  gCamera.viewport[3] = bottom;
}

void SetPerspective(float fovDegrees, float nearDistance) {
  const float t = math::Tan(fovDegrees * 0.008726645f);
  if (t == 0.0f) {
    gCamera.focal = 32768;
  } else {
    // A viewport 480 rows high at 90 degrees gives 240 / tan(45), a focal length of about 240.
    const int half = (gCamera.viewport[3] - gCamera.viewport[1]) / 2;
    gCamera.focal = std::int32_t(float(half) / t);
  }
  // Depth 0 lies one focal length from the eye and nearer is negative, so a distance of 100
  // becomes the limit -100.
  gCamera.nearLimit = -std::int32_t(nearDistance);
}

void LookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
            float upX, float upY, float upZ) {
  const V3 e{eyeX, eyeY, -eyeZ};
  const V3 c{centreX, centreY, -centreZ};
  const V3 u0{upX, upY, -upZ};
  V3 f = Sub(c, e);
  const float fl = Length(f);
  if (fl <= 1e-6f) return;
  f = Scale(f, 1.0f / fl);
  V3 u = Sub(u0, Scale(f, Dot(u0, f)));
  // An up vector along the view direction leaves nothing here, so the y axis stands in, or the z
  // axis when the view is vertical too.
  if (Length(u) < 1e-6f) {
    u = Sub(V3{0.0f, 1.0f, 0.0f}, Scale(f, f.y));
    if (Length(u) < 1e-6f) u = Sub(V3{0.0f, 0.0f, 1.0f}, Scale(f, f.z));
  }
  u = Scale(u, 1.0f / Length(u));
  const V3 s{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
  const float l[4][4] = {
      {s.x, s.y, s.z, -Dot(s, e)},
      {u.x, u.y, u.z, -Dot(u, e)},
      {f.x, f.y, f.z, -Dot(f, e)},
      {0.0f, 0.0f, 0.0f, 1.0f},
  };
  // This adds to whatever the view matrix holds, so load identity there before placing a new
  // camera.
  MultiplyLeft(l, gCamera.view);
}

// Works in place: x and y become pixels and z the view depth, so a second call would transform
// projected points.
void TransformMesh(MeshVertex* vertices, int rows, int columns) {
  float m[4][4];
  std::memcpy(m, gCamera.model, sizeof(m));
  MultiplyLeft(gCamera.view, m);
  const float cx = float(gCamera.viewport[0] + gCamera.viewport[2]) * 0.5f;
  const float cy = float(gCamera.viewport[1] + gCamera.viewport[3]) * 0.5f;
  const double focal = gCamera.focal;
  const int count = rows * columns;
  for (int i = 0; i < count; ++i) {
    MeshVertex& v = vertices[i];
    const double x = v.x, y = v.y, z = v.z;
    const float X = float(m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3]);
    const float Y = float(m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3]);
    const double Z = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
    double d = focal + Z;
    // Points at or behind the eye would otherwise divide by zero or flip sign.
    if (d <= 1.0) d = 1.0;
    // With focal 240, Z = 240 gives k = 0.5, so X = 100 lands 50 pixels right of centre.
    const double k = focal / d;
    v.x = float(k * X + cx);
    v.y = float(k * Y + cy);
    v.z = float(Z);
  }
}

}  // namespace tarvelo
