#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/sound_data.h"
#include "tarvelo/render_sinks.h"

namespace tarvelo::cli {

// The video files a render can write, chosen by the output's extension.
enum class VideoContainer { kMp4, kMkv, kWebM, kMov };

// What an output name asks for: a folder of PNG frames (a name ending in '/', an existing
// folder, or a name without an extension), a video in one of the containers, or something
// the render cannot write (any other extension).
struct OutputChoice {
  enum Kind { kFolder, kVideo, kUnknown } kind = kUnknown;
  VideoContainer container = VideoContainer::kMp4;
};
OutputChoice ChooseOutput(const std::string& path);

// How the encoder is driven. `preset` is x264's speed preset name (ultrafast … veryslow);
// WebM's VP9 encoder gets the matching speed. `crf` is the quality (lower is better), or
// -1 for the container's default.
struct VideoOptions {
  std::string preset = "ultrafast";
  int crf = -1;
  bool verbose = false;  // ffmpeg's own messages on standard error
};
inline constexpr const char* kVideoPresets[] = {
    "ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"};
bool IsVideoPreset(const std::string& name);
// The valid quality range of the container's encoder: 0..51 for H.264, 0..63 for VP9.
int MaxCrf(VideoContainer container);

// A video's sound: its shape, and a reader that hands it over from the start in pieces
// (interleaved 16-bit samples, every channel), so that a long track never has to be held
// whole. `read` fills up to `count` frames and returns how many it gave, 0 at the end.
struct VideoSound {
  int sampleRate = 0;
  int channels = 0;
  std::uint64_t frames = 0;
  std::function<std::size_t(std::int16_t* out, std::size_t count)> read;
};
// A clip's sound, read from memory; `clip` must outlive the sound.
VideoSound ClipVideoSound(const AudioClip* clip);

// A video file made by the ffmpeg program fed with the raw frames through a pipe: H.264 and
// AAC in MP4, MKV or MOV, VP9 and Opus in WebM, with the sound from its start (cut to the
// video's length, so frame i and the sound at i / fps seconds play together). The sound
// reaches ffmpeg through a second pipe, as WAV, from a thread of its own: nothing of it is
// kept on disk, so a killed render leaves no sound file behind. The video appears under its
// own name only when complete; until then it is written under a temporary name beside it.
// Leftovers of an earlier render to the same output whose process has died are removed when
// this one begins. Odd picture sizes are padded by one black column or row, since 4:2:0 video
// needs even sizes. A sound with no frames (or a null clip) gives a video without sound.
std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, VideoContainer container,
                                         VideoSound sound, const VideoOptions& options);
std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, VideoContainer container,
                                         const AudioClip* clip, const VideoOptions& options);

// Removes `<output>.tmp-<pid>` files (and their `.wav` companions of older versions) beside
// the output whose process no longer runs. Returns how many were removed.
int RemoveDeadLeftovers(const std::string& output);

}  // namespace tarvelo::cli
