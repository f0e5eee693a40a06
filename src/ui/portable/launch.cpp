/*
 * Builds the About box text and prepares the command line for the screen saver tool.
 * ScreenSaverCommandLine picks between the registry text and the default, and QuoteProgramPath
 * puts quotes round a program path that holds spaces, leaving the arguments outside them. The
 * functions work on strings alone and share no state.
 */
#include "ui/portable/launch.h"

namespace tarvelo {
namespace {

bool EndsWithExe(std::string_view s) {
  if (s.size() < 4) return false;
  std::string_view tail = s.substr(s.size() - 4);
  const char* want = ".exe";
  for (int i = 0; i < 4; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

}  // namespace

std::string AboutText(std::string_view webAddress) {
  std::string text =
      "Tarvelo Visualizer\n"
      "Fast and Beautiful Music Visualizer\n"
      "No 3D accelerator is required.\n"
      "Over 5000 Effects are combined.\n"
      "\n"
      "Tarvelo Visualizer v1.0, a software-rendered visualizer.\n";
  text += webAddress;
  text += "\nDrawn entirely in software: 43 effects and 110 animations.";
  return text;
}

std::string ScreenSaverCommandLine(bool valueRead, std::string_view value) {
  if (!valueRead) return kScreenSaverDefault;
  return std::string(value);
}

std::string QuoteProgramPath(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  line.remove_prefix(start);
  if (line.empty() || line.front() == '"') return std::string(line);
  if (line.find('"') != std::string_view::npos) return std::string(line);
  std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return std::string(line);
  // The program is the longest prefix, ending before a space or at the end, that ends in
  // ".exe"; the rest are its arguments.
  std::size_t programEnd = std::string_view::npos;
  // Each space, and the end of the line, is a possible end of the program, and a later match
  // replaces an earlier one. "C:\My Apps\t.exe /s" fails at 5, matches at 16 and fails at the end,
  // so the quotes close before " /s".
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      if (EndsWithExe(line.substr(0, i))) programEnd = i;
    }
  }
  if (programEnd == std::string_view::npos) programEnd = line.size();
  std::string program(line.substr(0, programEnd));
  // Spaces among the arguments alone, as in "t.exe /a /b", call for no quotes.
  if (program.find(' ') == std::string::npos) return std::string(line);
  return "\"" + program + "\"" + std::string(line.substr(programEnd));
}

}  // namespace tarvelo
