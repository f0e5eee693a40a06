/*
 * Drives the mesh camera through its free functions and checks the state that Camera() returns,
 * along with the vertices TransformMesh rewrites in place. That state is shared between tests, so
 * the fixture resets it first, then sets the viewport before the perspective because the focal
 * length depends on the row count.
 */
#include <gtest/gtest.h>

#include "draw/mesh/mesh_camera.h"

namespace tarvelo {
namespace {

class MeshCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCamera();
    SetViewport(0, 0, 640, 480);
    SetPerspective(60.0f, 10.0f);
  }
};

TEST_F(MeshCameraTest, FocalLengths) {
  struct Case {
    int rows;
    float fov;
    int focal;
  };
  // focal is rows / 2 / tan(fov / 2), truncated: 240 / tan(30°) = 415.69 gives 415.
  const Case cases[] = {{480, 60, 415}, {768, 60, 665}, {480, 120, 138}, {768, 120, 221}};
  for (const Case& c : cases) {
    SetViewport(0, 0, 640, c.rows);
    SetPerspective(c.fov, 25.7f);
    EXPECT_EQ(Camera().focal, c.focal) << c.rows << " rows at " << c.fov;
    // Negated and truncated toward zero: 25.7 gives -25, where rounding down would give -26.
    EXPECT_EQ(Camera().nearLimit, -25);
  }
  // A zero angle has a zero tangent, so the quotient has no finite value and focal must come out
  // as 32768.
  SetPerspective(0.0f, 1.0f);
  EXPECT_EQ(Camera().focal, 32768);
  SetViewport(0, 0, 640, 0);
  SetPerspective(60.0f, 1.0f);
  EXPECT_EQ(Camera().focal, 0);
}

TEST_F(MeshCameraTest, ProjectionThroughIdentity) {
  // With focal 415, x becomes x * 415 / (415 + z) + 320. At z = 415 the scale is one half, so 100
  // lands on 370.
  MeshVertex v[3] = {{100, 0, 0, 7}, {100, 0, 415, 7}, {1, 1, -500, 7}};
  TransformMesh(v, 1, 3);
  EXPECT_FLOAT_EQ(v[0].x, 420.0f);
  EXPECT_FLOAT_EQ(v[0].y, 240.0f);
  EXPECT_FLOAT_EQ(v[1].x, 370.0f);
  EXPECT_FLOAT_EQ(v[2].x, 415.0f + 320.0f);  // behind the eye: d = 1
  EXPECT_FLOAT_EQ(v[2].z, -500.0f);
  EXPECT_EQ(v[0].spare, 7.0f);
}

TEST_F(MeshCameraTest, ZeroFocalPutsEverythingOnTheCentre) {
  SetViewport(0, 0, 640, 0);
  SetPerspective(60.0f, 1.0f);
  MeshVertex v{123, -45, 6, 0};
  TransformMesh(&v, 1, 1);
  EXPECT_FLOAT_EQ(v.x, 320.0f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
}

TEST_F(MeshCameraTest, RotateAxisZeroAngleIsNoOpAndQuarterTurnAboutZ) {
  RotateAxis(0.0f, 0, 0, 1);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Camera().model[i][j], i == j ? 1.0f : 0.0f);
  RotateAxis(90.0f, 0, 0, 1);
  const auto& m = Camera().model;
  EXPECT_NEAR(m[0][0] * 1, 0.0f, 1e-6);
  // Column 0 holds the image of the x axis.
  EXPECT_NEAR(m[1][0] * 1, -1.0f, 1e-6);  // (1, 0, 0) -> (0, -1, 0)
}

TEST_F(MeshCameraTest, RotationsApplyInCallOrder) {
  // First a quarter turn about z, then about x: (1,0,0) -> (0,-1,0) -> (0, 0, 1).
  RotateAxis(90.0f, 0, 0, 1);
  RotateAxis(90.0f, 1, 0, 0);
  const auto& m = Camera().model;
  EXPECT_NEAR(m[0][0], 0.0f, 1e-6);
  EXPECT_NEAR(m[1][0], 0.0f, 1e-6);
  EXPECT_NEAR(m[2][0], 1.0f, 1e-6);
}

TEST_F(MeshCameraTest, ModeSelectsTheMatrix) {
  // RotateAxis and LoadIdentity act on the selected matrix, so the model must stay identity here.
  SetMatrixMode(kMatrixView);
  RotateAxis(30.0f, 0, 1, 0);
  EXPECT_EQ(Camera().model[0][0], 1.0f);
  EXPECT_NE(Camera().view[0][0], 1.0f);
  LoadIdentity();
  EXPECT_EQ(Camera().view[0][0], 1.0f);
  EXPECT_EQ(Camera().view[0][2], 0.0f);
}

TEST_F(MeshCameraTest, LookAtDefaultIsTranslationAlongZ) {
  LookAt(0, 0, 1, 0, 0, 0, 0, 1, 0);
  const auto& v = Camera().view;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[i][j], i == j ? 1.0f : 0.0f, 1e-6) << i << j;
  EXPECT_NEAR(v[2][3], 1.0f, 1e-6);
  EXPECT_NEAR(v[0][3], 0.0f, 1e-6);
}

TEST_F(MeshCameraTest, LookAtDegenerateCases) {
  LookAt(1, 2, 3, 1, 2, 3, 0, 1, 0);  // no viewing direction: unchanged
  EXPECT_EQ(Camera().view[2][3], 0.0f);
  EXPECT_EQ(Camera().view[0][0], 1.0f);
  LookAt(0, 5, 0, 0, 0, 0, 0, 1, 0);  // up parallel to the view direction: falls back
  const auto& v = Camera().view;
  // Squared length of the view's second row, which must stay a unit vector even though up gives no
  // usable direction.
  float len = 0;
  for (int j = 0; j < 3; ++j) len += v[1][j] * v[1][j];
  EXPECT_NEAR(len, 1.0f, 1e-5);
}

}  // namespace
}  // namespace tarvelo
