// The storage seam on POSIX systems.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/file_system.h"

namespace kelo::os {

namespace {

OsError from_errno(int code) {
  ErrorKind kind = code == ENOENT ? ErrorKind::not_found : code == EEXIST ? ErrorKind::already_exists : ErrorKind::other;
  return OsError{code, kind};
}

OsError last_error() { return from_errno(errno); }

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

struct Native {
  static void adopt(File& file, int fd) {
    file.close();
    file.handle_ = fd;
  }
  static int fd(const File& file) { return fd_of(file.handle_); }
};

std::string OsError::message() const {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be `buf`.
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

File::~File() { close(); }

bool File::is_open() const { return handle_ >= 0; }

void File::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

OsError File::write_all(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_of(handle_), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return from_errno(EIO);  // cannot happen for regular files; never spin
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

OsError File::read_all(std::string& out) {
  out.clear();
  struct stat info {};
  if (::fstat(fd_of(handle_), &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    out.append(buf, static_cast<std::size_t>(n));
  }
}

OsError File::flush() {
  if (::fsync(fd_of(handle_)) != 0) return last_error();
  return {};
}

OsError create_new_file(const std::filesystem::path& path, File& out) {
  // Private until renamed into place: the files hold the user's own notes.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  Native::adopt(out, fd);
  return {};
}

OsError open_for_reading(const std::filesystem::path& path, File& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Native::adopt(out, fd);
  return {};
}

OsError probe_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return {};
}

OsError create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int code = errno;
  if (code == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
    if (OsError parent = create_folders(folder.parent_path())) return parent;
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    code = errno;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return from_errno(code);
}

OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File&) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File&) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // File systems without RENAME_NOREPLACE: a hard link also refuses an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  ::unlink(from.c_str());
  return {};
}

OsError remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

OsError sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  OsError result;
  if (::fsync(fd) != 0) result = last_error();
  ::close(fd);
  return result;
}

void random_bytes(unsigned char* out, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::getrandom(out, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No kernel source (very old kernels): fall back to the device.
      std::FILE* device = std::fopen("/dev/urandom", "rb");
      if (device != nullptr) {
        std::size_t got = std::fread(out, 1, count, device);
        std::fclose(device);
        if (got == count) return;
      }
      std::abort();
    }
    out += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace kelo::os
