// The storage seam on POSIX systems.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/os_error_text.h"
#include "storage/file_system.h"

namespace kelo::os {

namespace {

OsError from_errno(int code) {
  ErrorKind kind = code == ENOENT   ? ErrorKind::not_found
                   : code == EEXIST ? ErrorKind::already_exists
                                    : ErrorKind::other;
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
  return os_error_text(text, code);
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

void File::close() {
  if (handle_ >= 0) ::close(fd_of(handle_));
  handle_ = -1;
}

namespace {

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::folder;
  if (S_ISLNK(mode)) return FileType::symbolic_link;
  if (S_ISFIFO(mode)) return FileType::fifo;
  if (S_ISSOCK(mode)) return FileType::socket;
  if (S_ISCHR(mode)) return FileType::character_device;
  if (S_ISBLK(mode)) return FileType::block_device;
  return FileType::other;
}

// A new folder's name lives in its parent: sync that, or a power cut can
// take the folder and everything later written into it.
void make_entry_durable(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

class PosixFileSystem final : public FileSystem {
 public:
  OsError write_all(File& file, std::string_view bytes) override {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(Native::fd(file), data, left);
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

  OsError read_all(File& file, std::string& out) override {
    out.clear();
    struct stat info {};
    if (::fstat(Native::fd(file), &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(Native::fd(file), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) return {};
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

  OsError flush(File& file) override {
    if (::fsync(Native::fd(file)) != 0) return last_error();
    return {};
  }

  OsError create_new_file(const std::filesystem::path& path, File& out) override {
    // Private until renamed into place: the files hold the user's own notes.
    // O_EXCL already refuses any link; O_NOFOLLOW says so twice.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    Native::adopt(out, fd);
    return {};
  }

  OsError open_for_reading(const std::filesystem::path& path, File& out, FileType& type) override {
    // O_NONBLOCK: a FIFO would otherwise wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A socket cannot be opened for reading; open it as a bare name so the
    // caller can still say what it is.
    if (fd < 0 && errno == ENXIO) fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return last_error();
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      OsError error = last_error();
      ::close(fd);
      return error;
    }
    type = type_of(info.st_mode);
    // Refused as a Windows open refuses it, with the system's own words.
    if (type == FileType::folder) {
      ::close(fd);
      return from_errno(EISDIR);
    }
    Native::adopt(out, fd);
    return {};
  }

  OsError probe_no_follow(const std::filesystem::path& path, FileType& type) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return last_error();
    type = type_of(info.st_mode);
    return {};
  }

  OsError file_status(const std::filesystem::path& path, FileStatus& out) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return last_error();
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    out = FileStatus{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uintmax_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
    return {};
  }

  OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out, FileType& type) override {
    char* resolved = ::realpath(link.c_str(), nullptr);
    if (resolved == nullptr) return last_error();
    out = resolved;
    std::free(resolved);
    struct stat info {};
    if (::stat(out.c_str(), &info) != 0) return last_error();
    type = type_of(info.st_mode);
    return {};
  }

  OsError create_folders(const std::filesystem::path& folder) override {
    if (folder.empty()) return {};
    // Private to the user, as the XDG base directories ask.
    if (::mkdir(folder.c_str(), 0700) == 0) {
      make_entry_durable(folder);
      return {};
    }
    int code = errno;
    if (code == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
      if (OsError parent = create_folders(folder.parent_path())) return parent;
      if (::mkdir(folder.c_str(), 0700) == 0) {
        make_entry_durable(folder);
        return {};
      }
      code = errno;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return {};
      // Something other than a folder holds the name: say that, not "exists".
      if (code == EEXIST) code = ENOTDIR;
    }
    return from_errno(code);
  }

  OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File&) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }

  OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File&) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // File systems without RENAME_NOREPLACE: a hard link also refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return last_error();
    ::unlink(from.c_str());
    return {};
  }

  OsError remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
  }

  OsError sync_folder(const std::filesystem::path& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    OsError result;
    if (::fsync(fd) != 0) result = last_error();
    ::close(fd);
    return result;
  }
};

PosixFileSystem native;

}  // namespace

constinit FileSystem* detail::current_file_system = &native;

FileSystem& native_file_system() { return native; }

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
