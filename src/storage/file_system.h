#pragma once

// The operating-system calls behind the storage code. The rules (names,
// retries, clean-up, messages) live in safe_write.cpp and storage_paths.cpp;
// each platform only translates these calls (posix/ here, win32/ later).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelo::os {

enum class ErrorKind { none, not_found, already_exists, other };

// An operating-system failure; code 0 means success.
struct OsError {
  int code = 0;
  ErrorKind kind = ErrorKind::none;

  explicit operator bool() const { return code != 0; }
  // The system's text for the code + " (os error N)".
  std::string message() const;
};

// An open file, closed when destroyed.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const;
  OsError write_all(std::string_view bytes);
  OsError read_all(std::string& out);
  // Flushes the content to the disk.
  OsError flush();
  void close();

 private:
  friend struct Native;
  std::intptr_t handle_ = -1;
};

// Creates `path` only if nothing of that name exists, open for reading and
// writing, marked temporary where the platform has such a mark.
OsError create_new_file(const std::filesystem::path& path, File& out);

// Opens an existing file for reading, letting others read, write and delete it.
OsError open_for_reading(const std::filesystem::path& path, File& out);

// Whether anything (even a dangling link) is at `path`, without following links:
// none when something is there, not_found when nothing is.
OsError probe_no_follow(const std::filesystem::path& path);

// Creates `folder` with every missing ancestor; an existing folder is fine.
OsError create_folders(const std::filesystem::path& folder);

// Renames the open temporary file `from` over `to`, replacing it.
OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File& file);

// Renames `from` to `to` unless `to` exists (already_exists then).
OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File& file);

OsError remove_file(const std::filesystem::path& path);

// Makes a finished rename in `folder` durable (no-op where renames are).
OsError sync_folder(const std::filesystem::path& folder);

// Fills `out` with bytes from the system's secure random source.
void random_bytes(unsigned char* out, std::size_t count);

}  // namespace kelo::os
