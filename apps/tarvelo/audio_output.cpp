/*
 * Plays a PlayedSound through an SDL output device and records the newest second from a capture
 * device. SDL calls each Callback while its device is unpaused, so Open must succeed before Start
 * has an effect. On the playing side, the callback publishes how far it has fed the device through
 * atomics, and HeardFrame turns that and the clock into a listening position. On the recording
 * side, the callback fills a ring that Latest reads under the device lock.
 */
#include "audio_output.h"

#include <algorithm>
#include <cstring>

namespace tarvelo::cli {

AudioPlayback::~AudioPlayback() {
  if (device_) SDL_CloseAudioDevice(device_);
}

// The device opens paused, so the callback does not run until Start. On failure device_ stays 0,
// which makes SetPaused do nothing and HeardFrame return 0.
bool AudioPlayback::Open(PlayedSound* sound, std::string* error) {
  sound_ = sound;
  SDL_AudioSpec want{}, have{};
  want.freq = sound->sampleRate();
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(std::clamp(sound->channels(), 1, 8));
  want.samples = 1024;
  want.callback = &AudioPlayback::Callback;
  want.userdata = this;
  // Everything but the sample format may differ: SDL converts the rate and channel count.
  device_ =
      SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 0, &want, &have, 0);
  if (!device_) {
    *error = std::string("cannot open the sound output: ") + SDL_GetError();
    return false;
  }
  // Converts the buffer length from device frames to frames of the sound, the unit fed_ and
  // HeardFrame count in. Equal rates leave it unchanged.
  bufferFrames_ = int(have.samples) * sound->sampleRate() / std::max(1, have.freq);
  return true;
}

std::vector<std::string> AudioPlayback::DeviceNames() {
  std::vector<std::string> names;
  const int n = SDL_GetNumAudioDevices(0);
  // SDL may return -1 when it cannot give a count; the loop then does not run and the list is
  // empty.
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.push_back(name);
  return names;
}

void AudioPlayback::Start() {
  fedAtTicks_ = SDL_GetTicks64();
  SetPaused(false);
}

