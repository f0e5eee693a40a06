#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::cli {

// The tracks `play` plays one after the other: the files given, and the audio files in the
// folders given (and in their subfolders), each folder's in name order.
struct TrackList {
  std::vector<std::string> tracks;
  std::vector<std::string> skipped;  // folder entries that are not audio files we can read
};

// True for the names of audio files (by extension, in any case).
bool IsAudioFileName(const std::string& name);

// Expands `inputs` in order. False with a one-line reason when an input does not exist or a
// folder holds no audio file.
bool ExpandTracks(const std::vector<std::string>& inputs, TrackList* list, std::string* error);

// A fair shuffle from `seed`: the same seed gives the same order.
void ShuffleTracks(std::vector<std::string>* tracks, std::uint64_t seed);

// "name.flac (2/5)": the track's file name and its place, for the window's title.
std::string TrackTitle(const std::vector<std::string>& tracks, std::size_t index);

}  // namespace tarvelo::cli
