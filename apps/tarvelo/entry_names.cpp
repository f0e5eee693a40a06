/*
 * Turns what the user typed into catalogue indexes and filters names for a menu. Both parsers
 * share ParseEntry and differ only in the count and lookup functions they pass.
 */
#include "tarvelo/entry_names.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "pipeline/catalogue.h"

namespace tarvelo::cli {
namespace {

int ParseEntry(const std::string& text, int count, int (*find)(const char*),
               const char* (*name)(int)) {
  // Without this, strtol would yield 0 with end at the terminator, and empty text would select
  // entry 0.
  if (text.empty()) return -1;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Text that is wholly a number is settled here: one out of range gives -1 without trying the
  // names. "12abc" goes on to them.
  if (end && *end == '\0') return v >= 0 && v < count ? int(v) : -1;
  const int exact = find(text.c_str());
  if (exact >= 0) return exact;
  for (int i = 0; i < count; ++i)
    if (strcasecmp(name(i), text.c_str()) == 0) return i;
  return -1;
}

}  // namespace

int ParseAnimation(const std::string& text) {
  return ParseEntry(text, kAnimationCount, &FindAnimation, &AnimationName);
}

int ParseEffect(const std::string& text) {
  return ParseEntry(text, kEffectCount, &FindEffect, &EffectName);
}

bool EntryMatchesFilter(const char* name, const std::string& filter) {
  const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  const std::string_view n(name);
  if (filter.size() > n.size()) return false;
  // Tries each start that leaves room for the filter: "dot" fits "SpectrumDot" at 8. An empty
  // filter matches at once.
  for (std::size_t at = 0; at + filter.size() <= n.size(); ++at) {
    std::size_t i = 0;
    while (i < filter.size() && lower(n[at + i]) == lower(filter[i])) ++i;
    if (i == filter.size()) return true;
  }
  return false;
}

}  // namespace tarvelo::cli
