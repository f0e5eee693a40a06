#pragma once
#include <string>

#include "pipeline/settings.h"
#include "ui/portable/settings_path.h"

namespace tarvelo::cli {

// The settings file of the Linux app: $XDG_CONFIG_HOME/tarvelo/korvan.ini, or
// ~/.config/tarvelo/korvan.ini when XDG_CONFIG_HOME is unset or not an absolute path.
std::string SettingsFilePath();

// Reads the fourteen keys from the "Tarvelo Visualizer" section, in whatever encoding and
// line endings the file has, and brings them into their usable range. A missing file, key
// or a value that is not a number leaves the current value. A file that is there but
// cannot be read (no permission, a directory, larger than any settings file) gives
// kUnreadable and a one-line reason in *error; such a file must not be saved over.
ReadStatus LoadSettingsFile(const std::string& path, Settings* s, std::string* error);

// Writes the fourteen keys in file order, keeping every other section, key, line ending
// and the encoding of the file. The file is replaced in one step (written and flushed
// beside it, then renamed), so an interrupted save never leaves a half-written file; a
// symbolic link is written through to its target, and the file keeps its permissions.
// Temporary files left by runs that were killed while saving are removed. Creates the
// directory as needed. Refuses (false, with the reason) to replace a file it cannot read.
bool SaveSettingsFile(const std::string& path, const Settings& s, std::string* error);

// Puts `text` in the file at `path` in one step: written beside it, flushed, then renamed over
// it, through symbolic links to their target, with the old file's permissions kept. On
// failure the old file is untouched and *error says "cannot write <what>'<path>': ...".
bool ReplaceFileContents(const std::string& path, const std::string& text, const std::string& what,
                         std::string* error);

}  // namespace tarvelo::cli
