/*
 * Rotates, moves and projects single points in place, once in floats and once in wrapping fixed
 * point. A full transform has a fixed order: turn about x, y and z, add the depth offset, project,
 * then add the screen centre. The two inverse-pair helpers do the turning for the three-axis
 * rotations of both families. No results are kept between calls.
 */
#include "draw/vector3d.h"

#include <cmath>

#include "pipeline/portable_math.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

// The inverse-sense pair rotation shared by the point rotations:
// (a, b) -> (a cos + b sin, b cos - a sin).
inline void InversePair(float* a, float* b, double c, double s) {
  // Both results come from the old pair before either is stored; writing *a first would feed its
  // new value into nb.
  const double na = double(*a) * c + double(*b) * s;
  const double nb = double(*b) * c - double(*a) * s;
  *a = float(na);
  *b = float(nb);
}

// The factors carry 15 fraction bits, so 16384 means one half: 100 * 16384 >> 15 = 50. While |a| +
// |b| stays below 65536 the sums fit 32 bits; larger coordinates wrap.
inline void InversePairFixed(std::int32_t* a, std::int32_t* b, std::int32_t angle) {
  const std::int32_t c = CosA(angle), s = SinA(angle);
  const std::int32_t na = AddWrap(MulWrap(*a, c), MulWrap(*b, s)) >> 15;
  const std::int32_t nb = SubWrap(MulWrap(*b, c), MulWrap(*a, s)) >> 15;
  *a = na;
  *b = nb;
}

}  // namespace

// A quarter turn takes (1, 0) to about (0, 1); RotatePairInverse takes it to about (0, -1).
void RotatePair(float* a, float* b, float angle) {
  const double c = math::Cos(double(angle)), s = math::Sin(double(angle));
  const double na = double(*a) * c - double(*b) * s;
  const double nb = double(*a) * s + double(*b) * c;
  *a = float(na);
  *b = float(nb);
}

void RotatePairInverse(float* a, float* b, float angle) {
  InversePair(a, b, math::Cos(double(angle)), math::Sin(double(angle)));
}

void RotatePoint3(float* x, float* y, float* z, float angleX, float angleY, float angleZ) {
  InversePair(y, z, math::Cos(double(angleX)), math::Sin(double(angleX)));
  // The pair is (z, x), not (x, z): the cyclic order gives all three axes the same sense of
  // rotation.
  InversePair(z, x, math::Cos(double(angleY)), math::Sin(double(angleY)));
  InversePair(x, y, math::Cos(double(angleZ)), math::Sin(double(angleZ)));
}

void TranslatePoint3(float* x, float* y, float* z, int dx, int dy, int dz) {
  *x += float(dx);
  *y += float(dy);
  *z += float(dz);
}

void ProjectPoint3(float* x, float* y, float* z, int dist) {
  float d = *z + float(dist);
  // The floor of 16 keeps points at or behind the eye from dividing by zero or flipping sign. With
  // dist 256, a point at z = 256 is halved and one at z = 0 keeps its size.
  if (d <= 16.0f) d = 16.0f;
  const float f = float(dist) / d;
  *x *= f;
  *y *= f;
}

// On return x and y are screen coordinates, while z is the rotated, offset depth, not scaled by
// the projection.
void TransformPoint3(float* x, float* y, float* z, float angleX, float angleY, float angleZ,
                     int cx, int cy, int zOffset, int dist) {
  RotatePoint3(x, y, z, angleX, angleY, angleZ);
  *z += float(zOffset);
  ProjectPoint3(x, y, z, dist);
  *x += float(cx);
  *y += float(cy);
}

