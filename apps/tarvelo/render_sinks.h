#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo::cli {

// What a render produces, told to every sink before the first frame.
struct SinkFormat {
  int width = 0;
  int height = 0;
  int fps = 0;
  int frames = 0;  // how many frames will follow
};

// One rendered picture: width x height pixels of 0x00RRGGBB, rows `pitch` pixels apart.
struct FrameView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Where rendered frames go. The render loop calls Begin once, Write once per frame in order,
// then End; after any failure (its own, another sink's, or the renderer's) it calls Abort,
// also after a successful End when a sink after this one failed to end. Every failing call returns
// false with a one-line reason.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool Begin(const SinkFormat& format, std::string* error) = 0;
  virtual bool Write(int index, const FrameView& frame, std::string* error) = 0;
  virtual bool End(std::string* error) = 0;
  // Undo what this sink made in this run, as far as it can (files it wrote, folders it
  // created). Must be safe to call at any point, also before Begin.
  virtual void Abort() = 0;
};

// What to do with frame files an earlier render left in the output folder: refuse to start
// (so a shorter run never leaves old frames mixed in with new), or remove them first.
enum class FramesInFolder { kRefuse, kReplace };

// frame_00000.png, frame_00001.png, ... in a folder, created (with missing parents) if it
// does not exist. Each file is written under a temporary name in the same folder and renamed
// when complete, so the folder never holds a half-written frame.
std::unique_ptr<FrameSink> MakePngSequenceSink(const std::string& folder,
                                               FramesInFolder old = FramesInFolder::kRefuse);

// True for the names the PNG sink writes: "frame_" five or more digits ".png".
bool IsFrameFileName(const std::string& name);

// Raw frames on a file descriptor (standard output for piping): width * height words of
// 0x00RRGGBB per frame, each word little-endian, no header. Bytes already sent cannot be
// taken back, so Abort does nothing.
std::unique_ptr<FrameSink> MakeRawSink(int fd);

// Hands every call to several sinks in order and stops at the first failure; the caller's
// Abort then reaches all of them.
class MultiSink final : public FrameSink {
 public:
  void Add(std::unique_ptr<FrameSink> sink) { sinks_.push_back(std::move(sink)); }
  bool empty() const { return sinks_.empty(); }
  bool Begin(const SinkFormat& format, std::string* error) override;
  bool Write(int index, const FrameView& frame, std::string* error) override;
  bool End(std::string* error) override;
  void Abort() override;

 private:
  std::vector<std::unique_ptr<FrameSink>> sinks_;
};

}  // namespace tarvelo::cli
