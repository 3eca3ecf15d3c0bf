#pragma once

#include <string>

namespace kelo {

// How every failure of an operating-system call reads: the system's own text
// for it, then its number, "No space left on device (os error 28)".
inline std::string os_error_text(std::string system_text, long long code) {
  return system_text.append(" (os error ").append(std::to_string(code)).append(")");
}

}  // namespace kelo
