// Plasma meshes: a plasma image rebuilt every frame and wrapped around a spinning ball, flag,
// struck sheet or struck ball.
#include "animations/plasma_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animations/animations.h"
#include "draw/mesh/depth_buffer.h"
#include "draw/mesh/textured_mesh.h"
#include "draw/vector3d.h"
#include "effects/plasma_palette.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo::animations {
namespace {

constexpr int kRows = kPlasmaMeshRows, kColumns = kPlasmaMeshColumns;
// One grid serves all four variants and is overwritten each frame, so a pointer from
// PlasmaMeshVertices shows whichever variant ran last.
MeshVertex gMesh[kRows * kColumns];

struct Frame {
  std::int32_t left, top, width, height, cx, cy, scale, level;
};

Frame ReadFrame(const RenderContext& ctx) {
  Frame f;
  f.left = ctx.clip.left;
  f.top = ctx.clip.top;
  f.width = ctx.clip.right - ctx.clip.left;
  f.height = ctx.clip.bottom - ctx.clip.top;
  f.cx = f.left + (f.width >> 1);
  f.cy = f.top + (f.height >> 1);
  // Width plus height sets the size: 640 x 480 gives 256, 800 x 600 gives 320.
  f.scale = (f.width + f.height) * 256 / 1120;
  f.level = std::int32_t(ctx.soundLevel) & 255;
  return f;
}

// Latitude of a ball row as a table index: 250 steps apart, row 0 about 82 degrees up.
int Latitude(int r) {
  // The angles run from -1875 at row 0 to 1875 at row 15, so the equator lies between rows 7 and 8
  // and both poles stay open. The mask wraps negative angles into the table.
  return (250 * r - 1875) & (kTableSize - 1);
}

// Longitude of a ball column: columns 0 and 31 meet on the same meridian.
std::int32_t Longitude(int c) {
  return 65536 * c / 31;
}

// A point of a ball of radius rho (quarter pixels) at row r, column c, before the spin.
void BallPoint(std::int32_t rho, int r, int c, std::int32_t* x, std::int32_t* y, std::int32_t* z) {
  // The latitude places the point on a half circle in the x-y plane, and the longitude then swings
  // it about the vertical axis.
  const int phi = Latitude(r);
  *x = MulWrap(gTables.cosine[phi], rho) >> 17;
  *y = MulWrap(gTables.sine[phi], rho) >> 17;
  *z = 0;
  RotatePairFixed(x, z, Longitude(c));
}

// Flag and mountain sheets cover three quarters of the picture (quarter pixels).
std::int32_t SheetX(const Frame& f, int c) {
  return (c * f.width / 31 - (f.width >> 1)) * 3;
}
std::int32_t SheetY(const Frame& f, int r) {
  return (r * f.height / 15 - (f.height >> 1)) * 3;
}

std::int32_t Relax(std::int32_t h) {
  // The division truncates toward zero, so heights of either sign die out completely: 64 becomes
  // 63 and -1 becomes 0, where a right shift would hold -1 for good. The 64-bit product cannot
  // overflow.
  return std::int32_t(std::int64_t(h) * 63 / 64);
}

}  // namespace

PlasmaMeshState& PlasmaMesh() {
  static PlasmaMeshState state;
  return state;
}

const MeshVertex* PlasmaMeshVertices() {
  return gMesh;
}

void StrikePlasmaBall(std::int32_t* heights, int row, int column, std::int32_t level) {
  for (int dr = -1; dr <= 1; ++dr) {
    const int r = row + dr;
    if (r < 0 || r >= kRows) continue;
    for (int dc = -1; dc <= 1; ++dc) {
      // Adding kColumns first keeps the left neighbour of column 0 from going negative: -1 becomes
      // 31.
      const int c = (column + dc + kColumns) % kColumns;
      const std::int32_t weight = dr == 0 && dc == 0 ? 9 : (dr == 0 || dc == 0 ? 3 : 2);
      std::int32_t& v = heights[r * kColumns + c];
      v = AddWrap(v, weight * level);
    }
  }
}

