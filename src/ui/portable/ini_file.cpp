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

}  // namespace

IniDocument::IniDocument(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    start = end + 1;
  }
}

bool IniDocument::Get(std::string_view section, std::string_view key, std::string* value) const {
  bool inSection = false;
  for (const std::string& line : lines_) {
    std::string_view name, k, v;
    if (SectionName(line, &name)) {
      inSection = SameName(name, section);
    } else if (inSection && Entry(line, &k, &v) && SameName(k, key)) {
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
    if (SectionName(lines_[i], &name)) {
      if (inSection) break;  // past the end of our section
      inSection = SameName(name, section);
      if (inSection) {
        found = true;
        insertAt = i + 1;
      }
    } else if (inSection) {
      if (Entry(lines_[i], &k, &v) && SameName(k, key)) {
        lines_[i] = entry;
        return;
      }
      if (!Trim(lines_[i]).empty()) insertAt = i + 1;
    }
  }
  if (found) {
    lines_.insert(lines_.begin() + std::ptrdiff_t(insertAt), entry);
    return;
  }
  std::string header(1, '[');
  header.append(section);
  header += ']';
  lines_.push_back(std::move(header));
  lines_.push_back(entry);
}

std::string IniDocument::Text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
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
