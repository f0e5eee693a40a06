#include <gtest/gtest.h>

#include <cmath>

#include "draw/vector3d.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

class Vector3dTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildTables(); }
};

TEST_F(Vector3dTest, RotatePairFixedQuarterTurnAndWrap) {
  for (std::int32_t angle : {16384, 16384 + 65536, 16384 - 65536}) {
    std::int32_t a = 1000, b = 0;
    RotatePairFixed(&a, &b, angle);
    EXPECT_EQ(a, 0) << angle;
    EXPECT_EQ(b, 1000) << angle;
  }
}

TEST_F(Vector3dTest, FixedRotationShiftsArithmetically) {
  // A half turn of (1, 0): cos = -32768, so (1 * -32768) >> 15 = -1 exactly.
  std::int32_t a = 1, b = 0;
  RotatePairFixed(&a, &b, 32768);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 0);
  // Small negative values round toward minus infinity, not toward zero.
  std::int32_t c = -1, d = 0;
  RotatePairFixed(&c, &d, 1024);  // 1/64 of a turn, sin > 0
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, -1);
}

TEST_F(Vector3dTest, RotateAroundFixedUsesInverseSense) {
  std::int32_t x = 110, y = 50;
  RotateAroundFixed(&x, &y, 16384, 100, 50);  // (10, 0) about the centre, inverse sense
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 40);
}

TEST_F(Vector3dTest, RotatePoint3FixedAxisOrder) {
  // About x by a quarter turn: (y, z) -> (y cos + z sin, z cos - y sin) = (z, -y).
  std::int32_t x = 5, y = 100, z = 0;
  RotatePoint3Fixed(&x, &y, &z, 16384, 0, 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, -100);
  // Then about y a quarter turn uses the new z: (z, x) -> (z cos + x sin, x cos - z sin).
  std::int32_t x2 = 0, y2 = 100, z2 = 0;
  RotatePoint3Fixed(&x2, &y2, &z2, 16384, 16384, 0);
  EXPECT_EQ(z2, 0);
  EXPECT_EQ(x2, 100);
}

TEST_F(Vector3dTest, ProjectFixedNearLimitAndTruncation) {
  std::int32_t x = 10, y = -10, z = -300;
  ProjectPoint3Fixed(&x, &y, &z, 256);
  EXPECT_EQ(x, 160);  // d clamped to 16: x * 256 / 16
  EXPECT_EQ(y, -160);
  EXPECT_EQ(z, -300);
  std::int32_t a = 7, b = -7, c = 100;
  ProjectPoint3Fixed(&a, &b, &c, 256);  // 7 * 256 / 356 = 5.03 -> 5, -5 toward zero
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, -5);
}

TEST_F(Vector3dTest, TransformFixedOrder) {
  std::int32_t x = 100, y = 0, z = 0;
  TransformPoint3Fixed(&x, &y, &z, 0, 0, 0, 320, 240, 256, 256);
  EXPECT_EQ(x, 320 + 50);  // 100 * 256 / 512
  EXPECT_EQ(y, 240);
  EXPECT_EQ(z, 256);
}

TEST_F(Vector3dTest, Dot3FixedWraps) {
  const Point3i a{65536, 0, 1}, b{65536, 0, 2};
  EXPECT_EQ(Dot3Fixed(a, b), 2);  // 2^32 wraps to 0
}

TEST_F(Vector3dTest, FloatPairRoundTrip) {
  float a = 3.5f, b = -7.25f;
  RotatePair(&a, &b, 0.7f);
  RotatePairInverse(&a, &b, 0.7f);
  EXPECT_NEAR(a, 3.5f, 1e-5);
  EXPECT_NEAR(b, -7.25f, 1e-5);
}

TEST_F(Vector3dTest, FloatProjectionAndTransform) {
  float x = 10, y = 20, z = -300;
  ProjectPoint3(&x, &y, &z, 256);
  EXPECT_FLOAT_EQ(x, 160.0f);
  EXPECT_FLOAT_EQ(y, 320.0f);
  float px = 100, py = 0, pz = 0;
  TransformPoint3(&px, &py, &pz, 0, 0, 0, 320, 240, 256, 256);
  EXPECT_FLOAT_EQ(px, 370.0f);
  EXPECT_FLOAT_EQ(py, 240.0f);
  // Float and fixed rotations agree to within a unit.
  float fx = 0, fy = 100, fz = 50;
  RotatePoint3(&fx, &fy, &fz, 0.5f, 1.0f, -0.3f);
  std::int32_t ix = 0, iy = 100, iz = 50;
  RotatePoint3Fixed(&ix, &iy, &iz, std::int32_t(0.5 / (2 * M_PI) * 65536),
                    std::int32_t(1.0 / (2 * M_PI) * 65536), std::int32_t(-0.3 / (2 * M_PI) * 65536));
  EXPECT_NEAR(fx, ix, 2.0);
  EXPECT_NEAR(fy, iy, 2.0);
  EXPECT_NEAR(fz, iz, 2.0);
}

TEST_F(Vector3dTest, NormalsCrossAndMidpoints) {
  Point3f n;
  FaceNormal(&n, {1, 1, 1}, {1, 1, 1}, {1, 1, 1});
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.z, 0.0f);
  FaceNormal(&n, {0, 0, 0}, {-1, 0, 0}, {0, -1, 0});  // u = (1,0,0), v = (0,1,0)
  EXPECT_FLOAT_EQ(n.z, 1.0f);
  Point3f c;
  Cross3(&c, {1, 0, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(c.z, 1.0f);
  EXPECT_FLOAT_EQ(Dot3({1, 2, 3}, {4, 5, 6}), 32.0f);
  Point4f m{0, 0, 0, 9.0f};
  Midpoint3(&m, {0, 2, 4}, {2, 4, 6});
  EXPECT_FLOAT_EQ(m.x, 1.0f);
  EXPECT_FLOAT_EQ(m.z, 5.0f);
  EXPECT_EQ(m.w, 9.0f);  // the spare value is not written
  Centroid4(&m, {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4});
  EXPECT_FLOAT_EQ(m.x, 1.0f);
  EXPECT_FLOAT_EQ(m.y, 1.0f);
  EXPECT_FLOAT_EQ(m.z, 1.0f);
}

}  // namespace
}  // namespace tarvelo
