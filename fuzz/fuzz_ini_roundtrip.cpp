// The settings file reader and writer against any bytes a file may hold: what is written
// reads back the same, every other line of the file stays as it was, the file keeps its
// encoding, and writing what a file already says leaves its bytes alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ui/portable/ini_file.h"
#include "ui/portable/settings_path.h"
#include "ui/portable/settings_rules.h"

namespace tarvelo {
namespace {

// The harness reads the file's lines by its own simple rules rather than through the code
// under test, so that a fault shared by reader and writer still shows.
struct Line {
  std::string_view text, end;
  bool operator==(const Line&) const = default;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::size_t after = end;
    if (after < text.size()) {
      after += text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n' ? 2 : 1;
    }
    lines.push_back({text.substr(start, end - start), text.substr(end, after - end)});
    start = after;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsSection(std::string_view line) {
  line = Trim(line);
  return !line.empty() && line.front() == '[';
}

bool IsOurSection(std::string_view line) {
  if (!IsSection(line)) return false;
  line = Trim(line).substr(1);
  const std::size_t close = line.find(']');
  if (close != std::string_view::npos) line = line.substr(0, close);
  return SameName(Trim(line), kSettingsSection);
}

// Which of the fourteen keys a line sets, or -1 for a comment, a section or anything else.
int KeyOf(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[') return -1;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return -1;
  for (int k = 0; k < kSettingsKeyCount; ++k) {
    if (SameName(Trim(line.substr(0, eq)), kSettingsKeys[k].name)) return k;
  }
  return -1;
}

std::string Written(int key, const Settings& s) {
  char value[16];
  std::snprintf(value, sizeof value, "%d", int(s.*kSettingsKeys[key].field));
  return std::string(kSettingsKeys[key].name) + "=" + value;
}

bool SameSettings(const Settings& a, const Settings& b) {
  for (const SettingsKey& k : kSettingsKeys) {
    if (a.*k.field != b.*k.field) return false;
  }
  return true;
}

std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && !IsSection(lines[i].text)) ++i;
  return i;
}

// `after` holds `before`'s lines with the keys of the first "[Tarvelo Visualizer]" section
// written. Returns whether the bytes had to change at all.
bool CheckLines(std::string_view beforeText, std::string_view afterText, const Settings& w) {
  const std::vector<Line> before = SplitLines(beforeText);
  const std::vector<Line> after = SplitLines(afterText);
  std::string_view newline = "\r\n";
  for (const Line& line : before) {
    if (!line.end.empty()) {
      newline = line.end;
      break;
    }
  }
  // A last line without an ending gets one once anything is added after it.
  auto sameOrEnded = [&](const Line& b, const Line& a) {
    return a == b || (b.end.empty() && a.text == b.text && a.end == newline);
  };

  std::size_t header = 0;
  while (header < before.size() && !IsOurSection(before[header].text)) ++header;
  if (header == before.size()) {
    // No section yet: the file as it was, then the section with every key in order.
    FUZZ_CHECK(after.size() == before.size() + 1 + kSettingsKeyCount);
    for (std::size_t i = 0; i < before.size(); ++i) FUZZ_CHECK(sameOrEnded(before[i], after[i]));
    const Line* added = &after[before.size()];
    FUZZ_CHECK(added[0].text == "[" + std::string(kSettingsSection) + "]");
    for (int k = 0; k < kSettingsKeyCount; ++k) FUZZ_CHECK(added[1 + k].text == Written(k, w));
    for (int k = 0; k <= kSettingsKeyCount; ++k) FUZZ_CHECK(added[k].end == newline);
    return true;
  }

  // Everything before the section is untouched.
  for (std::size_t i = 0; i <= header; ++i)
    FUZZ_CHECK(i < after.size() && sameOrEnded(before[i], after[i]));
  const std::size_t beforeEnd = SectionEnd(before, header);
  const std::size_t afterEnd = SectionEnd(after, header);
  // Everything after it too.
  FUZZ_CHECK(after.size() - afterEnd == before.size() - beforeEnd);
  for (std::size_t i = 0; beforeEnd + i < before.size(); ++i)
    FUZZ_CHECK(sameOrEnded(before[beforeEnd + i], after[afterEnd + i]));

  // Inside it, the lines that are not the keys stay, in order; each key's first line holds
  // the value written; a key the section repeats keeps its later lines as they were.
  std::vector<Line> otherBefore, otherAfter;
  std::vector<Line> keyBefore[kSettingsKeyCount], keyAfter[kSettingsKeyCount];
  for (std::size_t i = header + 1; i < beforeEnd; ++i) {
    const int k = KeyOf(before[i].text);
    (k < 0 ? otherBefore : keyBefore[k]).push_back(before[i]);
  }
  for (std::size_t i = header + 1; i < afterEnd; ++i) {
    const int k = KeyOf(after[i].text);
    (k < 0 ? otherAfter : keyAfter[k]).push_back(after[i]);
  }
  FUZZ_CHECK(otherBefore.size() == otherAfter.size());
  for (std::size_t i = 0; i < otherBefore.size(); ++i)
    FUZZ_CHECK(sameOrEnded(otherBefore[i], otherAfter[i]));
  bool changed = false;
  for (int k = 0; k < kSettingsKeyCount; ++k) {
    const std::vector<Line>& b = keyBefore[k];
    const std::vector<Line>& a = keyAfter[k];
    FUZZ_CHECK(!a.empty() && a.front().text == Written(k, w));
    if (b.empty()) {
      // A new line ends as the file's first line does, except that a lone CR becomes CR LF
      // where the next line starts with LF (the two would read back as one break).
      FUZZ_CHECK(a.size() == 1 &&
                 (a.front().end == newline || (newline == "\r" && a.front().end == "\r\n")));
      changed = true;
      continue;
    }
    FUZZ_CHECK(a.size() == b.size());
    FUZZ_CHECK(sameOrEnded(Line{a.front().text, b.front().end}, a.front()));
    for (std::size_t i = 1; i < b.size(); ++i) FUZZ_CHECK(sameOrEnded(b[i], a[i]));
    changed |= b.front().text != a.front().text;
  }
  return changed;
}

std::uint64_t Hash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (char c : bytes) h = (h ^ std::uint8_t(c)) * 1099511628211u;
  return h;
}

// Another set of values to write, for values the file alone seldom holds: each key kept,
// set to an extreme, stepped or negated (with 32-bit wrap), as the file's hash picks.
Settings Varied(const Settings& s, std::uint64_t h) {
  constexpr std::int32_t kExtremes[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 1 << 30};
  Settings v = s;
  for (int k = 0; k < kSettingsKeyCount; ++k) {
    std::int32_t& f = v.*kSettingsKeys[k].field;
    const auto u = std::uint32_t(f);
    switch ((h >> (2 * k)) & 3) {
      case 0:
        break;
      case 1:
        f = kExtremes[((h >> 32) + std::uint64_t(k)) % std::size(kExtremes)];
        break;
      case 2:
        f = std::int32_t(u + 1u);
        break;
      case 3:
        f = std::int32_t(0u - u);
        break;
    }
  }
  return v;
}

void CheckWrite(std::string_view bytes, const IniDocument& doc, const Settings& w) {
  const std::string out = UpdateSettingsFile(bytes, kSettingsSection, w);
  const IniDocument back = IniDocument::FromFileBytes(out);
  FUZZ_CHECK(back.encoding() == doc.encoding());
  FUZZ_CHECK(back.FileBytes() == out);

  // Every value reads back as written, whatever the reader held before.
  Settings read;
  for (const SettingsKey& k : kSettingsKeys) read.*k.field = ~(w.*k.field);
  ReadSettings(back, kSettingsSection, read);
  FUZZ_CHECK(SameSettings(read, w));

  // The fourteen lines and a section header are all a write can add: a few hundred bytes,
  // twice that in UTF-16.
  FUZZ_CHECK(out.size() <= bytes.size() + 1024);

  if (!CheckLines(doc.Text(), back.Text(), w)) {
    FUZZ_CHECK(out == bytes);  // nothing to change: not a byte changes
  }
  // A second save of the same values is no change.
  FUZZ_CHECK(UpdateSettingsFile(out, kSettingsSection, w) == out);
}

}  // namespace
}  // namespace tarvelo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvelo;
  // The front ends refuse a file this large before parsing it.
  if (size >= kMaxSettingsFileBytes) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IniDocument doc = IniDocument::FromFileBytes(bytes);
  // Reading alone changes nothing: the document gives back the file's bytes.
  FUZZ_CHECK(doc.FileBytes() == bytes);

  // What a front end does: read over the defaults, bring the values into range, and write
  // them back at the end of the run.
  Settings read;
  ReadSettings(doc, kSettingsSection, read);
  CheckWrite(bytes, doc, read);
  Settings sane = read;
  SanitizeSettings(sane);
  CheckWrite(bytes, doc, sane);
  CheckWrite(bytes, doc, Varied(read, Hash(bytes)));
  return 0;
}
