#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sound_data.h"
#include "played_sound.h"

namespace tarvelo::cli {

// Plays a sound through the sound card with SDL audio and tells which of its frames the
// listener hears now, so the visuals can follow what is heard rather than what was queued.
// The SDL audio subsystem must be initialised.
class AudioPlayback {
 public:
  ~AudioPlayback();
  // Opens the default output at the sound's rate and channel count (SDL converts as
  // needed); `sound` must outlive the playback.
  bool Open(PlayedSound* sound, std::string* error);
  // The output device by its name ("" for the default); set before Open.
  void SetDevice(std::string name) { deviceName_ = std::move(name); }
  // Names of the output devices. Needs the audio subsystem.
  static std::vector<std::string> DeviceNames();
  bool open() const { return device_ != 0; }
  void Start();
  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  // The sound's position heard now: frames handed to the device, minus what still waits in
  // the device's buffer, plus the time played since the last hand-over. Counts on across
  // loops, as the sound's positions do.
  std::uint64_t HeardFrame();
  // True once a sound that does not loop has been played to its end.
  bool Finished();
  // The device's buffer in milliseconds (its latency as far as SDL tells it).
  int LatencyMs() const;

 private:
  static void Callback(void* self, Uint8* stream, int len);
  PlayedSound* sound_ = nullptr;
  std::string deviceName_;
  bool paused_ = true;
  SDL_AudioDeviceID device_ = 0;
  int bufferFrames_ = 0;
  std::atomic<std::uint64_t> fed_{0};         // stream frames handed to the device
  std::atomic<std::uint64_t> fedAtTicks_{0};  // SDL_GetTicks64() of the last hand-over
  std::uint64_t frozen_ = 0;                  // heard frame while paused
};

// Records from a capture device (with monitor sources listed, so the sound the computer
// plays can be taken from its output) and keeps the newest second of it.
class AudioCapture {
 public:
  ~AudioCapture();
  // Names of the capture devices, monitors included. Needs the audio subsystem.
  static std::vector<std::string> DeviceNames();
  // The monitor of the default output, or "" with a reason when there is none.
  static std::string DefaultMonitor(std::string* why);
  bool Open(const std::string& name, std::string* error);
  void Start();
  // True once the device has stopped for good (the sound server went away, the source was
  // removed); Close and Open again to go on.
  bool Lost() const;
  void Close();
  // The newest 576 frames as a stereo 16-bit clip (silence until enough has arrived).
  void Latest(AudioClip* block);
  int sampleRate() const { return rate_; }

 private:
  static void Callback(void* self, Uint8* stream, int len);
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 44100;
  std::vector<std::int16_t> ring_;  // stereo frames
  std::size_t write_ = 0;           // next frame to write
};

// Turns on the SDL hint that lists monitor sources among capture devices; call before the
// audio subsystem starts.
void IncludeMonitorSources();

}  // namespace tarvelo::cli
