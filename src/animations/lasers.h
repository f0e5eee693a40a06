#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// State of the laser family (Laser0, Laser1, Laser2). One pool of rays and one colour scheme
// serve all three and live as long as the library, so switching between them keeps the rays
// in flight.
namespace tarvelo::animations {

inline constexpr int kLaserRays = 512;
inline constexpr int kLaserSchemes = 6;

// Positions and velocities are 16-bit values in 1/32 pixel. Moving a ray keeps only the low
// 16 bits, so in the widest pictures a ray passing 32767 comes back negative and leaves by the
// left-edge test.
struct LaserRay {
  bool active;
  std::int16_t x, y;
  std::int16_t vx, vy;
};

struct LaserState {
  LaserRay rays[kLaserRays] = {};
  std::int32_t scheme = 0;  // 0 .. 5, advances on every beat
};
LaserState& Lasers();

// The streak colour of a scheme.
std::uint32_t LaserColour(std::int32_t scheme);

// One frame of the family: mode 0 fires a volley on beats, mode 1 a few rays every frame.
void LaserFrame(RenderContext* ctx, int mode);

}  // namespace tarvelo::animations
