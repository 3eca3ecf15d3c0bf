/*
 * Gives tests a scratch directory whose lifetime is tied to a C++ object, plus whole-file helpers
 * that pass bytes through unchanged.
 */
#pragma once

// A fresh folder under the user's temporary folder, removed afterwards.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelo::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::wstring& below = L"") {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    static int counter = 0;
    // The process id separates test programs running at once and the counter separates objects
    // within one: the second in process 812 gets kelo-test-812-2.
    path_ = std::filesystem::path(base) /
            (L"kelo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    if (!below.empty()) path_ /= below;
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // With an error code, a failed removal, such as a file still open, does not throw out of the
    // destructor and end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Names of everything in the folder, sorted.
  std::vector<std::wstring> entries() const {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Replaces existing content; binary mode keeps "\n" from becoming "\r\n".
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kelo::testing
