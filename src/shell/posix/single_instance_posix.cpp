// The single-instance guard on POSIX: an flock()ed lock file stands for the
// named mutex and a Unix-domain socket for the message window.
//
// The lock file lives in the user's own local data folder, so nobody else can
// create or hold it first, and it records the socket path its holder listens
// on; a second launch connects there and accepts only a listener of its own
// user. The kernel drops the lock when a holder dies, so a killed instance
// never blocks the next start.
//
// A worker thread reads the hand-overs, each bounded in time and size, and
// hands only finished ones to the UI thread: a client that sends slowly or
// never finishes cannot freeze the window.
#include "shell/posix/single_instance_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/file_system.h"
#include "storage/user_folders.h"

namespace kelo::shell::posix {

namespace {

using Clock = std::chrono::steady_clock;

// Finished hand-overs the UI thread has not taken yet; more are dropped.
constexpr std::size_t kMaxWaiting = 32;
// Connections read at the same time; more wait in the listen queue.
constexpr std::size_t kMaxClients = 8;
// How long a second launch looks for a holder that is still starting to listen.
constexpr auto kFindHolderTime = std::chrono::milliseconds(3000);
// How long a second launch waits for the holder to take its text.
constexpr timeval kSendTimeout{5, 0};
// Where a socket goes whose own path is too long for sockaddr_un.
constexpr const char* kShortFolderPattern = "/tmp/kelo-XXXXXX";
constexpr std::string_view kShortFolderPrefix = "/tmp/kelo-";

// The storage layer's form of a system error, so every message reads alike.
std::string os_error(const std::string& what, int code) { return what + ": " + os::OsError{code}.message(); }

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

bool fits_socket_address(const std::filesystem::path& path) {
  return path.native().size() < sizeof(sockaddr_un::sun_path);
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (!fits_socket_address(path)) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::geteuid();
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

// The socket path the holder wrote into the lock file; empty while it has
// not written one (yet).
std::string recorded_socket_path(int lock) {
  char buffer[4096];
  ssize_t n = ::pread(lock, buffer, sizeof buffer, 0);
  if (n <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(n));
  if (text.find('\0') != std::string::npos || text[0] != '/') return {};
  return text;
}

void record_socket_path(int lock, const std::string& path) {
  if (::ftruncate(lock, 0) != 0) return;
  std::string_view rest = path;
  off_t at = 0;
  while (!rest.empty()) {
    ssize_t n = ::pwrite(lock, rest.data(), rest.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
}

// A holder that was killed leaves its socket behind; when it had to use a
// short folder of its own under /tmp, that folder goes too.
void remove_left_over(const std::string& previous, const std::filesystem::path& next) {
  if (previous.empty() || previous == next.native()) return;
  struct stat info {};
  if (::lstat(previous.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return;
  ::unlink(previous.c_str());
  std::string folder = std::filesystem::path(previous).parent_path().native();
  if (folder.starts_with(kShortFolderPrefix) && folder.find('/', kShortFolderPrefix.size()) == std::string::npos) {
    ::rmdir(folder.c_str());
  }
}

class PosixSingleInstance final : public SingleInstance {
 public:
  // A launch that handed over.
  explicit PosixSingleInstance(bool handed_over) : handed_over_(handed_over) {}
  // A launch that found a running instance which did not take its hand-over.
  explicit PosixSingleInstance(std::string refused) : refused_(std::move(refused)) {}

  // The holder of the lock, listening on `socket_path`.
  PosixSingleInstance(Fd lock, Fd listener, std::filesystem::path socket_path, std::filesystem::path short_folder,
                      HandoverLimits limits)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        socket_path_(std::move(socket_path)),
        short_folder_(std::move(short_folder)),
        limits_(limits),
        ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (listener_.get() >= 0 && ready_.get() >= 0 && stop_.get() >= 0) {
      worker_ = std::thread([this] { serve(); });
    }
  }

  // A holder that could not listen still keeps the lock: a second launch
  // then says that it cannot reach it, rather than open a second window on
  // the same outline.
  explicit PosixSingleInstance(Fd lock) : lock_(std::move(lock)) {}

  ~PosixSingleInstance() override {
    if (worker_.joinable()) {
      const std::uint64_t one = 1;
      while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
      }
      worker_.join();
    }
    if (listener_.get() >= 0) {
      ::unlink(socket_path_.c_str());
      if (!short_folder_.empty()) ::rmdir(short_folder_.c_str());
    }
    // Nobody listens any more; the lock itself goes with the descriptor.
    if (lock_.get() >= 0) (void)!::ftruncate(lock_.get(), 0);
  }

  PosixSingleInstance(const PosixSingleInstance&) = delete;
  PosixSingleInstance& operator=(const PosixSingleInstance&) = delete;

  bool handed_over() const override { return handed_over_; }
  std::string handover_refused() const override { return refused_; }
  int listen_handle() const override { return worker_.joinable() ? ready_.get() : -1; }

  std::optional<Handover> accept_handover() override {
    if (!worker_.joinable()) return std::nullopt;
    std::uint64_t count = 0;
    // One wake-up per finished hand-over (a semaphore), so nothing is missed.
    if (::read(ready_.get(), &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (finished_.empty()) return std::nullopt;
    std::optional<Handover> next = std::move(finished_.front());
    finished_.pop_front();
    return next;
  }

 private:
  struct Client {
    Fd fd;
    std::string text;
    Clock::time_point deadline;
  };

  // Nothing for a peer of another user or a text that was too slow or too big.
  void deliver(std::optional<Handover> handover) {
    {
      std::lock_guard lock(mutex_);
      if (finished_.size() >= kMaxWaiting) return;
      finished_.push_back(std::move(handover));
    }
    const std::uint64_t one = 1;
    while (::write(ready_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void accept_clients(std::vector<Client>& clients) {
    while (clients.size() < kMaxClients) {
      Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (peer.get() < 0) return;
      if (!peer_is_us(peer.get())) {
        deliver(std::nullopt);
        continue;
      }
      clients.push_back(Client{std::move(peer), {}, Clock::now() + limits_.read_time});
    }
  }

  // True when the client is done with, one way or the other.
  bool read_client(Client& client) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (n < 0) {
        deliver(std::nullopt);
        return true;
      }
      if (n == 0) {
        // The sender ends its text with NUL, as the Windows form does.
        if (!client.text.empty() && client.text.back() == '\0') client.text.pop_back();
        deliver(decode_handover(client.text));
        return true;
      }
      client.text.append(buffer, static_cast<std::size_t>(n));
      if (client.text.size() > limits_.max_bytes) {
        deliver(std::nullopt);
        return true;
      }
    }
  }

  void serve() {
    std::vector<Client> clients;
    std::vector<pollfd> polled;
    for (;;) {
      polled.clear();
      polled.push_back({stop_.get(), POLLIN, 0});
      polled.push_back({clients.size() < kMaxClients ? listener_.get() : -1, POLLIN, 0});
      for (const auto& client : clients) polled.push_back({client.fd.get(), POLLIN, 0});
      int timeout = -1;
      if (!clients.empty()) {
        auto soonest = std::min_element(clients.begin(), clients.end(), [](const Client& a, const Client& b) {
                         return a.deadline < b.deadline;
                       })->deadline;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) return;
      if (polled[0].revents != 0) return;

      std::vector<Client> still;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < clients.size(); ++i) {
        const short events = polled[i + 2].revents;
        bool done = false;
        if (events != 0) done = read_client(clients[i]);
        if (!done && now >= clients[i].deadline) {
          deliver(std::nullopt);
          done = true;
        }
        if (!done) still.push_back(std::move(clients[i]));
      }
      clients = std::move(still);
      if (polled[1].revents != 0) accept_clients(clients);
    }
  }

  Fd lock_;
  Fd listener_;
  std::filesystem::path socket_path_;
  std::filesystem::path short_folder_;
  HandoverLimits limits_;
  bool handed_over_ = false;
  std::string refused_;
  Fd ready_;
  Fd stop_;
  std::mutex mutex_;
  std::deque<std::optional<Handover>> finished_;
  std::thread worker_;
};

Result<Fd> listen_on(const std::filesystem::path& socket_path) {
  auto address = socket_address(socket_path);
  if (!address) return address.error();
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return fail(os_error("socket", errno));
  // We hold the lock and the folder is ours, so a socket file still there was
  // left by a dead holder.
  ::unlink(socket_path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    return fail(os_error("bind " + socket_path.string(), errno));
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) return fail(os_error("listen", errno));
  return fd;
}

// True when a listener of our own user took the text and closed its end.
bool send_to_running(const std::filesystem::path& socket_path, const std::string& text) {
  auto address = socket_address(socket_path);
  if (!address) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) return false;
  // Our arguments and folder are for our own instance only.
  if (!peer_is_us(fd.get())) return false;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof(kSendTimeout));
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kSendTimeout, sizeof(kSendTimeout));
  std::string message = text;
  message.push_back('\0');
  if (!write_all(fd.get(), message)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  // The holder closes its end once it has the whole text.
  char ignored;
  for (;;) {
    ssize_t n = ::recv(fd.get(), &ignored, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

Result<std::unique_ptr<SingleInstance>> become_holder(Fd lock, const std::filesystem::path& socket_path,
                                                      HandoverLimits limits) {
  const std::string previous = recorded_socket_path(lock.get());
  if (::ftruncate(lock.get(), 0) != 0) return fail(os_error("ftruncate", errno));
  remove_left_over(previous, socket_path);

  std::filesystem::path path = socket_path;
  std::filesystem::path short_folder;
  if (!fits_socket_address(path)) {
    // mkdtemp makes a folder nobody else can have made or entered.
    std::string pattern = kShortFolderPattern;
    if (::mkdtemp(pattern.data()) != nullptr) {
      short_folder = pattern;
      path = short_folder / socket_path.filename();
    }
  }
  auto listener = listen_on(path);
  if (!listener) {
    if (!short_folder.empty()) ::rmdir(short_folder.c_str());
    std::cerr << "second launches cannot reach this instance: " << listener.message() << "\n";
    return std::unique_ptr<SingleInstance>(new PosixSingleInstance(std::move(lock)));
  }
  record_socket_path(lock.get(), path.native());
  return std::unique_ptr<SingleInstance>(
      new PosixSingleInstance(std::move(lock), std::move(*listener), path, short_folder, limits));
}

}  // namespace

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  struct stat info {};
  for (auto part = folder; !part.empty() && ::lstat(part.c_str(), &info) != 0 && errno == ENOENT;
       part = part.parent_path()) {
    missing.push_back(part);
    if (part == part.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("mkdir " + it->string(), errno));
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error("open " + folder.string(), errno));
  if (::fstat(fd.get(), &info) != 0) return fail(os_error("fstat " + folder.string(), errno));
  if (info.st_uid != ::geteuid()) return fail("folder of another user: " + folder.string());
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::fchmod(fd.get(), S_IRWXU) != 0) {
    return fail(os_error("chmod " + folder.string(), errno));
  }
  return {};
}

std::optional<std::filesystem::path> private_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  struct stat info {};
  if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(runtime);
}

Result<std::unique_ptr<SingleInstance>> acquire_at(const std::filesystem::path& lock_path,
                                                   const std::filesystem::path& socket_path, const Handover& self,
                                                   HandoverLimits limits) {
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return fail(os_error("open " + lock_path.string(), errno));
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0) return fail(os_error("fstat " + lock_path.string(), errno));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return fail("unsafe lock file " + lock_path.string());

  const std::string text = encode_handover(self);
  const auto deadline = Clock::now() + kFindHolderTime;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return become_holder(std::move(lock), socket_path, limits);
    if (errno != EWOULDBLOCK) return fail(os_error("flock " + lock_path.string(), errno));
    // A holder that is still starting has not written where it listens yet.
    if (std::string recorded = recorded_socket_path(lock.get()); !recorded.empty() && send_to_running(recorded, text)) {
      return std::unique_ptr<SingleInstance>(new PosixSingleInstance(true));
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The lock is held, so a KELO runs, but it does not answer (stopped, stuck,
  // or without an endpoint): a second window on the same outline would
  // overwrite one with the other.
  return std::unique_ptr<SingleInstance>(new PosixSingleInstance(
      std::string("it does not answer (it may be stopped or busy); close it, or end it, and start KELO again")));
}

}  // namespace kelo::shell::posix

namespace kelo::shell {

Result<std::unique_ptr<SingleInstance>> acquire_single_instance(std::string_view identifier, const Handover& self) {
  auto folders = current_user_folders(process_environment());
  if (!folders) return folders.error();
  // Beside the local data: a folder of this user's own, so nobody else can
  // take the lock, and one lock per data folder whatever the session.
  const std::filesystem::path lock_folder = folders->local / std::string(identifier);
  if (auto made = posix::make_private_folder(lock_folder); !made) return made.error();
  const std::filesystem::path lock_path = lock_folder / (std::string(identifier) + "-sim.lock");

  // One runtime folder may serve several data folders: the socket name says whose it is.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : lock_path.native()) hash = (hash ^ c) * 16777619u;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", hash);
  const std::string socket_name = std::string(identifier) + "-siw-" + suffix + ".sock";
  const std::filesystem::path socket_folder = posix::private_runtime_folder().value_or(lock_folder);
  return posix::acquire_at(lock_path, socket_folder / socket_name, self);
}

}  // namespace kelo::shell
