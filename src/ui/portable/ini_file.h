#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/settings.h"

namespace tarvelo {

// How a settings file's bytes hold its text. Editors save profile files in several forms;
// whatever form a file came in, it is written back in the same one.
enum class TextEncoding {
  kBytes,    // single bytes (ANSI or UTF-8 without a mark), taken as they are
  kUtf8Bom,  // UTF-8 behind the byte-order mark EF BB BF
  kUtf16Le,  // UTF-16 behind FF FE (Notepad's "Unicode")
  kUtf16Be,  // UTF-16 behind FE FF
};

// The largest settings file either front end reads (a real one is a few hundred bytes). A
// larger file is treated as unreadable, and so is never overwritten. The document keeps a
// few dozen bytes for every line, so a file of nothing but line breaks takes some 70 times
// its size while it is read and written, at every start and end of a run: at 1 MiB that
// fits a 32-bit plug-in's heap with room to spare, where 16 MiB would not.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t(1) << 20;

// A settings file of the Windows profile kind, kept line by line so that writing a value
// leaves every other section, key, comment and blank line as it was, down to each line's
// own ending (CR LF, LF or a lone CR). Section and key names match without regard to case,
// as the system's profile functions do.
class IniDocument {
 public:
  IniDocument() = default;
  // Text already decoded (single bytes or UTF-8); lines may end in CR LF, LF or CR.
  explicit IniDocument(std::string_view text);
  // A file's bytes in any of the encodings above; FileBytes() gives them back in the same
  // encoding, byte for byte when nothing was changed.
  static IniDocument FromFileBytes(std::string_view bytes);

  // The raw value text of a key (trimmed), or false when the section or key is missing.
  bool Get(std::string_view section, std::string_view key, std::string* value) const;
  // Sets a key's value: in place when it exists, after the section's last line otherwise,
  // with a new section at the end of the file when that is missing too. New lines end as
  // the file's first line does (CR LF in a new file).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // The decoded text, every line with its own ending.
  std::string Text() const;
  // The text encoded as the file was.
  std::string FileBytes() const;
  TextEncoding encoding() const { return encoding_; }

 private:
  struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n", "\r" or "" (a last line without an ending)
  };
  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
  TextEncoding encoding_ = TextEncoding::kBytes;
  std::string oddByte_;  // the unpaired last byte of a UTF-16 file, kept as it was
};

// Reads a value as the profile functions read integers: optional blanks and sign, then
// decimal digits, anything after them ignored. False when there is no digit.
bool ParseProfileInt(std::string_view text, std::int32_t* value);

// Each key in file order; a missing key or one that is not a number keeps its current value.
void ReadSettings(const IniDocument& doc, std::string_view section, Settings& s);
// Each key in file order, formatted with "%d".
void WriteSettings(IniDocument& doc, std::string_view section, const Settings& s);

// A whole save in one step: the file's bytes as they are now (empty for a new file) with
// the fourteen keys written into them, in the file's own encoding and line endings.
std::string UpdateSettingsFile(std::string_view bytes, std::string_view section, const Settings& s);

}  // namespace tarvelo