float Dot3(const Point3f& a, const Point3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Cross3(Point3f* out, const Point3f& a, const Point3f& b) {
  // Built in a local first, so out may be the same object as a or b.
  const Point3f r{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  *out = r;
}

// Swapping p1 and p2 flips the normal: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1).
void FaceNormal(Point3f* out, const Point3f& p0, const Point3f& p1, const Point3f& p2) {
  const Point3f u{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
  const Point3f v{p0.x - p2.x, p0.y - p2.y, p0.z - p2.z};
  Point3f n;
  Cross3(&n, u, v);
  const float len = std::sqrt(Dot3(n, n));
  // Coincident or collinear points have no normal; they yield the zero vector instead of a
  // division by zero.
  if (len == 0.0f) {
    *out = Point3f{0.0f, 0.0f, 0.0f};
    return;
  }
  const float inv = 1.0f / len;
  *out = Point3f{n.x * inv, n.y * inv, n.z * inv};
}

// Leaves out->w as it was, as Centroid4 does.
void Midpoint3(Point4f* out, const Point3f& a, const Point3f& b) {
  out->x = (a.x + b.x) * 0.5f;
  out->y = (a.y + b.y) * 0.5f;
  out->z = (a.z + b.z) * 0.5f;
}

void Centroid4(Point4f* out, const Point3f& a, const Point3f& b, const Point3f& c,
               const Point3f& d) {
  out->x = (a.x + b.x + c.x + d.x) * 0.25f;
  out->y = (a.y + b.y + c.y + d.y) * 0.25f;
  out->z = (a.z + b.z + c.z + d.z) * 0.25f;
}

void RotatePairFixed(std::int32_t* a, std::int32_t* b, std::int32_t angle) {
  const std::int32_t c = CosA(angle), s = SinA(angle);
  const std::int32_t na = SubWrap(MulWrap(*a, c), MulWrap(*b, s)) >> 15;
  const std::int32_t nb = AddWrap(MulWrap(*a, s), MulWrap(*b, c)) >> 15;
  *a = na;
  *b = nb;
}

// Turns in the inverse sense, opposite to RotatePairFixed for the same angle.
void RotateAroundFixed(std::int32_t* x, std::int32_t* y, std::int32_t angle, std::int32_t cx,
                       std::int32_t cy) {
  std::int32_t dx = SubWrap(*x, cx), dy = SubWrap(*y, cy);
  InversePairFixed(&dx, &dy, angle);
  *x = AddWrap(cx, dx);
  *y = AddWrap(cy, dy);
}

void RotatePoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t angleX,
                       std::int32_t angleY, std::int32_t angleZ) {
  InversePairFixed(y, z, angleX);
  InversePairFixed(z, x, angleY);
  InversePairFixed(x, y, angleZ);
}

void TranslatePoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t dx,
                          std::int32_t dy, std::int32_t dz) {
  *x = AddWrap(*x, dx);
  *y = AddWrap(*y, dy);
  *z = AddWrap(*z, dz);
}

// Multiplies before dividing to keep the fraction: 100 * 256 / 512 = 50, whereas 256 / 512 alone
// would be 0. The product wraps if it exceeds 32 bits.
void ProjectPoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t dist) {
  std::int32_t d = AddWrap(*z, dist);
  if (d <= 16) d = 16;
  *x = MulWrap(*x, dist) / d;
  *y = MulWrap(*y, dist) / d;
}

void TransformPoint3Fixed(std::int32_t* x, std::int32_t* y, std::int32_t* z, std::int32_t angleX,
                          std::int32_t angleY, std::int32_t angleZ, std::int32_t cx,
                          std::int32_t cy, std::int32_t zOffset, std::int32_t dist) {
  RotatePoint3Fixed(x, y, z, angleX, angleY, angleZ);
  *z = AddWrap(*z, zOffset);
  ProjectPoint3Fixed(x, y, z, dist);
  *x = AddWrap(*x, cx);
  *y = AddWrap(*y, cy);
}

// No shift is applied, so the result carries the scales of both inputs multiplied together.
std::int32_t Dot3Fixed(const Point3i& a, const Point3i& b) {
  return AddWrap(AddWrap(MulWrap(a.x, b.x), MulWrap(a.y, b.y)), MulWrap(a.z, b.z));
}

}  // namespace tarvelo
