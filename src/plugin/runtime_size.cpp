// The C++ runtime's default end for an exception nobody catches prints the exception's
// type, which links its name demangler into the library (about 50 KB). Nothing reads the
// standard error of a media player: the end is the same abort without the text.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx
