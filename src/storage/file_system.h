#pragma once

// The operating-system calls behind the storage code. The rules (names,
// retries, clean-up, messages) live in safe_write.cpp and storage_paths.cpp;
// each platform only translates these calls (posix/, win32/).
//
// Every call goes through one FileSystem object: the platform's own unless a
// test has put another in its place (to fail a chosen call or to model a power
// cut). The cost in production is one indirect call per system call.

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

// What a name in a folder stands for.
enum class FileType { regular, folder, symbolic_link, fifo, socket, character_device, block_device, other };

// Enough of a file's status to tell, without reading it, that it is unchanged.
// Times are nanoseconds since the Unix epoch, as the wall clock's.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the status itself; Windows gives the write time here
  bool operator==(const FileStatus&) const = default;
};

// "a FIFO", "a symbolic link", … for messages.
std::string_view describe(FileType type);

// An open file, closed when destroyed.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  OsError write_all(std::string_view bytes);
  OsError read_all(std::string& out);
  // Flushes the content to the disk.
  OsError flush();
  void close();
  // Tells open files apart (the platform's descriptor or handle).
  std::intptr_t native_handle() const { return handle_; }

 private:
  friend struct Native;
  std::intptr_t handle_ = -1;
};

class FileSystem {
 public:
  // Creates `path` only if nothing of that name exists (a link there counts
  // and is never followed), open for reading and writing, mode 0600, marked
  // temporary where the platform has such a mark.
  virtual OsError create_new_file(const std::filesystem::path& path, File& out) = 0;

  // Opens whatever is at `path` (following links) for reading without ever
  // waiting for a writer, letting others read, write and delete it, and tells
  // what it is. A folder is refused with the system's own error. Only a
  // regular file may be read; the caller checks `type` first.
  virtual OsError open_for_reading(const std::filesystem::path& path, File& out, FileType& type) = 0;

  virtual OsError write_all(File& file, std::string_view bytes) = 0;
  virtual OsError read_all(File& file, std::string& out) = 0;
  virtual OsError flush(File& file) = 0;

  // What is at `path` without following a final link (even a dangling one
  // counts); not_found when nothing is.
  virtual OsError probe_no_follow(const std::filesystem::path& path, FileType& type) = 0;

  // The status of what is at `path`, links followed; not_found when nothing is.
  virtual OsError file_status(const std::filesystem::path& path, FileStatus& out) = 0;

  // Where the link at `link` finally leads, every link on the way resolved,
  // and what is there; not_found when it leads nowhere.
  virtual OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out, FileType& type) = 0;

  // Creates `folder` with every missing ancestor, each private to the user
  // and durable once made; an existing folder is fine; anything else in the
  // way gives "not a directory".
  virtual OsError create_folders(const std::filesystem::path& folder) = 0;

  // Renames the open temporary file `from` over `to`, replacing what is there
  // (a link is replaced, not followed).
  virtual OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File& file) = 0;

  // Renames `from` to `to` unless `to` exists (already_exists then).
  virtual OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File& file) = 0;

  virtual OsError remove_file(const std::filesystem::path& path) = 0;

  // Makes finished renames in `folder` durable: fsync on the folder on Linux,
  // FlushFileBuffers on a folder handle on Windows.
  virtual OsError sync_folder(const std::filesystem::path& folder) = 0;

  virtual ~FileSystem() = default;
};

// The platform's own calls.
FileSystem& native_file_system();

namespace detail {
extern FileSystem* current_file_system;
}

// The one every storage call goes to.
inline FileSystem& file_system() { return *detail::current_file_system; }

// Sends every call to `replacement` (tests only, while no storage call runs)
// and answers the one it replaces.
FileSystem* use_file_system(FileSystem& replacement);

inline OsError File::write_all(std::string_view bytes) { return file_system().write_all(*this, bytes); }
inline OsError File::read_all(std::string& out) { return file_system().read_all(*this, out); }
inline OsError File::flush() { return file_system().flush(*this); }

inline OsError create_new_file(const std::filesystem::path& path, File& out) {
  return file_system().create_new_file(path, out);
}
inline OsError open_for_reading(const std::filesystem::path& path, File& out, FileType& type) {
  return file_system().open_for_reading(path, out, type);
}
inline OsError probe_no_follow(const std::filesystem::path& path, FileType& type) {
  return file_system().probe_no_follow(path, type);
}
inline OsError file_status(const std::filesystem::path& path, FileStatus& out) {
  return file_system().file_status(path, out);
}
inline OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out, FileType& type) {
  return file_system().link_destination(link, out, type);
}
inline OsError create_folders(const std::filesystem::path& folder) { return file_system().create_folders(folder); }
inline OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File& file) {
  return file_system().rename_replacing(from, to, file);
}
inline OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File& file) {
  return file_system().rename_no_replace(from, to, file);
}
inline OsError remove_file(const std::filesystem::path& path) { return file_system().remove_file(path); }
inline OsError sync_folder(const std::filesystem::path& folder) { return file_system().sync_folder(folder); }

// Fills `out` with bytes from the system's secure random source.
void random_bytes(unsigned char* out, std::size_t count);

}  // namespace kelo::os
