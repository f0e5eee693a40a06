#include "ui/portable/ini_file.h"

#include <cstdio>
#include <utility>

namespace tarvelo {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name of a "[section]" line, or false for any other line.
bool SectionName(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  const std::size_t close = line.find(']');
  *name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
  return true;
}

// The key and value of a "key=value" line; comments and other lines are not entries.
bool Entry(std::string_view line, std::string_view* key, std::string_view* value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void PutUtf8(std::uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xF0 | (c >> 18));
    *out += char(0x80 | ((c >> 12) & 0x3F));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// UTF-16 code units to UTF-8. A surrogate without its partner is kept as a three-byte
// sequence of its own, so that any UTF-16 text comes back unchanged from Utf8ToUtf16.
std::string Utf16ToUtf8(std::string_view units, bool bigEndian) {
  std::string out;
  out.reserve(units.size());
  const std::size_t n = units.size() / 2;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = std::uint32_t(std::uint8_t(units[2 * i]));
    const auto b = std::uint32_t(std::uint8_t(units[2 * i + 1]));
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        PutUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), &out);
        ++i;
        continue;
      }
    }
    PutUtf8(u, &out);
  }
  return out;
}

void PutUnit(std::uint32_t u, bool bigEndian, std::string* out) {
  const char hi = char(u >> 8), lo = char(u & 0xFF);
  *out += bigEndian ? hi : lo;
  *out += bigEndian ? lo : hi;
}

// The reverse of Utf16ToUtf8. A byte that starts no valid sequence (text can only get here
// from a UTF-16 file or from the settings' ASCII, but be safe) becomes the code unit of
// the same value.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = std::uint32_t(std::uint8_t(text[i]));
    std::size_t length = b0 < 0x80             ? 1
                         : (b0 & 0xE0) == 0xC0 ? 2
                         : (b0 & 0xF0) == 0xE0 ? 3
                         : (b0 & 0xF8) == 0xF0 ? 4
                                               : 0;
    std::uint32_t c = length == 1   ? b0
                      : length == 2 ? b0 & 0x1F
                      : length == 3 ? b0 & 0x0F
                                    : b0 & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto b = std::uint32_t(std::uint8_t(text[i + k]));
      valid = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    if (valid && c > 0x10FFFF) valid = false;
    if (!valid) {
      PutUnit(b0, bigEndian, &out);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      PutUnit(0xD800 + (c >> 10), bigEndian, &out);
      PutUnit(0xDC00 + (c & 0x3FF), bigEndian, &out);
    } else {
      PutUnit(c, bigEndian, &out);
    }
    i += length;
  }
  return out;
}

}  // namespace

IniDocument::IniDocument(std::string_view text) {
  // The line table is allocated once, with room for the section a save may add: a file of
  // nothing but line breaks has a line for every byte, and letting the table double as it
  // fills would hold up to three times as much at once.
  std::size_t count = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++count;
  }
  lines_.reserve(count + 1 + kSettingsKeyCount);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.push_back({std::string(text.substr(start)), std::string()});
      break;
    }
    const std::size_t endLength =
        text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    lines_.push_back(
        {std::string(text.substr(start, end - start)), std::string(text.substr(end, endLength))});
    start = end + endLength;
  }
  for (const Line& line : lines_) {
    if (!line.end.empty()) {
      newline_ = line.end;
      break;
    }
  }
}

IniDocument IniDocument::FromFileBytes(std::string_view bytes) {
  TextEncoding encoding = TextEncoding::kBytes;
  std::string odd;
  std::string text;
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    encoding = TextEncoding::kUtf8Bom;
    text = std::string(bytes.substr(3));
  } else if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    encoding = bytes[0] == '\xFF' ? TextEncoding::kUtf16Le : TextEncoding::kUtf16Be;
    std::string_view units = bytes.substr(2);
    if (units.size() % 2) {
      odd = std::string(units.substr(units.size() - 1));
      units.remove_suffix(1);
    }
    text = Utf16ToUtf8(units, encoding == TextEncoding::kUtf16Be);
  } else {
    text = std::string(bytes);
  }
  IniDocument doc(text);
  doc.encoding_ = encoding;
  doc.oddByte_ = std::move(odd);
  return doc;
}

bool IniDocument::Get(std::string_view section, std::string_view key, std::string* value) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    std::string_view name, k, v;
    if (SectionName(line.text, &name)) {
      inSection = SameName(name, section);
    } else if (inSection && Entry(line.text, &k, &v) && SameName(k, key)) {
      *value = std::string(v);
      return true;
    }
  }
  return false;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  std::size_t insertAt = 0;
  bool found = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name, k, v;
    if (SectionName(lines_[i].text, &name)) {
      if (inSection) break;  // past the end of our section
      inSection = SameName(name, section);
      if (inSection) {
        found = true;
        insertAt = i + 1;
      }
    } else if (inSection) {
      if (Entry(lines_[i].text, &k, &v) && SameName(k, key)) {
        lines_[i].text = entry;
        return;
      }
      if (!Trim(lines_[i].text).empty()) insertAt = i + 1;
    }
  }
  // A line that had no ending (the file's last) gets one before anything follows it.
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = newline_;
  if (found) {
    // A lone CR just before a line that starts with LF (a blank line in LF style) would
    // read back as one CR LF break, and the blank line would be gone: such a new line ends
    // in CR LF instead.
    std::string end = newline_;
    if (end == "\r" && insertAt < lines_.size() && lines_[insertAt].text.empty() &&
        StartsWith(lines_[insertAt].end, "\n"))
      end = "\r\n";
    lines_.insert(lines_.begin() + std::ptrdiff_t(insertAt), Line{entry, std::move(end)});
    return;
  }
  std::string header(1, '[');
  header.append(section);
  header += ']';
  lines_.push_back({std::move(header), newline_});
  lines_.push_back({entry, newline_});
}

std::string IniDocument::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

std::string IniDocument::FileBytes() const {
  switch (encoding_) {
    case TextEncoding::kBytes:
      return Text();
    case TextEncoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + Text();
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be: {
      const bool big = encoding_ == TextEncoding::kUtf16Be;
      return std::string(big ? "\xFE\xFF" : "\xFF\xFE") + Utf8ToUtf16(Text(), big) + oddByte_;
    }
  }
  return Text();
}

bool ParseProfileInt(std::string_view text, std::int32_t* value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint32_t v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10u + std::uint32_t(text[i] - '0');  // wraps like a 32-bit integer
    any = true;
  }
  if (!any) return false;
  *value = std::int32_t(negative ? 0u - v : v);
  return true;
}

void ReadSettings(const IniDocument& doc, std::string_view section, Settings& s) {
  for (const SettingsKey& k : kSettingsKeys) {
    std::string text;
    std::int32_t v;
    if (doc.Get(section, k.name, &text) && ParseProfileInt(text, &v)) s.*k.field = v;
  }
}

void WriteSettings(IniDocument& doc, std::string_view section, const Settings& s) {
  for (const SettingsKey& k : kSettingsKeys) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(s.*k.field));
    doc.Set(section, k.name, text);
  }
}

}  // namespace tarvelo

namespace tarvelo {

std::string UpdateSettingsFile(std::string_view bytes, std::string_view section,
                               const Settings& s) {
  IniDocument doc = IniDocument::FromFileBytes(bytes);
  WriteSettings(doc, section, s);
  return doc.FileBytes();
}

}  // namespace tarvelo
