#pragma once
#include <cerrno>
#include <cstring>
#include <string>

namespace tarvelo {

// Why a write failed, in the words a user looks for: a full disk or quota is said plainly,
// anything else as the system words it.
inline std::string WriteErrorText(int error) {
  if (error == ENOSPC) return "no space left on device";
  if (error == EDQUOT) return "disk quota exceeded";
  return error ? std::strerror(error) : "write error";
}

// "cannot write 'path': reason".
inline std::string CannotWrite(const std::string& path, int error) {
  return "cannot write '" + path + "': " + WriteErrorText(error);
}

}  // namespace tarvelo
