// The single-instance guard on POSIX: an flock()ed lock file stands for the
// named mutex and a Unix-domain socket for the message window. The kernel
// drops the lock when a holder dies, so a killed instance never blocks the
// next start; its left-over socket file is replaced by the new holder.
#include "shell/posix/single_instance_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelo::shell::posix {

namespace {

constexpr std::size_t kMaxHandover = 64 * 1024;

std::string os_error(const std::string& what, int code) {
  return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class PosixSingleInstance final : public SingleInstance {
 public:
  PosixSingleInstance(Fd lock, Fd listener, std::filesystem::path socket_path, bool handed_over)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_path_(std::move(socket_path)),
        handed_over_(handed_over) {}

  ~PosixSingleInstance() override {
    // Only the holder of the lock owns the socket file.
    if (listener_.get() >= 0) ::unlink(socket_path_.c_str());
  }

  bool handed_over() const override { return handed_over_; }
  int listen_handle() const override { return listener_.get(); }

  std::optional<Handover> accept_handover() override {
    if (listener_.get() < 0) return std::nullopt;
    Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) return std::nullopt;
    ucred cred{};
    socklen_t length = sizeof(cred);
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::geteuid()) {
      return std::nullopt;
    }
    // A well-behaved sender writes everything and shuts down at once; a
    // stalled one must not freeze the window for long.
    timeval timeout{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string text;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(peer.get(), buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxHandover) return std::nullopt;
    }
    // The sender ends its text with NUL, as the Windows form does.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return decode_handover(text);
  }

 private:
  Fd lock_;
  Fd listener_;
  std::filesystem::path socket_path_;
  bool handed_over_;
};

Result<Fd> listen_on(const std::filesystem::path& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return address.error();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return fail(os_error("socket", errno));
  // We hold the lock, so a socket file still there was left by a dead holder.
  ::unlink(socket_path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    return fail(os_error("bind " + socket_path.string(), errno));
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) return fail(os_error("listen", errno));
  return fd;
}

// True when the running instance took the text.
bool send_to_running(const std::filesystem::path& socket_path, const std::string& text) {
  auto address = socket_address(socket_path);
  if (!address) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) return false;
  std::string message = text;
  message.push_back('\0');
  if (!write_all(fd.get(), message)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  timeval timeout{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // Wait until the running instance has read it and closed its end.
  char ignored;
  while (::recv(fd.get(), &ignored, 1, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> instance_folder(std::string_view identifier) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return std::filesystem::path(runtime);
  }
  std::filesystem::path folder =
      std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("mkdir " + folder.string(), errno));
  // Another user may have made it first to catch our hand-overs: refuse it.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(os_error("lstat " + folder.string(), errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
    return fail("unsafe instance folder " + folder.string());
  }
  return folder;
}

Result<std::unique_ptr<SingleInstance>> acquire_at(const std::filesystem::path& lock_path,
                                                   const std::filesystem::path& socket_path, const Handover& self) {
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return fail(os_error("open " + lock_path.string(), errno));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(os_error("flock " + lock_path.string(), errno));
    if (send_to_running(socket_path, encode_handover(self))) {
      return std::unique_ptr<SingleInstance>(new PosixSingleInstance(Fd(), Fd(), socket_path, true));
    }
    // The lock is held but nobody answers: run as a normal instance.
    return std::unique_ptr<SingleInstance>(new PosixSingleInstance(Fd(), Fd(), socket_path, false));
  }
  auto listener = listen_on(socket_path);
  if (!listener) return listener.error();
  return std::unique_ptr<SingleInstance>(
      new PosixSingleInstance(std::move(lock), std::move(*listener), socket_path, false));
}

}  // namespace kelo::shell::posix

namespace kelo::shell {

Result<std::unique_ptr<SingleInstance>> acquire_single_instance(std::string_view identifier, const Handover& self) {
  auto folder = posix::instance_folder(identifier);
  if (!folder) return folder.error();
  return posix::acquire_at(*folder / (std::string(identifier) + "-sim.lock"),
                           *folder / (std::string(identifier) + "-siw.sock"), self);
}

}  // namespace kelo::shell
