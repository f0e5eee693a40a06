#include "tarvelo/entry_names.h"

#include <strings.h>

#include <cstdlib>

#include "pipeline/catalogue.h"

namespace tarvelo::cli {
namespace {

int ParseEntry(const std::string& text, int count, int (*find)(const char*),
               const char* (*name)(int)) {
  if (text.empty()) return -1;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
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

}  // namespace tarvelo::cli
