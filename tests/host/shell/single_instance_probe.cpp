// Helper process for the single-instance tests: takes the guard and reports on
// stdout what happened, one line per event.
//   single_instance_probe LOCK SOCKET [ARG...]         the guard at these paths
//   single_instance_probe --identifier ID [ARG...]     the guard as KELO takes it
//   single_instance_probe --send SOCKET TEXT           a bare client: sends TEXT
// Its main loop stands for the UI thread: besides hand-overs it runs the jobs
// read from stdin ("ping" answers "pong", "quit" ends the probe normally).
// KELO_PROBE_READ_MS sets the time a hand-over may take.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/posix/single_instance_posix.h"

namespace {

int send_bare(const char* socket_path, const std::string& text) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path, sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::printf("refused\n");
    return 1;
  }
  // The holder may hang up before reading a word; that is its answer.
  std::printf("connected\n");
  std::fflush(stdout);
  if (::send(fd, text.c_str(), text.size() + 1, MSG_NOSIGNAL) > 0) ::shutdown(fd, SHUT_WR);
  char ignored;
  while (::recv(fd, &ignored, 1, 0) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (std::strcmp(argv[1], "--send") == 0) return send_bare(argv[2], argc > 3 ? argv[3] : "");

  kelo::shell::Handover self;
  self.cwd = std::filesystem::current_path().string();
  for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
  kelo::shell::posix::HandoverLimits limits;
  if (const char* ms = std::getenv("KELO_PROBE_READ_MS")) limits.read_time = std::chrono::milliseconds(std::atoi(ms));

  auto guard = std::strcmp(argv[1], "--identifier") == 0
                   ? kelo::shell::acquire_single_instance(argv[2], self)
                   : kelo::shell::posix::acquire_at(argv[1], argv[2], self, limits);
  if (!guard) {
    std::printf("error %s\n", guard.message().c_str());
    return 3;
  }
  if ((*guard)->handed_over()) {
    std::printf("handed-over\n");
    return 0;
  }
  if (std::string refused = (*guard)->handover_refused(); !refused.empty()) {
    std::printf("refused %s\n", refused.c_str());
    return 2;
  }
  std::printf((*guard)->listen_handle() < 0 ? "alone\n" : "primary\n");
  std::fflush(stdout);

  std::string input;
  int jobs = 0;
  for (;;) {
    pollfd fds[2] = {{(*guard)->listen_handle(), POLLIN, 0}, {jobs, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Hand-overs first, as a loop that is stuck in one would be.
    if (fds[0].revents != 0) {
      if (auto handover = (*guard)->accept_handover()) {
        std::printf("got %s\n", kelo::shell::encode_handover(*handover).c_str());
      } else {
        std::printf("ignored\n");
      }
    }
    if (fds[1].revents != 0) {
      char chunk[256];
      ssize_t n = ::read(0, chunk, sizeof chunk);
      if (n <= 0) jobs = -1;
      if (n > 0) input.append(chunk, static_cast<std::size_t>(n));
      for (auto nl = input.find('\n'); nl != std::string::npos; nl = input.find('\n')) {
        std::string job = input.substr(0, nl);
        input.erase(0, nl + 1);
        if (job == "quit") return 0;
        if (job == "ping") std::printf("pong\n");
      }
    }
    std::fflush(stdout);
  }
}
