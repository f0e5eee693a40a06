#pragma once
#include <string>

#include "pipeline/settings.h"

namespace tarvelo::cli {

// The settings file of the Linux app: $XDG_CONFIG_HOME/tarvelo/korvan.ini, or
// ~/.config/tarvelo/korvan.ini when XDG_CONFIG_HOME is unset or not an absolute path.
std::string SettingsFilePath();

// Reads the fourteen keys from the "Tarvelo Visualizer" section. A missing file, key or a
// value that is not a number leaves the current value.
void LoadSettingsFile(const std::string& path, Settings* s);

// Writes the fourteen keys in file order, keeping every other section and key of the file.
// The file is replaced in one step (written beside it, then renamed), so an interrupted
// save never leaves a half-written file. Creates the directory as needed.
bool SaveSettingsFile(const std::string& path, const Settings& s, std::string* error);

}  // namespace tarvelo::cli
