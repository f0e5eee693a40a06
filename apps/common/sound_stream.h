#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/sound_data.h"

namespace tarvelo {

// An audio file (anything libsndfile decodes) read a piece at a time as 16-bit PCM, so that
// a long track starts at once and is never held whole.
class SoundFileReader {
 public:
  ~SoundFileReader();
  // Opens the file; false with a one-line reason (as LoadAudioFile words it) when it cannot
  // be read or holds no sound. `headerFrames`, when given, receives the length the file's
  // header claims: more than frames() when the file was cut short.
  bool Open(const std::string& path, std::string* error, std::int64_t* headerFrames = nullptr);
  int sampleRate() const { return rate_; }
  int channels() const { return channels_; }
  // The frames there are to read.
  std::uint64_t frames() const { return frames_; }
  // Up to `count` frames of interleaved samples (every channel) from the current position;
  // how many were read, 0 at the end.
  std::size_t Read(std::int16_t* out, std::size_t count);
  bool Seek(std::uint64_t frame);

 private:
  void* file_ = nullptr;  // SNDFILE*, kept opaque so users need no libsndfile headers
  int rate_ = 0, channels_ = 0;
  std::uint64_t frames_ = 0;
};

// The sound arrays of blocks read from a file through a window that moves along with the
// blocks asked for: a render asks for later and later blocks, and only the frames from the
// current block on are kept. Gives exactly what MakeSoundFrame gives on the whole clip.
class SoundBlocks {
 public:
  explicit SoundBlocks(std::unique_ptr<SoundFileReader> reader);
  int sampleRate() const { return reader_->sampleRate(); }
  std::uint64_t frames() const { return reader_->frames(); }
  // The 576-frame block from `startFrame` (past the end: silence). Going back re-reads.
  void Fill(std::size_t startFrame, SpectrumAnalyser& analyser, SoundFrame* out);
  // The window's shape: the frames it holds from `startFrame` on, every channel.
  const AudioClip& Window(std::size_t startFrame, std::size_t* offset);

 private:
  std::unique_ptr<SoundFileReader> reader_;
  AudioClip window_;        // frames base_ .. base_ + window_.frames()
  std::uint64_t base_ = 0;  // file frame of the window's first frame
  std::uint64_t next_ = 0;  // file frame the reader is at
};

}  // namespace tarvelo
