#pragma once
#include <cstdint>

#include "draw/mesh/mesh_vertex.h"
#include "pipeline/render_context.h"

// The eye: two shaded eyeballs that look around and roll, and a wobbling mouth below them.
namespace tarvelo::animations {

inline constexpr int kEyeRows = 16;
inline constexpr int kEyeColumns = 32;

// Lives as long as the library and is never reset. Counters that keep growing are unsigned
// and wrap.
struct EyeState {
  std::uint32_t look = 0;      // grows by level / 64 per frame
  double held = 0.0;           // peak-held level
  std::uint32_t spin = 256;    // roll speed, kicked by beats
  std::int32_t direction = 1;  // roll direction, +1 or -1
  std::uint32_t roll[2] = {};  // roll phases of the left and right eye, 0 .. 65535
  std::uint32_t mouth = 0;     // wobble counter of the mouth
};
EyeState& EyeFamily();

// How far an eye's roll phase moves this frame: the floor of direction * spin * factor / 512
// (factor 1025 for the left eye, 950 for the right), so backward rolls round down too.
std::int32_t EyeRollStep(std::int32_t direction, std::uint32_t spin, std::int32_t factor);

// The projected sphere of one eye from the last frame (16 rows from the pupil, 32 columns).
const MeshVertex* EyeVertices(int eye);

// Cubic Bezier curve from (x0, y0) to (x3, y3) with control points (x1, y1) and (x2, y2),
// drawn as 29 anti-aliased segments.
void DrawBezierLine(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2, std::int32_t x3, std::int32_t y3,
                    std::int32_t width, std::uint32_t colour);

// Two lips between the fixed corners (cx - w/2, y) and (cx + w/2, y) whose control points
// wander with the mouth counter, which this advances by one.
void DrawMouth(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip, std::int32_t cx,
               std::int32_t y, std::int32_t w, std::int32_t width, std::uint32_t colour);

}  // namespace tarvelo::animations
