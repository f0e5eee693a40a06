#pragma once
// Pieces that tests of drawing families share: a context over a frame's picture, and the
// shared generator's state some draws on, for counting what a frame took.
#include <cstdint>

#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/render_context.h"

namespace tarvelo::testing {

// A context that draws into and reads from the w x h picture of `frame`, clipped to it; every
// other field is left at its zero value for the test to set.
inline RenderContext PictureContext(FrameBuffer& frame, int w, int h) {
  RenderContext ctx{};
  ctx.destination = frame.origin();
  ctx.source = frame.origin();
  ctx.clip = ClipRect{0, 0, w, h};
  ctx.pitch = kPitch;
  ctx.width = w;
  ctx.height = h;
  return ctx;
}

// The shared generator's state after `draws` more draws from `from`; the generator itself is
// left as it was.
inline std::uint32_t RandomStateAfter(std::uint32_t from, long draws) {
  const std::uint32_t saved = Rng().state;
  Rng().state = from;
  for (long i = 0; i < draws; ++i) RandomDraw();
  const std::uint32_t out = Rng().state;
  Rng().state = saved;
  return out;
}

}  // namespace tarvelo::testing
