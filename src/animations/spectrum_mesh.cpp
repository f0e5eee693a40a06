// The 28 spectrum shapes: seven shape builders, each in four drawing modes, behind one
// routine. A shape is one builder function and one row of the shape table.
#include "animations/spectrum_mesh.h"

#include <algorithm>
#include <cmath>

#include "animations/animations.h"
#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/mesh_camera.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr float kColumnTurn = -0.09817477f;  // -pi/32: 64 columns make one revolution
constexpr float kAngleToRadians = 9.58738e-5f;
constexpr float kRadiansToDegrees = 57.2957878f;

std::int32_t Sin(std::int32_t i) {
  return gTables.sine[i & (kTableSize - 1)];
}
std::int32_t Cos(std::int32_t i) {
  return gTables.cosine[i & (kTableSize - 1)];
}

// What a builder may read besides the history.
struct ShapeInput {
  const SpectrumHistory& history;
  std::int32_t scale;
  std::int32_t cx, cy;
  Spectrum3DState& state;
};

using ShapeBuilder = void (*)(const ShapeInput& in, MeshGrid* grid);

MeshVertex& At(MeshGrid* g, int r, int j) {
  return g->vertex[r * kMeshColumns + j];
}

void SetRevolved(MeshGrid* g, int r, int j, float x, float y, float turns) {
  float z = 0.0f;
  RotatePair(&x, &z, turns * kColumnTurn);
  At(g, r, j) = MeshVertex{x, y, z, 0.0f};
}

// A funnel of rings facing the viewer: the newest spectrum is the wide ring in front, older
// rings shrink and recede.
void BuildBlackHole(const ShapeInput& in, MeshGrid* g) {
  const std::int32_t S = in.scale, a = S >> 2;
  std::int32_t radius = 600;
  for (int r = 0; r < kMeshRows; ++r, radius = (3 * radius) / 4) {
    const float z = float(((2 * r - 1) * a) / 16);
    for (int j = 0; j < kMeshColumns; ++j) {
      const std::int32_t rho = ((in.history.h[r][j] + radius) * S) >> 8;
      const std::int32_t x = (Sin(128 * j) * rho) >> 17;
      const std::int32_t y = (-(Cos(128 * j) * rho)) >> 17;
      At(g, r, j) = MeshVertex{float(x), float(y), z, 0.0f};
    }
  }
}

// A surface of revolution whose profile is a widening spiral.
void BuildHeart(const ShapeInput& in, MeshGrid* g) {
  const std::int32_t S = in.scale;
  std::int32_t radius = 320;
  for (int r = 0; r < kMeshRows; ++r, radius = (9 * radius) / 8) {
    const std::int32_t phi = 331 * r;
    for (int j = 0; j < kMeshColumns; ++j) {
      const std::int32_t q = radius + 2 * in.history.h[r][j];
      const std::int32_t x = ((((Cos(phi) * q) >> 15) - 320) * S) >> 12;
      const std::int32_t y = ((((Sin(phi) * q) >> 15) + 640) * S) >> 12;
      SetRevolved(g, r, j, float(x), float(y), float(j));
    }
  }
}

// A torus: the rows go once round the tube, the columns once round the ring.
void BuildDonuts(const ShapeInput& in, MeshGrid* g) {
  const float S = float(in.scale);
  for (int r = 0; r < kMeshRows; ++r) {
    const float angle = float(r) * 0.31415927f;
    const float c = float(math::Cos(double(angle))), s = float(math::Sin(double(angle)));
    for (int j = 0; j < kMeshColumns; ++j) {
      const float f = float((3 * in.history.h[r][j]) / 16 + 20);
      const float x = (f * c - 100.0f) * S * (1.0f / 256.0f);
      const float y = f * s * S * (1.0f / 256.0f);
      SetRevolved(g, r, j, x, y, float(j));
    }
  }
}

// A sheet facing the viewer with the heights pushed toward it; older rows lie lower and
// flatter.
void BuildFlat(const ShapeInput& in, MeshGrid* g) {
  const std::int32_t S = in.scale;
  for (int r = 0; r < kMeshRows; ++r) {
    const std::int32_t y = ((10 - r) * S) >> 4;
    for (int j = 0; j < kMeshColumns; ++j) {
      const std::int32_t x = ((7 * j - 224) * S) >> 8;
      const std::int32_t z = (in.history.h[r][j] * (20 - r) * S) >> 14;
      At(g, r, j) = MeshVertex{float(x), float(y), float(z), 0.0f};
    }
  }
}

