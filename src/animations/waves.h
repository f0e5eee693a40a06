#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// Wave animations: the waveform (channel 0) laid flat across the picture or along a turning
// line through the centre. The state lives as long as the library and is never reset.
namespace tarvelo::animations {

struct WaveFamilyState {
  std::int32_t dotCounter = 0;      // WaveDot's colour counter
  std::int32_t dot2Counter = 0;     // WaveDot2's
  std::int32_t surfaceCounter = 0;  // WaveSurface's
  std::int32_t lineColumn = 0;      // WaveLine: column counter, kept below the width
  std::uint16_t lineAngle = 0;      // WaveLine: Angle16
  std::int32_t rainbowColumn = 0;   // shared by WaveRainbow and WaveRainbowAdd
  std::uint16_t rainbowAngle = 0;
};
WaveFamilyState& WaveState();

struct WaveRgb {
  std::int32_t red, green, blue;  // each 55..255
};
// The slowly drifting colour of counter t; the three channels never move in step.
WaveRgb WaveColour(std::int32_t t);

// The white beat line of the flat family: 160 samples across the picture, 5 pixels wide.
void DrawBeatWave(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                  const std::int8_t* waveform);

// WaveLine's line: a white core fading through the colour to black w pixels to each side
// across the minor axis, overwriting. Both end points must lie inside the clip rectangle.
void DrawProfileLine(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                     std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::uint32_t colour, std::int32_t w);

}  // namespace tarvelo::animations
