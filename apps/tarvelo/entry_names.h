#pragma once
#include <string>

namespace tarvelo::cli {

// A catalogue entry from what the user typed: an index, the exact name, or the name in any
// mix of upper and lower case ("spectrumdot" for "SpectrumDot"). -1 when nothing matches.
int ParseAnimation(const std::string& text);
int ParseEffect(const std::string& text);

}  // namespace tarvelo::cli
