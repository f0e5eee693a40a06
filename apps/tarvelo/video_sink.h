#pragma once
#include <memory>
#include <string>

#include "common/sound_data.h"
#include "tarvelo/render_sinks.h"

namespace tarvelo::cli {

// True for an output the render writes as a video file (a name ending in ".mp4").
bool IsVideoPath(const std::string& path);

// H.264 video in an MP4 file, made by the ffmpeg program fed with the raw frames through a
// pipe, with the clip's sound from its start muxed in (cut to the video's length, so frame
// i and the sound at i / fps seconds play together). The file appears under its own name
// only when complete; until then it is written under a temporary name beside it. Odd picture
// sizes are padded by one black column or row, since H.264 in 4:2:0 needs even sizes.
// `clip` must outlive the sink; null gives a video without sound.
std::unique_ptr<FrameSink> MakeVideoSink(const std::string& path, const AudioClip* clip);

}  // namespace tarvelo::cli