// A sphere of latitude rows, open at the poles; its columns run from 63 down.
void BuildBall(const ShapeInput& in, MeshGrid* g) {
  const std::int32_t S = in.scale;
  for (int r = 0; r < kMeshRows; ++r) {
    // From -1750 to +1750; the mask keeps the negative latitudes inside the tables.
    const std::int32_t phi = ((3500 * r) / 19 - 1750) & (kTableSize - 1);
    for (int j = 0; j < kMeshColumns; ++j) {
      const std::int32_t rho = ((in.history.h[r][j] + 400) * S) >> 8;
      const std::int32_t x = (Cos(phi) * rho) >> 17;
      const std::int32_t y = (Sin(phi) * rho) >> 17;
      SetRevolved(g, r, j, float(x), float(y), float(63 - j));
    }
  }
}

// A cylinder whose wall bulges with the spectrum.
void BuildPost(const ShapeInput& in, MeshGrid* g) {
  const std::int32_t S = in.scale;
  for (int r = 0; r < kMeshRows; ++r) {
    const std::int32_t y = ((10 - r) * S) >> 5;
    for (int j = 0; j < kMeshColumns; ++j) {
      const std::int32_t x = (((3 * in.history.h[r][j]) / 16 + 100) * S) / 256;
      SetRevolved(g, r, j, float(x), float(y), float(j));
    }
  }
}

std::uint32_t WormColour(int j, std::int32_t k) {
  const std::int32_t i = ColumnHueIndex(j), i2 = (i + 4096) & (kTableSize - 1);
  const auto channel = [k](std::int32_t t) {
    return std::uint32_t(std::min(((t * k) >> 15) + k, 255));
  };
  return (channel(Cos(i)) << 16) | (channel(Sin(i)) << 8) | channel(Cos(i2));
}

// A ribbon trailing a spinning arm: the head row is the arm, placed on screen directly, and
// each older row eases a tenth of the way toward the row in front of it every frame. The
// heights only set the brightness.
void BuildWorm(const ShapeInput& in, MeshGrid* g) {
  Spectrum3DState& s = in.state;
  const float ax = float(s.angleA) * kAngleToRadians + 0.06f;
  const float ay = float(s.angleB) * kAngleToRadians + 0.06f;
  const float az = float(s.angleC) * kAngleToRadians + 0.06f;
  const float S = float(in.scale), cx = float(in.cx), cy = float(in.cy);
  const auto place = [&](int r, int j, const Point4f& p) {
    At(g, r, j) = MeshVertex{S * p.x / 256.0f + cx, S * p.y / 256.0f + cy, S * p.z / 256.0f, 0.0f};
  };
  for (int j = 0; j < kMeshColumns; ++j) {
    Point4f& head = s.wormTrail[0][j];
    head = Point4f{float(4 * j + 64), 0.0f, 0.0f, head.w};
    TransformPoint3(&head.x, &head.y, &head.z, ax, ay, az, 0, 0, 0, 400);
    place(0, j, head);
    g->colour[j] = WormColour(j, (in.history.h[0][j] >> 1) + 32);
  }
  for (int r = kMeshRows - 1; r >= 1; --r)
    for (int j = 0; j < kMeshColumns; ++j) {
      Point4f& p = s.wormTrail[r][j];
      const Point4f& ahead = s.wormTrail[r - 1][j];
      p.x = 0.9f * p.x + 0.1f * ahead.x;
      p.y = 0.9f * p.y + 0.1f * ahead.y;
      p.z = 0.9f * p.z + 0.1f * ahead.z;
    }
  for (int r = 1; r < kMeshRows; ++r)
    for (int j = 0; j < kMeshColumns; ++j) {
      place(r, j, s.wormTrail[r][j]);
      g->colour[r * kMeshColumns + j] = WormColour(j, (in.history.h[r][j] >> 1) + 80);
    }
}

struct ShapeRow {
  ShapeBuilder build;
  bool columnsWrap, rowsWrap;
  bool screenSpace;  // places its vertices on screen itself, without the camera
};

