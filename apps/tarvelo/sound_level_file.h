#pragma once
#include <string>

namespace tarvelo::cli {

// The live window's sound gain is kept beside the settings file, in sound.ini of the same
// folder ("[Sound]" with "Gain_dB=N"), so the visualiser's own settings file keeps exactly
// the keys the plug-in writes.
std::string SoundLevelFilePath();

// The saved gain in decibels; false (and *db untouched) when there is none to read.
bool LoadSoundGain(const std::string& path, int* db);

// Replaces the file in one step (written beside it, then renamed). False with a one-line
// reason when it cannot.
bool SaveSoundGain(const std::string& path, int db, std::string* error);

}  // namespace tarvelo::cli
