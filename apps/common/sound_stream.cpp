#include "common/sound_stream.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarvelo {
namespace {

SNDFILE* File(void* f) {
  return static_cast<SNDFILE*>(f);
}

// libsndfile reads a cut-short file up to where it ends and notes the header's claim in its
// log as "data : <header bytes> (should be <real bytes>)". The claimed length in frames, or
// `frames` when the log says nothing of the kind.
std::int64_t ClaimedFrames(SNDFILE* file, const SF_INFO& info) {
  char log[4096] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const char* p = std::strstr(log, "\ndata : ");
  if (!p) return info.frames;
  long long claimed = 0, real = 0;
  if (std::sscanf(p, "\ndata : %lld (should be %lld)", &claimed, &real) != 2 || real <= 0 ||
      claimed <= real)
    return info.frames;
  return std::int64_t(double(info.frames) * double(claimed) / double(real));
}

// Frames read ahead of the block asked for, so the file is read in large pieces.
constexpr std::size_t kReadAhead = 16384;

}  // namespace

SoundFileReader::~SoundFileReader() {
  if (file_) sf_close(File(file_));
}

bool SoundFileReader::Open(const std::string& path, std::string* error,
                           std::int64_t* headerFrames) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    *error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    *error = "audio file '" + path + "' has no usable channels";
    return false;
  }
  if (headerFrames) *headerFrames = ClaimedFrames(file, info);
  // A first piece tells whether the file decodes at all.
  std::int16_t probe[64];
  const sf_count_t got = sf_readf_short(file, probe, std::max(1, 32 / info.channels));
  if (got <= 0 || info.frames <= 0) {
    const bool broken = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    *error = broken && got <= 0 ? "cannot decode audio file '" + path + "'"
                                : "audio file '" + path + "' holds no sound";
    return false;
  }
  sf_seek(file, 0, SEEK_SET);
  if (file_) sf_close(File(file_));
  file_ = file;
  rate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = std::uint64_t(info.frames);
  return true;
}

std::size_t SoundFileReader::Read(std::int16_t* out, std::size_t count) {
  if (!file_ || count == 0) return 0;
  const sf_count_t got = sf_readf_short(File(file_), out, sf_count_t(count));
  return got > 0 ? std::size_t(got) : 0;
}

bool SoundFileReader::Seek(std::uint64_t frame) {
  return file_ && sf_seek(File(file_), sf_count_t(frame), SEEK_SET) >= 0;
}

SoundBlocks::SoundBlocks(std::unique_ptr<SoundFileReader> reader) : reader_(std::move(reader)) {
  window_.sampleRate = reader_->sampleRate();
  window_.channels = reader_->channels();
}

const AudioClip& SoundBlocks::Window(std::size_t startFrame, std::size_t* offset) {
  const std::size_t channels = std::size_t(window_.channels);
  if (startFrame < base_) {
    // Back to an earlier block: read again from there.
    window_.samples.clear();
    base_ = next_ = startFrame;
    reader_->Seek(startFrame);
  }
  // Frames before the block are not needed again.
  const std::uint64_t drop = std::min<std::uint64_t>(startFrame - base_, window_.frames());
  if (drop) {
    window_.samples.erase(window_.samples.begin(),
                          window_.samples.begin() + std::ptrdiff_t(drop * channels));
    base_ += drop;
  }
  if (startFrame > next_) {
    // A block past what was read: skip ahead.
    reader_->Seek(startFrame);
    base_ = next_ = startFrame;
    window_.samples.clear();
  }
  const std::uint64_t want = std::uint64_t(startFrame) + kSoundBlock;
  if (next_ < want && next_ < reader_->frames()) {
    const std::size_t count = std::size_t(want - next_) + kReadAhead;
    const std::size_t have = window_.samples.size();
    window_.samples.resize(have + count * channels);
    std::size_t got = 0;
    for (std::size_t n;
         got < count &&
         (n = reader_->Read(window_.samples.data() + have + got * channels, count - got)) > 0;)
      got += n;
    window_.samples.resize(have + got * channels);
    next_ += got;
  }
  *offset = std::size_t(startFrame - base_);
  return window_;
}

void SoundBlocks::Fill(std::size_t startFrame, SpectrumAnalyser& analyser, SoundFrame* out) {
  std::size_t offset = 0;
  const AudioClip& w = Window(startFrame, &offset);
  MakeSoundFrame(w, offset, analyser, out);
}

}  // namespace tarvelo
