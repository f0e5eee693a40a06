#include "common/audio_source.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

#include "common/demo_track.h"

namespace tarvelo {

namespace {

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
  // Scale by the bytes, whatever the sample format.
  return std::int64_t(double(info.frames) * double(claimed) / double(real));
}

}  // namespace

bool LoadAudioFile(const std::string& path, AudioClip* clip, std::string* error,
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
  AudioClip result;
  result.sampleRate = info.samplerate;
  result.channels = info.channels;
  result.samples.resize(std::size_t(info.frames > 0 ? info.frames : 0) *
                        std::size_t(info.channels));
  const sf_count_t got = sf_readf_short(file, result.samples.data(), info.frames);
  const int err = sf_error(file);
  sf_close(file);
  if (err != SF_ERR_NO_ERROR && got <= 0) {
    *error = "cannot decode audio file '" + path + "'";
    return false;
  }
  result.samples.resize(std::size_t(got > 0 ? got : 0) * std::size_t(info.channels));
  if (result.samples.empty()) {
    *error = "audio file '" + path + "' holds no sound";
    return false;
  }
  *clip = std::move(result);
  return true;
}

AudioClip DemoClip() {
  AudioClip clip;
  clip.sampleRate = kDemoSampleRate;
  clip.channels = 2;
  clip.samples = SynthesiseDemoTrack();
  return clip;
}

}  // namespace tarvelo