void AudioPlayback::SetPaused(bool paused) {
  if (!device_) return;
  // The position must be taken before paused_ is set, because HeardFrame returns frozen_ while
  // paused. Pausing twice keeps the first value.
  if (paused && !paused_) frozen_ = HeardFrame();
  paused_ = paused;
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioPlayback::Callback(void* userdata, Uint8* stream, int len) {
  auto* self = static_cast<AudioPlayback*>(userdata);
  PlayedSound& sound = *self->sound_;
  // A frame is one 16-bit sample for each channel: 4096 bytes of stereo are 1024 frames.
  const std::size_t frames = std::size_t(len) / (2 * std::size_t(sound.channels()));
  const std::uint64_t pos = self->fed_.load();
  sound.Copy(pos, frames, reinterpret_cast<std::int16_t*>(stream));
  sound.Reached(pos + frames);
  self->fedAtTicks_ = SDL_GetTicks64();
  self->fed_ = pos + frames;
}

// Estimates the position from the last hand-over. At 44100 Hz with a 1024-frame buffer, 10240
// frames fed and 10 ms gone, it gives 10240 - 1024 + 441 = 9657.
std::uint64_t AudioPlayback::HeardFrame() {
  if (!device_ || !sound_ || sound_->sampleRate() <= 0) return 0;
  if (paused_) return frozen_;
  // What was handed over last is heard after the buffer before it has played out.
  const std::uint64_t fed = fed_.load();
  const std::uint64_t since = SDL_GetTicks64() - fedAtTicks_.load();
  const std::uint64_t buffer = std::uint64_t(bufferFrames_);
  std::uint64_t heard = fed > buffer ? fed - buffer : 0;
  // The time played is capped at one buffer, so a late callback cannot carry the position past
  // what was fed.
  heard += std::min<std::uint64_t>(since * std::uint64_t(sound_->sampleRate()) / 1000, buffer);
  // Until a whole buffer has been fed, the subtraction above stops at 0 and the added time alone
  // could overtake fed.
  if (fed < buffer) heard = std::min(heard, fed);
  return heard;
}

bool AudioPlayback::Finished() {
  return device_ && !sound_->loop() && !paused_ && HeardFrame() >= sound_->frames();
}

// Rounds down to whole milliseconds: 1024 frames at 44100 Hz give 23. It is 0 before Open.
int AudioPlayback::LatencyMs() const {
  return sound_ && sound_->sampleRate() ? bufferFrames_ * 1000 / sound_->sampleRate() : 0;
}

void IncludeMonitorSources() {
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
}

AudioCapture::~AudioCapture() {
  if (device_) SDL_CloseAudioDevice(device_);
}

std::vector<std::string> AudioCapture::DeviceNames() {
  std::vector<std::string> names;
  const int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.push_back(name);
  return names;
}

// Prefers the monitor whose name matches the default output exactly, then takes the first monitor
// listed. *why is written only when neither exists.
std::string AudioCapture::DefaultMonitor(std::string* why) {
  const std::vector<std::string> names = DeviceNames();
  // The sound server names a monitor after its output: "Monitor of <output>".
  char* defaultOutput = nullptr;
  SDL_AudioSpec format;
  if (SDL_GetDefaultAudioInfo(&defaultOutput, &format, 0) == 0 && defaultOutput) {
    const std::string wanted = std::string("Monitor of ") + defaultOutput;
    // SDL allocates this name for the caller, so it is freed once copied into wanted.
    SDL_free(defaultOutput);
    for (const std::string& n : names)
      if (n == wanted) return n;
  }
  for (const std::string& n : names)
    if (n.rfind("Monitor of ", 0) == 0) return n;
  const char* driver = SDL_GetCurrentAudioDriver();
  *why = std::string("no monitor source on the audio driver '") + (driver ? driver : "none") +
         "': is PulseAudio or PipeWire running? (see --list-devices, or pick one with --device)";
  return {};
}

bool AudioCapture::Open(const std::string& name, std::string* error) {
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &AudioCapture::Callback;
  want.userdata = this;
  // Only the rate may differ from the request. Format and channel count stay as asked, which the
  // callback relies on when it reads 4-byte stereo frames.
  device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device_) {
    *error = "cannot open capture device '" + name + "': " + SDL_GetError();
    return false;
  }
  rate_ = have.freq;
  // Holds one second of stereo at the rate obtained, and at least one block, so that the index
  // arithmetic in Latest cannot go below zero. The device is still paused here, so no callback
  // sees the ring being resized.
  ring_.assign(std::size_t(std::max(rate_, kSoundBlock)) * 2, 0);
  return true;
}

void AudioCapture::Start() {
  if (device_) SDL_PauseAudioDevice(device_, 0);
}

bool AudioCapture::Lost() const {
  return device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

// Clearing device_ keeps the destructor from closing it again, and Open can follow. The rate and
// ring stay until then.
void AudioCapture::Close() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  write_ = 0;
}

// Overwrites the oldest frames once the ring is full. SDL holds the device lock during the call,
// so write_ needs no atomic.
void AudioCapture::Callback(void* userdata, Uint8* stream, int len) {
  auto* self = static_cast<AudioCapture*>(userdata);
  const auto* in = reinterpret_cast<const std::int16_t*>(stream);
  const std::size_t frames = std::size_t(len) / 4;
  const std::size_t size = self->ring_.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    self->ring_[2 * self->write_] = in[2 * i];
    self->ring_[2 * self->write_ + 1] = in[2 * i + 1];
    self->write_ = (self->write_ + 1) % size;
  }
}

// The block is filled with silence first, so its size is the same even without a device.
void AudioCapture::Latest(AudioClip* block) {
  block->sampleRate = rate_;
  block->channels = 2;
  block->samples.assign(std::size_t(kSoundBlock) * 2, 0);
  if (!device_) return;
  SDL_LockAudioDevice(device_);
  const std::size_t size = ring_.size() / 2;
  // Starts one block behind the write position; adding size first keeps the unsigned value from
  // wrapping. With size 44100, a block of 576 and write_ at 100, copying starts at 43624 and runs
  // through the ring's end to 99.
  std::size_t from = (write_ + size - std::size_t(kSoundBlock)) % size;
  for (std::size_t i = 0; i < std::size_t(kSoundBlock); ++i, from = (from + 1) % size) {
    block->samples[2 * i] = ring_[2 * from];
    block->samples[2 * i + 1] = ring_[2 * from + 1];
  }
  SDL_UnlockAudioDevice(device_);
}

}  // namespace tarvelo::cli
