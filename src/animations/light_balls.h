#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// The tumbling light and ball rows: a small 3D arrangement of lights or balls in front of the
// viewer, spun by beats, drifting on a slow circle, with the camera closer when it is loud.
namespace tarvelo::animations {

// The motion the light row, the ball row and the spectrum balls share. Each routine has its
// own, living as long as the library and never reset.
struct SpinMotion {
  std::uint32_t speed = 256;             // kicked by 1600 on a beat, otherwise falls by 15/16
  std::uint16_t ax = 0, ay = 0, az = 0;  // turn angles (Angle16)
  std::int32_t drift = 0;                // drift phase, one turn in 128 frames
  double heldLevel = 0.0;                // peak-held loudness
};

struct LightRowState {  // Lights_3D and Lights_3D2
  SpinMotion motion;
  double held[8] = {};
};
struct BallRowState {  // Balls_3D
  SpinMotion motion;
  double held[8] = {};
};
struct SpectrumBallState {  // Spectrum3DBalls and Spectrum3DBalls2
  SpinMotion motion;
  double held[128] = {};
};
struct OrbitBallState {  // Balls_3D_XYZ
  float spin = 0.0f;
  std::int32_t phase = 0;
};
LightRowState& LightRow();
BallRowState& BallRow();
SpectrumBallState& SpectrumBalls();
OrbitBallState& OrbitBalls();

// The order the ring of spectrum balls is painted in: from the farthest ball (greatest z,
// the first of equals) along both sides of the ring toward the nearest.
void RingDrawOrder(const std::int32_t z[128], std::int32_t order[128]);

// Medium-bright colour wheel (channels 0 .. 200) at an Angle16 hue.
std::uint32_t HueColour(std::int32_t hue);

// Additive light with a paraboloid fall-off, twice the colour at the centre at intensity
// 256. Unclipped: r 1 .. 362. Clipped: r capped at 256, pixels strictly inside the clip's
// left and top edges and left of right, above bottom.
void DrawSoftLight(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                   std::int32_t r, std::uint32_t colour, std::int32_t intensity);
void DrawSoftLightClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                          std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour,
                          std::int32_t intensity);
// Opaque ball lit from the upper left; r capped at 256, and a ball of radius below 1 is not
// drawn. The clipped form keeps to the clip as the soft light does.
void DrawLitBall(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                 std::int32_t r, std::uint32_t colour);
void DrawLitBallClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                        std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t colour);

}  // namespace tarvelo::animations
