/*
 * Turns the files and folders given into one flat list of paths, which can then be shuffled
 * repeatably and shown as window titles. The order of the inputs is kept, and an input given twice
 * is listed twice.
 */
#include "track_list.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

namespace tarvelo::cli {
namespace fs = std::filesystem;

bool IsAudioFileName(const std::string& name) {
  static const char* const kExtensions[] = {".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3",
                                            ".aif", ".aiff", ".au",  ".w64", ".caf"};
  // The extension starts at the last dot, so "a.b.MP3" counts, while a file named just ".wav" has
  // no extension and does not.
  const std::string ext = fs::path(name).extension().string();
  for (const char* e : kExtensions)
    if (strcasecmp(ext.c_str(), e) == 0) return true;
  return false;
}

bool ExpandTracks(const std::vector<std::string>& inputs, TrackList* list, std::string* error) {
  for (const std::string& input : inputs) {
    std::error_code ec;
    const fs::file_status st = fs::status(input, ec);
    if (st.type() == fs::file_type::not_found) {
      *error = "no file or folder '" + input + "'";
      return false;
    }
    if (st.type() != fs::file_type::directory) {
      // A file named outright is taken whatever its extension; the audio check is for folder
      // contents.
      list->tracks.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator
             it(input, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string path = it->path().string();
      if (IsAudioFileName(path))
        found.push_back(path);
      else
        list->skipped.push_back(path);
    }
    if (found.empty()) {
      *error = "no audio files in folder '" + input + "'";
      return false;
    }
    // The directory walk comes in no set order, so each folder's files are sorted by full path,
    // byte by byte, before they join the list.
    std::sort(found.begin(), found.end());
    list->tracks.insert(list->tracks.end(), found.begin(), found.end());
  }
  return true;
}

void ShuffleTracks(std::vector<std::string>* tracks, std::uint64_t seed) {
  // The C++ standard fixes the output of mt19937_64, so a seed gives the same draws with another
  // library. A list of none or one draws nothing.
  std::mt19937_64 random(seed);
  // Fisher-Yates with our own draws, so the order does not depend on the library's shuffle.
  for (std::size_t i = tracks->size(); i > 1; --i)
    std::swap((*tracks)[i - 1], (*tracks)[std::size_t(random() % i)]);
}

std::string TrackTitle(const std::vector<std::string>& tracks, std::size_t index) {
  if (index >= tracks.size()) return {};
  std::string title = fs::path(tracks[index]).filename().string();
  if (tracks.size() > 1)
    title += " (" + std::to_string(index + 1) + "/" + std::to_string(tracks.size()) + ")";
  return title;
}

}  // namespace tarvelo::cli
