#pragma once
#include <string>

namespace tarvelo::cli {

// A catalogue entry from what the user typed: an index, the exact name, or the name in any
// mix of upper and lower case ("spectrumdot" for "SpectrumDot"). -1 when nothing matches.
int ParseAnimation(const std::string& text);
int ParseEffect(const std::string& text);

// True when `filter` (what the user typed in a menu) is part of `name`, ignoring case; an
// empty filter keeps every name.
bool EntryMatchesFilter(const char* name, const std::string& filter);

}  // namespace tarvelo::cli
