#pragma once
#include <string>

#include "common/sound_data.h"

namespace tarvelo {

// Reads a whole audio file (anything libsndfile decodes: WAV, FLAC, OGG, ...) as 16-bit
// PCM. On failure returns false and says why in one line.
bool LoadAudioFile(const std::string& path, AudioClip* clip, std::string* error);

// The built-in demo track as a clip.
AudioClip DemoClip();

}  // namespace tarvelo