// Indexed by MeshShape.
constexpr ShapeRow kShapes[] = {
    {BuildBlackHole, true, false, false}, {BuildHeart, true, false, false},
    {BuildDonuts, true, true, false},     {BuildFlat, false, false, false},
    {BuildWorm, false, false, true},      {BuildBall, true, false, false},
    {BuildPost, true, false, false},
};

MeshGrid gGrid;

void BuildInto(MeshShape shape, const ClipRect& clip, MeshGrid* grid) {
  const ShapeRow& row = kShapes[int(shape)];
  const ShapeInput in{History(), MeshScale(clip), clip.left + ((clip.right - clip.left) >> 1),
                      clip.top + ((clip.bottom - clip.top) >> 1), Spectrum3DShared()};
  if (!row.screenSpace)
    for (int i = 0; i < kMeshVertices; ++i) grid->colour[i] = ColumnColour(i % kMeshColumns);
  row.build(in, grid);
}

}  // namespace

SpectrumHistory& History() {
  static SpectrumHistory history;
  return history;
}

Spectrum3DState& Spectrum3DShared() {
  static Spectrum3DState state;
  return state;
}

std::int32_t MeshScale(const ClipRect& clip) {
  return ((clip.right - clip.left + clip.bottom - clip.top) * 256) / 1120;
}

std::int32_t ColumnHueIndex(int j) {
  return (128 * j - 1536) & (kTableSize - 1);
}

std::uint32_t ColumnColour(int j) {
  const std::int32_t i = ColumnHueIndex(j), i2 = (i + 4096) & (kTableSize - 1);
  const auto channel = [](std::int32_t t) { return std::uint32_t(((t * 127) >> 15) + 127); };
  return (channel(Cos(i)) << 16) | (channel(Sin(i)) << 8) | channel(Cos(i2));
}

void PushSpectrum(SpectrumHistory* history, std::int16_t* prevHeight, const std::uint8_t* spectrum,
                  std::int32_t divisor) {
  for (int k = 0; k < kMeshColumns; ++k) {
    const std::int32_t s = spectrum[8 + k];
    // The raw byte is compared with the boosted previous value, so a falling column keeps
    // decaying even where the boosted byte would be higher.
    std::int32_t v = s >= prevHeight[k] ? ((16 + k) * s) / divisor : (prevHeight[k] * 7) / 8;
    v = std::min(v, kMaxMeshHeight);
    history->h[0][k] = prevHeight[k] = std::int16_t(v);
  }
  for (int r = kMeshRows - 1; r >= 1; --r)
    std::copy(history->h[r - 1], history->h[r - 1] + kMeshColumns, history->h[r]);
}

void DrawMeshMode(RenderContext* ctx, MeshGrid* grid, MeshMode mode, bool rowsWrap,
                  bool columnsWrap, const MeshLight& light) {
  switch (mode) {
    case MeshMode::Dot:
      DrawMeshDots(ctx->destination, ctx->clip, ctx->pitch, grid->vertex, grid->colour,
                   kMeshColumns, kMeshRows);
      break;
    case MeshMode::Alpha:
      DrawMeshAlpha(ctx->destination, ctx->clip, ctx->pitch, grid->vertex, grid->colour,
                    kMeshColumns, kMeshRows, rowsWrap, columnsWrap);
      break;
    case MeshMode::Surface:
      DrawMeshSurface(ctx->destination, ctx->clip, ctx->pitch, grid->vertex, grid->colour, rowsWrap,
                      columnsWrap, kMeshColumns, kMeshRows, light);
      break;
    case MeshMode::Line:
      DrawMeshLines(ctx->destination, ctx->clip, ctx->pitch, grid->vertex, grid->colour, rowsWrap,
                    columnsWrap, kMeshColumns, kMeshRows, light);
      break;
  }
}

