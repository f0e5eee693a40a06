#pragma once
#include <cstddef>
#include <cstdint>

namespace tarvelo {

// Every picture lives in a raster of this one shape: a 1024 x 768 picture area inside an
// 8-pixel guard margin, so neighbour reads a few pixels outside the picture need no checks.
inline constexpr int kPitch = 1040;
inline constexpr int kRawRows = 784;
inline constexpr int kGuard = 8;
inline constexpr int kMaxWidth = 1024;
inline constexpr int kMaxHeight = 768;
inline constexpr int kMinWidth = 200;
inline constexpr int kMinHeight = 150;
inline constexpr std::size_t kRawPixels = std::size_t(kPitch) * kRawRows;
inline constexpr std::size_t kRawBytes = kRawPixels * 4;  // 3261440
inline constexpr std::size_t kOriginOffset = std::size_t(kPitch + 1) * kGuard;  // pixels

// One 1040 x 784 pixel surface (0x00RRGGBB, top-down). It either owns its memory or wraps
// memory someone else made (the Windows layer hands in DIB section bits).
class FrameBuffer {
 public:
  FrameBuffer();                              // owns zeroed memory
  explicit FrameBuffer(std::uint32_t* raw);   // wraps kRawPixels pixels it does not own
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  std::uint32_t* raw() { return raw_; }
  const std::uint32_t* raw() const { return raw_; }
  // Address of picture pixel (0, 0), raw pixel (8, 8): the origin all drawing code gets.
  std::uint32_t* origin() { return raw_ + kOriginOffset; }
  const std::uint32_t* origin() const { return raw_ + kOriginOffset; }
  std::uint32_t& at(int x, int y) { return origin()[std::ptrdiff_t(y) * kPitch + x]; }
  std::uint32_t at(int x, int y) const { return origin()[std::ptrdiff_t(y) * kPitch + x]; }
  void Clear();
  bool valid() const { return raw_ != nullptr; }

  // Opaque slot for the presenter (the Windows layer keeps the drawing context here).
  void* userData = nullptr;

 private:
  std::uint32_t* raw_;
  bool owned_;
};

}  // namespace tarvelo
