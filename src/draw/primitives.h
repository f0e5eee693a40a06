#pragma once
#include <cstdint>

#include "pipeline/render_context.h"

// The integer drawing primitives every animation family shares. Pixels are 0x00RRGGBB; a
// primitive gets the address of pixel (0, 0) and the row pitch in pixels, so pixel (x, y) is
// word y * pitch + x. The three channels never carry into each other: additive drawing
// saturates each channel at 255, so overlapping lights burn to white cores.
//
// Unclipped primitives (AddPixelSaturated, DrawGlow, DrawStarGlow, DrawShadedDisc) write
// wherever their shape lies; the caller keeps the whole shape inside the buffer (the 8-pixel
// guard margin of a frame buffer takes shapes overhanging the picture by up to 8 pixels).
namespace tarvelo {

// Per channel: min(old + colour, 255) on the single pixel (x, y).
void AddPixelSaturated(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                       std::uint32_t colour);

// Anti-aliased line of `width` (>= 1) pixels across its minor axis, both end points drawn.
// It never touches the outermost pixel ring of the clip rectangle. Smooth: the two edge
// pixels blend by coverage, the inner ones are overwritten. Add: light added with saturation.
void DrawLineSmooth(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                    std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                    std::uint32_t colour, std::int32_t width);
void DrawLineAdd(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t x0,
                 std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                 std::int32_t width);

// Additive round light with a separable quadratic fall-off, four times over-driven at its
// centre at intensity 256. Radius 1..362, intensity 0..1023. Unclipped.
void DrawGlow(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
              std::int32_t radius, std::uint32_t colour, std::int32_t intensity);
// The same light with the radius capped at 256, lighting only pixels strictly inside the
// clip rectangle's left and top edges (and left of right, above bottom).
void DrawGlowClipped(std::uint32_t* buffer, std::int32_t pitch, const ClipRect& clip,
                     std::int32_t cx, std::int32_t cy, std::int32_t radius, std::uint32_t colour,
                     std::int32_t intensity);
// Additive four-pointed star flare filling the diamond |dx| + |dy| < radius. Unclipped.
void DrawStarGlow(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                  std::int32_t radius, std::uint32_t colour, std::int32_t intensity);

// Transparent bubble: the picture kept at the centre, blending quadratically to the colour at
// the rim. Clipped. Radius >= 1.
void DrawRimDisc(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch, std::int32_t cx,
                 std::int32_t cy, std::int32_t radius, std::uint32_t colour);
// Opaque disc, white at the centre shading quadratically to the colour at the rim.
// Unclipped. Radius >= 1.
void DrawShadedDisc(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                    std::int32_t radius, std::uint32_t colour);

// Ball sprite of size x size pixels at (x, y) with the buffer's pitch. Its channels are maps:
// red = specular highlight (0..200), green = radial ramp (0 at the centre, 128 on the
// inscribed circle), blue = diffuse light (55..255). Only the inscribed circle is meant to be
// sampled. The flag adds a dim second highlight down and to the left.
void MakeBallTexture(std::uint32_t* buffer, std::int32_t pitch, std::int32_t x, std::int32_t y,
                     std::int32_t size, bool secondHighlight);
// Ball of `diameter` tinted with the colour, read from a sprite of `spriteSize` stored at
// `pitch`; clipped to (0, 0, clipW, clipH). Overwrites.
void DrawTexturedBall(std::uint32_t* buffer, std::int32_t pitch, std::int32_t cx, std::int32_t cy,
                      std::int32_t diameter, const std::uint32_t* sprite, std::int32_t spriteSize,
                      std::uint32_t colour, std::int32_t clipW, std::int32_t clipH);
// Glass ball refracting the picture it covers. `temporary` holds at least diameter^2 pixels
// and must not overlap the ball's square in `buffer`.
void DrawLensBall(std::uint32_t* buffer, std::uint32_t* temporary, std::int32_t pitch,
                  std::int32_t cx, std::int32_t cy, std::int32_t diameter,
                  const std::uint32_t* sprite, std::int32_t spriteSize, std::uint32_t colour,
                  std::int32_t clipW, std::int32_t clipH);

// Copies the non-zero pixels of the source rectangle, centred at (cx, cy), clipped to
// (0, 0, clipW, clipH). An odd source width or height loses its last column or row.
void BlitTransparentCentred(std::uint32_t* destination, const std::uint32_t* source,
                            std::int32_t cx, std::int32_t cy, const ClipRect& sourceRect,
                            std::int32_t destinationPitch, std::int32_t sourcePitch,
                            std::int32_t clipW, std::int32_t clipH);

// Draws `text` in a bold OS font `fontHeight` pixels high with its top-left corner at (x, y),
// black staying transparent. The colour is an OS colour value (red in the low byte): it
// reaches the frame with red and blue exchanged. `face` null means the default face.
// Returns 1 when drawn, 0 when no font or image could be made (nothing is drawn then).
std::int32_t DrawFontText(std::uint32_t* buffer, const ClipRect& clip, std::int32_t pitch,
                          const char* text, std::uint32_t colour, std::int32_t x, std::int32_t y,
                          std::int32_t fontHeight, const char* face);

// lo + trunc(sum of n draws * (hi - lo) / (n * 32767)): a value in [lo, hi] that clusters
// toward the middle as n grows. n >= 1. Takes exactly n draws of the shared generator.
std::int32_t RandomRangeAvg(std::int32_t lo, std::int32_t hi, std::int32_t n);

}  // namespace tarvelo