void AdvanceSpin(Spectrum3DState* s, bool beat) {
  if (beat)
    s->speed += 800;
  else
    s->speed = (s->speed * 15) >> 4;
  if (beat) {
    s->signX = 2 * (RandomDraw() % 2) - 1;
    s->signY = 2 * (RandomDraw() % 2) - 1;
    s->signZ = 2 * (RandomDraw() % 2) - 1;
  }
  // The products may wrap; taken unsigned, the shifted step of a negative product is the
  // floor of its quotient in the low 16 bits, which is all the angle keeps.
  const std::uint32_t v = s->speed + 32;
  const auto step = [v](std::int32_t sign, std::uint32_t rate) {
    return std::uint16_t((v * std::uint32_t(sign) * rate) >> 9);
  };
  s->angleA = std::uint16_t(s->angleA + step(s->signX, 475));
  s->angleB = std::uint16_t(s->angleB + step(s->signY, 775));
  s->angleC = std::uint16_t(s->angleC + step(s->signZ, 525));
}

void BuildShape(MeshShape shape, const ClipRect& clip, MeshGrid* grid) {
  BuildInto(shape, clip, grid);
}

void Spectrum3D(RenderContext* ctx, MeshShape shape, MeshMode mode) {
  const ClipRect& clip = ctx->clip;
  // Only the depth-tested modes read the depth buffer, so only they pay for its clear.
  if (mode == MeshMode::Surface || mode == MeshMode::Line) ClearDepthBuffer(clip, ctx->pitch);
  const std::int32_t S = MeshScale(clip);
  Spectrum3DState& s = Spectrum3DShared();
  AdvanceSpin(&s, ctx->beat == 1);
  PushSpectrum(&History(), s.prevHeight, ctx->spectrum, 16);
  BuildInto(shape, clip, &gGrid);

  if (ctx->firstFrame == 1) {
    ResetCamera();
    SetViewport(clip.left, clip.top, clip.right, clip.bottom);
    SetPerspective(60.0f, float(S));
  }
  const ShapeRow& row = kShapes[int(shape)];
  if (!row.screenSpace) {
    SetMatrixMode(kMatrixModel);
    LoadIdentity();
    SetMatrixMode(kMatrixView);
    LoadIdentity();
    LookAt(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    RotateAxis(float(s.angleA) * kAngleToRadians * kRadiansToDegrees, 1.0f, 0.0f, 0.0f);
    RotateAxis(float(s.angleB) * kAngleToRadians * kRadiansToDegrees, 0.0f, 1.0f, 0.0f);
    RotateAxis(float(s.angleC) * kAngleToRadians * kRadiansToDegrees, 0.0f, 0.0f, 1.0f);
    TransformMesh(gGrid.vertex, kMeshRows, kMeshColumns);
  }

  ++s.lightFrame;
  // The counter wraps after years of frames; read as signed it keeps the light moving.
  const double frame = double(std::int32_t(s.lightFrame));
  const Point3f direction{float(math::Cos(frame * 0.061)), float(math::Sin(frame * 0.081)), 0.6f};
  const MeshLight light{direction, 90, 90, 90, 4.0f, 6};
  DrawMeshMode(ctx, &gGrid, mode, row.rowsWrap, row.columnsWrap, light);
}

#define TARVELO_SPECTRUM3D(ShapeName)                         \
  void Spectrum3D##ShapeName##Dot(RenderContext* ctx) {       \
    Spectrum3D(ctx, MeshShape::ShapeName, MeshMode::Dot);     \
  }                                                           \
  void Spectrum3D##ShapeName##Alpha(RenderContext* ctx) {     \
    Spectrum3D(ctx, MeshShape::ShapeName, MeshMode::Alpha);   \
  }                                                           \
  void Spectrum3D##ShapeName##Surface(RenderContext* ctx) {   \
    Spectrum3D(ctx, MeshShape::ShapeName, MeshMode::Surface); \
  }                                                           \
  void Spectrum3D##ShapeName##Line(RenderContext* ctx) {      \
    Spectrum3D(ctx, MeshShape::ShapeName, MeshMode::Line);    \
  }

TARVELO_SPECTRUM3D(BlackHole)
TARVELO_SPECTRUM3D(Heart)
TARVELO_SPECTRUM3D(Donuts)
TARVELO_SPECTRUM3D(Flat)
TARVELO_SPECTRUM3D(Worm)
TARVELO_SPECTRUM3D(Ball)
TARVELO_SPECTRUM3D(Post)

#undef TARVELO_SPECTRUM3D

}  // namespace tarvelo::animations
