#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/sound_data.h"
#include "common/sound_stream.h"

namespace tarvelo::cli {

// The sound `play` plays, decoded a few seconds ahead of the listener by a thread of its own
// into a ring, so that a track of any length starts at once and takes little memory. Its
// positions count on across loops (frame p is frame p % frames() of the track); the sound
// card's callback and the visuals read from it, and tell it how far they have got. Only the
// first two channels are kept: they are what the speakers and the visuals get.
class PlayedSound {
 public:
  // The file's reader (open), or a clip in memory (the demo track).
  PlayedSound(std::unique_ptr<SoundFileReader> reader, bool loop);
  PlayedSound(const AudioClip& clip, bool loop);
  ~PlayedSound();
  PlayedSound(const PlayedSound&) = delete;
  PlayedSound& operator=(const PlayedSound&) = delete;

  int sampleRate() const { return rate_; }
  int channels() const { return channels_; }
  bool loop() const { return loop_; }
  // Frames in one pass of the track.
  std::uint64_t frames() const { return frames_; }

  // Frames [position, position + count), interleaved; silence for what is past the end or
  // not decoded (yet, or any more). Safe from the sound card's thread.
  void Copy(std::uint64_t position, std::size_t count, std::int16_t* out);
  // A reader has got this far; the decoder keeps some seconds ahead of the furthest one.
  void Reached(std::uint64_t position);
  // The 576-frame block at `position` as a clip of its own, for MakeSoundFrame.
  void Block(std::uint64_t position, AudioClip* block);

  // Ring size and how far ahead of the furthest reader it is filled, in seconds.
  static constexpr int kRingSeconds = 10;
  static constexpr int kAheadSeconds = 5;

 private:
  void Start(bool loop);
  void DecodeLoop();
  // Decodes the next piece into the ring; false at the end of a track that does not loop.
  bool DecodePiece();

  std::function<std::size_t(std::int16_t*, std::size_t)> read_;  // all channels
  std::function<void()> rewind_;
  int rate_ = 0, channels_ = 0, sourceChannels_ = 0;
  std::uint64_t frames_ = 0;
  bool loop_ = false;
  std::vector<std::int16_t> ring_, piece_;
  std::uint64_t ringFrames_ = 0;
  std::atomic<std::uint64_t> written_{0};  // positions below this are in the ring
  std::atomic<std::uint64_t> end_{UINT64_MAX};
  std::atomic<std::uint64_t> lead_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarvelo::cli
