#pragma once
#include <cstdint>

namespace tarvelo {

// Wrapping 32-bit integer arithmetic: the fixed-point formats rely on two's-complement
// wrap-around, which plain signed overflow does not promise.
inline std::int32_t MulWrap(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) * std::uint32_t(b));
}
inline std::int32_t AddWrap(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) + std::uint32_t(b));
}
inline std::int32_t SubWrap(std::int32_t a, std::int32_t b) {
  return std::int32_t(std::uint32_t(a) - std::uint32_t(b));
}

struct Point3f {
  float x, y, z;
};
// Mesh vertex records carry a spare fourth value after the point.
struct Point4f {
  float x, y, z, w;
};
struct Point3i {
  std::int32_t x, y, z;
};

// Floating-point family: angles in radians, results stored as 32-bit floats.
void RotatePair(float* a, float* b, float angle);
void RotatePairInverse(float* a, float* b, float angle);
void RotatePoint3(float* x, float* y, float* z, float angleX, float angleY, float angleZ);
void TranslatePoint3(float* x, float* y, float* z, int dx, int dy, int dz);
void ProjectPoint3(float* x, float* y, float* z, int dist);
void TransformPoint3(float* x, float* y, float* z, float angleX, float angleY, float angleZ,
                     int cx, int cy, int zOffset, int dist);
float Dot3(const Point3f& a, const Point3f& b);
void Cross3(Point3f* out, const Point3f& a, const Point3f& b);
void FaceNormal(Point3f* out, const Point3f& p0, const Point3f& p1, const Point3f& p2);
void Midpoint3(Point4f* out, const Point3f& a, const Point3f& b);
void Centroid4(Point4f* out, const Point3f& a, const Point3f& b, const Point3f& c,
               const Point3f& d);

// Fixed-point family: Angle16 angles, the sine and cosine tables, 32-bit wrapping products.
void RotatePairFixed(std::int32_t* a, std::int32_t* b, std::int32_t angle);
void RotateAroundFixed(std::int32_t* x, std::int32_t* y, std::int32_t angle, std::int32_t cx,
                       std::int32_t cy);
void RotatePoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t angleX,
                       std::int32_t angleY, std::int32_t angleZ);
void TranslatePoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t dx,
                          std::int32_t dy, std::int32_t dz);
void ProjectPoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t dist);
void TransformPoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t angleX,
                          std::int32_t angleY, std::int32_t angleZ, std::int32_t cx,
                          std::int32_t cy, std::int32_t zOffset, std::int32_t dist);
std::int32_t Dot3Fixed(const Point3i& a, const Point3i& b);

}  // namespace tarvelo