PlasmaScratch PlasmaRegions(std::uint32_t* origin) {
  return PlasmaScratch{origin, reinterpret_cast<std::int32_t*>(origin + kPlasmaHeightsOffset),
                       reinterpret_cast<std::uint8_t*>(origin + kPlasmaSpectrumOffset)};
}

void BuildPlasmaMeshTables(std::int32_t f) {
  const double ff = f;
  // Each factor stays within 1 to 127, so (cos + 1) times it is at most 254 and fits a colour
  // byte.
  const std::int32_t q1 = std::int32_t(math::Cos(ff * 0.053) * 63 + 64);
  const std::int32_t q2 = std::int32_t(math::Cos(ff * 0.034) * 63 + 64);
  const std::int32_t q3 = std::int32_t(math::Cos(ff * 0.045) * 63 + 64);
  std::uint32_t* palette = PlasmaPalette();
  for (int i = 0; i < 256; ++i) {
    const double theta = i * kPlasmaTau;
    palette[i] = PlasmaRgb(std::int32_t((math::Cos(theta) + 1) * q1),
                           std::int32_t((math::Cos(1.1 * theta) + 1) * q2),
                           std::int32_t((math::Cos(1.2 * theta) + 1) * q3));
  }
  // The two drifting windowed sines the plasma effects call the moving wave.
  BuildMovingWave(f);
}

void BuildPlasmaTexture(PlasmaMeshState& s, std::uint32_t* texture, std::int32_t width,
                        std::int32_t height) {
  const std::uint32_t* palette = PlasmaPalette();
  const std::uint8_t* wave = PlasmaWave();
  const std::int32_t rows = height / 5;
  for (std::int32_t r = 0; r <= rows; ++r) {
    // This part is constant along a row, so only the wave term that follows x is looked up per
    // texel. The sum can pass 255 and is masked when the palette is read.
    const unsigned rowPart =
        unsigned(wave[(s.ph3 + s.ph3Step * r) & 255]) + wave[(s.ph2 + 3 * r) & 255];
    std::uint32_t* out = texture + std::ptrdiff_t(r) * width;
    const std::int32_t start = s.ph0 - 2 * r;
    // The wave index wraps every 256 texels, so the rest of the row repeats the first 256.
    const std::int32_t period = std::min(width, 256);
    for (std::int32_t x = 0; x < period; ++x)
      out[x] = palette[(wave[(start + s.rowStep * x) & 255] + rowPart) & 255];
    // A width of 640 computes 256 texels, then copies 256 and finally 128. The copies start past
    // the source, so they never overlap it.
    for (std::int32_t x = period; x < width; x += period)
      std::memcpy(out + x, out, std::size_t(std::min(period, width - x)) * sizeof(*out));
  }
  s.ph0 = std::uint8_t(s.ph0 + 3);
  s.ph2 = std::uint8_t(s.ph2 - 1);
  s.ph3 = std::uint8_t(s.ph3 + 4);
}

