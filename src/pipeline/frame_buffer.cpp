/*
 * Allocates, wraps, zeroes and frees the pixel memory behind a picture.
 */
#include "pipeline/frame_buffer.h"

#include <cstring>
#include <new>

namespace tarvelo {

// A failed allocation leaves raw_ null, which valid() reports.
FrameBuffer::FrameBuffer() : raw_(new (std::nothrow) std::uint32_t[kRawPixels]()), owned_(true) {}

FrameBuffer::FrameBuffer(std::uint32_t* raw) : raw_(raw), owned_(false) {}

FrameBuffer::~FrameBuffer() {
  if (owned_) delete[] raw_;
}

void FrameBuffer::Clear() {
  if (raw_) std::memset(raw_, 0, kRawBytes);
}

}  // namespace tarvelo
