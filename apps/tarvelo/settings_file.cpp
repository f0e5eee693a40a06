#include "settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"

namespace tarvelo::cli {
namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string SettingsFilePath() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && home[0] ? home : ".") / ".config";
  }
  return (base / "tarvelo" / kSettingsFileName).string();
}

void LoadSettingsFile(const std::string& path, Settings* s) {
  ReadSettings(IniDocument(ReadWholeFile(path)), kSettingsSection, *s);
}

bool SaveSettingsFile(const std::string& path, const Settings& s, std::string* error) {
  IniDocument doc(ReadWholeFile(path));
  WriteSettings(doc, kSettingsSection, s);
  std::error_code ec;
  const std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.Text();
    out.flush();
    if (!out) {
      *error = "cannot write settings file '" + path + "'";
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot replace settings file '" + path + "': " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tarvelo::cli
