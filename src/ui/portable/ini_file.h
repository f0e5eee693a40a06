#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/settings.h"

namespace tarvelo {

// A settings file of the Windows profile kind, kept line by line so that writing a value
// leaves every other section, key, comment and blank line as it was. Section and key names
// match without regard to case, as the system's profile functions do.
class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string_view text);

  // The raw value text of a key (trimmed), or false when the section or key is missing.
  bool Get(std::string_view section, std::string_view key, std::string* value) const;
  // Sets a key's value: in place when it exists, after the section's last line otherwise,
  // with a new section at the end of the file when that is missing too.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // The file's text, lines ended by CR LF.
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

// Reads a value as the profile functions read integers: optional blanks and sign, then
// decimal digits, anything after them ignored. False when there is no digit.
bool ParseProfileInt(std::string_view text, std::int32_t* value);

// Each key in file order; a missing key or one that is not a number keeps its current value.
void ReadSettings(const IniDocument& doc, std::string_view section, Settings& s);
// Each key in file order, formatted with "%d".
void WriteSettings(IniDocument& doc, std::string_view section, const Settings& s);

}  // namespace tarvelo
