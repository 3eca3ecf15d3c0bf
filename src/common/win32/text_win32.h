#pragma once

// Text at the Win32 boundary: the host speaks UTF-8, Windows UTF-16.

#include <string>
#include <string_view>

namespace kelo::win32 {

// Invalid sequences become U+FFFD in either direction.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// FormatMessageW's text for a system error code, trailing line break removed.
std::string system_message(unsigned long code);

// The form every failed system call takes in a message: the system's text
// followed by " (os error N)".
std::string os_error_text(unsigned long code);

// os_error_text of GetLastError(), read first thing.
std::string last_error_text();

}  // namespace kelo::win32
