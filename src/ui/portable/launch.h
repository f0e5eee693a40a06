#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo {

inline constexpr const char* kAboutCaption = "About Tarvelo Visualizer";
inline constexpr const char* kBrowserProgram = "iexplore.exe";
inline constexpr const char* kScreenSaverKey = "Software\\Tarvelo\\Tarvelo Visualizer Plug-in";
inline constexpr const char* kScreenSaverValue = "InstallString";
inline constexpr const char* kScreenSaverDefault = "TVL ScreenSaver Maker.exe";
inline constexpr std::size_t kCommandLineBuffer = 260;

// The About box text: the four fixed lines, then the notice, the web address and credits.
std::string AboutText(std::string_view webAddress);

// The tool's command line from the registry value. `valueRead` is false when the value was
// missing or did not fit the 260-byte buffer; the default then applies.
std::string ScreenSaverCommandLine(bool valueRead, std::string_view value);

// A command line whose program path holds a space without quotes lets the system try each
// shorter prefix as a program ("C:\Program.exe" for "C:\Program Files\..."). When the line
// has no quotes, quote the longest leading part that names an ".exe" (or the whole line when
// none does); an already quoted line, or one without spaces, is returned unchanged.
std::string QuoteProgramPath(std::string_view commandLine);

}  // namespace tarvelo
