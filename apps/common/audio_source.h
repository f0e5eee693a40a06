#pragma once
#include <cstdint>
#include <string>

#include "common/sound_data.h"

namespace tarvelo {

// Reads a whole audio file (anything libsndfile decodes: WAV, FLAC, OGG, ...) as 16-bit
// PCM. On failure returns false and says why in one line.
// `headerFrames`, when given, receives the length the file's header claims, in frames: more
// than the clip holds when the file was cut short (a download or copy that did not finish).
bool LoadAudioFile(const std::string& path, AudioClip* clip, std::string* error,
                   std::int64_t* headerFrames = nullptr);

// The built-in demo track as a clip.
AudioClip DemoClip();

}  // namespace tarvelo