void PlasmaMeshFrame(RenderContext* ctx, PlasmaMeshVariant variant) {
  PlasmaMeshState& s = PlasmaMesh();
  const Frame f = ReadFrame(*ctx);
  const bool beat = ctx->beat == 1, first = ctx->firstFrame == 1;

  // The peak jumps up with the sound and loses 8 percent per quieter frame, for example 200 to
  // 184.
  if (f.level < s.peak)
    s.peak *= 0.92;
  else
    s.peak = f.level;
  const std::int32_t p = std::int32_t(s.peak);

  if (first) {
    ctx->workBuffer[0] = ctx->borrowBuffer(&ctx->workSlot[0]);
    // Heights and spectrum rows are read before they are fully rewritten, so they have to start at
    // zero.
    if (ctx->workBuffer[0] != nullptr) ctx->clearBuffer(ctx->workBuffer[0]);
    s.speed = 256;
  }
  if (ctx->workBuffer[0] == nullptr) return;  // nothing to keep the texture in
  ctx->keepBuffer(ctx->workSlot[0]);
  const PlasmaScratch scratch = PlasmaRegions(ctx->workBuffer[0]);

  // Plasma time moves with loudness: levels below 64 add nothing and 255 adds 3. The result is
  // stored back as the frame count.
  const std::int32_t time = AddWrap(ctx->frameCount, f.level >> 6);
  ctx->frameCount = time;
  // The texture is painted from these shared tables, so they must be rebuilt first; another plasma
  // may have left its own contents in them.
  BuildPlasmaMeshTables(time);
  // New phases on a beat make the pattern jump instead of drifting on.
  if (beat || first) {
    s.rowStep = std::int8_t(1 - 2 * (RandomDraw() % 2));
    s.ph3Step = std::uint8_t(2 * (1 + RandomDraw() % 3));
    s.ph0 = std::uint8_t(RandomDraw() % 100);
    s.ph2 = std::uint8_t(RandomDraw() % 100);
    s.ph3 = std::uint8_t(RandomDraw() % 100);
  }
  BuildPlasmaTexture(s, scratch.texture, f.width, f.height);

  if (beat) {
    s.speed += 400;
    s.signX = 2 * (RandomDraw() % 2) - 1;
    s.signY = 2 * (RandomDraw() % 2) - 1;
    s.signZ = 2 * (RandomDraw() % 2) - 1;
    if (variant == PlasmaMeshVariant::Mountain) {
      s.strikeX = RandomDraw() % f.width + f.left;
      s.strikeY = RandomDraw() % f.height + f.top;
    } else if (variant == PlasmaMeshVariant::BallMountain) {
      s.strikeColumn = RandomDraw() % kColumns;
      s.strikeRow = RandomDraw() % kRows;
    }
  } else {
    // Loses at least 1/32 per frame, 256 becoming 248, and reaches zero in the end. The constant
    // 1600 below then keeps the mesh turning slowly.
    s.speed = (s.speed * 31) >> 5;
  }
  // The steps wrap in 32 bits and are shifted as unsigned values; only their low 16 bits
  // turn the angles, so a negative direction turns backwards.
  const std::uint32_t v = 25 * s.speed + 1600;
  // With speed 256, v is 8000 and the x angle gains 296 of 65536. With signX at -1 the low 16 bits
  // come out as 65239, a step of 297 backwards.
  s.angleX = std::uint16_t(s.angleX + ((v * std::uint32_t(s.signX) * 19) >> 9));
  s.angleY = std::uint16_t(s.angleY + ((v * std::uint32_t(s.signY) * 11) >> 9));
  s.angleZ = std::uint16_t(s.angleZ + ((v * std::uint32_t(s.signZ) * 21) >> 9));

  // Per-variant shape and view; the ball and the sheets come nearer as the music gets louder.
  std::int32_t zOffset = (256 - p) * 4, distance = 1600;
  std::int32_t* heights = scratch.heights;
  if (variant == PlasmaMeshVariant::Ball) {
    std::uint8_t* rows = scratch.spectrumRows;
    // Every spectrum row moves down one and the oldest drops out. Since ball row r reads spectrum
    // row r, a sound enters at row 0 and travels across the ball, one mesh row per frame. The
    // regions overlap, hence memmove.
    std::memmove(rows + kPlasmaSpectrumBytes, rows,
                 (kPlasmaSpectrumRows - 1) * kPlasmaSpectrumBytes);
    if (ctx->spectrum != nullptr)
      std::memcpy(rows, ctx->spectrum, kPlasmaSpectrumBytes);
    else
      std::memset(rows, 0, kPlasmaSpectrumBytes);
  } else if (variant == PlasmaMeshVariant::Flag) {
    s.wave += 600;
  } else if (variant == PlasmaMeshVariant::Mountain) {
    distance = 6000;  // a flatter perspective
  } else {
    zOffset = 0;
    if (beat) {
      StrikePlasmaBall(heights, s.strikeRow, s.strikeColumn, f.level);
    } else {
      // Heights settle only on frames without a beat, so a new strike adds to what is left of
      // earlier ones.
      for (int i = 0; i < kRows * kColumns; ++i) heights[i] = Relax(heights[i]);
    }
  }
  const std::int32_t baseRadius = (f.scale * 1600) >> 8;

  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      std::int32_t x = 0, y = 0, z = 0;
      std::int32_t& h = heights[r * kColumns + c];
      switch (variant) {
        case PlasmaMeshVariant::Ball: {
          // The 32 columns read spectrum bytes 8 to 39. The 450 added below gives a silent ball
          // its size: at scale 256 the radius value runs from 1800 to 2820.
          const std::int32_t level = scratch.spectrumRows[r * kPlasmaSpectrumBytes + 8 + c];
          BallPoint(((level + 450) * f.scale * 4) >> 8, r, c, &x, &y, &z);
          break;
        }
        case PlasmaMeshVariant::Flag:
          x = SheetX(f, c);
          y = SheetY(f, r);
          // Two crests across the flag, as high as the peak level.
          z = MulWrap(gTables.sine[(512u * unsigned(c) + s.wave) & (kTableSize - 1)], p * 4) >> 17;
          break;
        case PlasmaMeshVariant::Mountain: {
          const std::int32_t gx = c * f.width / 31, gy = r * f.height / 15;
          if (beat) {
            // A dent toward the viewer, deepest at the strike point.
            const std::int32_t dx = gx - s.strikeX + f.left, dy = gy - s.strikeY + f.top;
            // At level 200 the strike point sinks by 1280, and a vertex 40 pixels away by 116. The
            // 10 keeps the divisor above zero at the strike point itself.
            h = AddWrap(h, -64 * f.level / (((dx * dx + dy * dy) >> 4) + 10));
          } else {
            h = Relax(h);
          }
          x = SheetX(f, c);
          y = SheetY(f, r);
          z = h;
          break;
        }
        case PlasmaMeshVariant::BallMountain:
          // The stored height is added to the resting radius, so struck vertices bulge outward and
          // sink back as the height relaxes.
          BallPoint(AddWrap(h, baseRadius), r, c, &x, &y, &z);
          break;
      }
      // The coordinates are quarter pixels, so the screen centre is passed times four and the
      // results are scaled by 0.25 below.
      TransformPoint3Fixed(&x, &y, &z, s.angleX, s.angleY, s.angleZ, 4 * f.cx, 4 * f.cy, zOffset,
                           distance);
      MeshVertex& m = gMesh[r * kColumns + c];
      m.x = float(x) * 0.25f;
      m.y = float(y) * 0.25f;
      m.z = float(z) * 0.25f;
      m.spare = 0.0f;
    }
  }

  // Depths left by an earlier frame would otherwise hide parts of the new mesh.
  ClearDepthBuffer(ctx->clip, ctx->pitch);
  const MeshLight light{{1.0f, 1.0f, 1.0f}, 210, 210, 210, 4.0f, 6};
  // The texture rectangle stops at height / 5, one row short of what was painted.
  DrawTexturedMesh(ctx->destination, scratch.texture, ctx->clip,
                   ClipRect{0, 0, f.width, f.height / 5}, ctx->pitch, f.width, gMesh, kRows,
                   kColumns, light);
}

// The four entries share one state, so peak, angles and phases carry over when the variant
// changes; a first frame resets the speed and the buffer but not the angles.
void Plasma_3D(RenderContext* ctx) {
  PlasmaMeshFrame(ctx, PlasmaMeshVariant::Ball);
}
void Plasma_3D_Flag(RenderContext* ctx) {
  PlasmaMeshFrame(ctx, PlasmaMeshVariant::Flag);
}
void Plasma_3D_Mountain(RenderContext* ctx) {
  PlasmaMeshFrame(ctx, PlasmaMeshVariant::Mountain);
}
void Plasma_3D_Ball_Mountain(RenderContext* ctx) {
  PlasmaMeshFrame(ctx, PlasmaMeshVariant::BallMountain);
}

}  // namespace tarvelo::animations
