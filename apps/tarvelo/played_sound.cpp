/*
 * Streams decoded samples through a ring buffer with one writer. Positions are absolute frame
 * counts, and a position's slot is its remainder by the ring size. The constructor decodes the
 * opening itself and then starts the thread, which sleeps on wake_ until Reached has raised lead_
 * far enough. written_ moves up only after the samples are in place, so Copy checks it before
 * touching a slot.
 */
#include "played_sound.h"

#include <algorithm>
#include <cstring>

namespace tarvelo::cli {
namespace {
constexpr std::size_t kPieceFrames = 8192;
}  // namespace

PlayedSound::PlayedSound(std::unique_ptr<SoundFileReader> reader, bool loop) {
  SoundFileReader* r = reader.get();
  rate_ = r->sampleRate();
  sourceChannels_ = r->channels();
  frames_ = r->frames();
  // std::function needs a copyable callable, so the unique_ptr becomes a shared_ptr held by both
  // lambdas, and the reader lives as long as they do.
  std::shared_ptr<SoundFileReader> owned(std::move(reader));
  read_ = [owned](std::int16_t* out, std::size_t count) { return owned->Read(out, count); };
  rewind_ = [owned] { owned->Seek(0); };
  Start(loop);
}

// The clip is borrowed: the lambdas keep its address and the thread reads through it, so it must
// outlive this object. Both lambdas share one read position through `at`.
PlayedSound::PlayedSound(const AudioClip& clip, bool loop) {
  rate_ = clip.sampleRate;
  sourceChannels_ = std::max(1, clip.channels);
  frames_ = clip.frames();
  auto at = std::make_shared<std::size_t>(0);
  const AudioClip* c = &clip;
  read_ = [c, at](std::int16_t* out, std::size_t count) {
    const std::size_t n = std::min(count, c->frames() - std::min(*at, c->frames()));
    std::copy_n(c->samples.begin() + std::ptrdiff_t(*at * std::size_t(c->channels)),
                n * std::size_t(c->channels), out);
    *at += n;
    return n;
  };
  rewind_ = [at] { *at = 0; };
  Start(loop);
}

void PlayedSound::Start(bool loop) {
  loop_ = loop && frames_ > 0;
  channels_ = std::min(sourceChannels_, 2);
  ringFrames_ = std::uint64_t(std::max(rate_, 1)) * kRingSeconds;
  ring_.assign(std::size_t(ringFrames_) * std::size_t(channels_), 0);
  piece_.resize(kPieceFrames * std::size_t(sourceChannels_));
  // The first moments before anything plays, so the start is never silent.
  const std::uint64_t first = std::uint64_t(std::max(rate_, 1)) / 2;
  // This runs before the thread exists, so ring_ still has a single writer. At 44100 Hz the goal
  // is 22050 frames, passed after three full pieces (24576).
  while (written_.load() < first && DecodePiece()) {
  }
  thread_ = std::thread(&PlayedSound::DecodeLoop, this);
}

PlayedSound::~PlayedSound() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool PlayedSound::DecodePiece() {
  if (written_.load() >= end_.load()) return false;
  std::size_t got = read_(piece_.data(), kPieceFrames);
  if (got == 0) {
    // A rewind is tried only when something was decoded before, and a second empty read ends the
    // track, so a source that yields nothing cannot loop here forever.
    if (!loop_ || written_.load() == 0) {
      end_ = written_.load();
      return false;
    }
    rewind_();
    got = read_(piece_.data(), kPieceFrames);
    if (got == 0) {
      end_ = written_.load();
      return false;
    }
  }
  const std::uint64_t at = written_.load();
  const std::size_t src = std::size_t(sourceChannels_), dst = std::size_t(channels_);
  for (std::size_t i = 0; i < got; ++i) {
    const std::size_t slot = std::size_t((at + i) % ringFrames_) * dst;
    for (std::size_t c = 0; c < dst; ++c) ring_[slot + c] = piece_[i * src + c];
  }
  written_ = at + got;
  return true;
}

void PlayedSound::DecodeLoop() {
  const std::uint64_t ahead = std::uint64_t(std::max(rate_, 1)) * kAheadSeconds;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || written_.load() < lead_.load() + ahead; });
      if (stop_) return;
    }
    if (!DecodePiece()) return;
  }
}

// Raises lead_ to a maximum without a lock. A failed exchange reloads `lead`, so when another
// reader is already further on the loop ends and nobody is woken.
void PlayedSound::Reached(std::uint64_t position) {
  std::uint64_t lead = lead_.load();
  while (position > lead && !lead_.compare_exchange_weak(lead, position)) {
  }
  if (position > lead) wake_.notify_one();
}

// At 44100 Hz the ring has 441000 frames. With 500000 written, `oldest` is 500000 - 432808 =
// 67192, and positions before it come back as zeros.
void PlayedSound::Copy(std::uint64_t position, std::size_t count, std::int16_t* out) {
  const std::uint64_t written = written_.load();
  // The slots still holding these positions: at most a ring behind what was written, less
  // the piece the decoder may be writing over now.
  const std::uint64_t oldest =
      written > ringFrames_ - kPieceFrames ? written - (ringFrames_ - kPieceFrames) : 0;
  const std::size_t dst = std::size_t(channels_);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t p = position + i;
    std::int16_t* o = out + i * dst;
    if (p < oldest || p >= written) {
      std::fill_n(o, dst, std::int16_t(0));
    } else {
      std::copy_n(ring_.data() + std::size_t(p % ringFrames_) * dst, dst, o);
    }
  }
}

void PlayedSound::Block(std::uint64_t position, AudioClip* block) {
  block->sampleRate = rate_;
  block->channels = channels_;
  block->samples.resize(std::size_t(kSoundBlock) * std::size_t(channels_));
  Copy(position, kSoundBlock, block->samples.data());
}

}  // namespace tarvelo::cli
