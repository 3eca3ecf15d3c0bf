/*
 * Converts text between the host's UTF-8 and Windows' UTF-16, and turns system error codes into
 * readable messages. Both conversions call the Win32 function twice, first to measure and then to
 * fill a string of that size. Error text runs from last_error_text through os_error_text to
 * system_message, which narrows the UTF-16 message it gets.
 */
#include "common/win32/text_win32.h"

#include "common/os_error_text.h"

#include <windows.h>

namespace kelo::win32 {

std::wstring widen(std::string_view utf8) {
  // MultiByteToWideChar fails on a zero length, so empty input is answered before the call.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With an explicit size no terminating null is counted: "é" is 2 bytes here and gives a length
  // of 1.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string system_message(unsigned long code) {
  wchar_t buffer[2048];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                  sizeof buffer / sizeof buffer[0], nullptr);
  if (length == 0) {
    // Read before any other call can replace the thread's last error.
    const DWORD format_error = ::GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(format_error) +
           ")";
  }
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r')) --length;
  return narrow(std::wstring_view(buffer, length));
}

std::string os_error_text(unsigned long code) { return kelo::os_error_text(system_message(code), code); }

std::string last_error_text() { return os_error_text(::GetLastError()); }

}  // namespace kelo::win32
