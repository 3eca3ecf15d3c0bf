// Helper process for the single-instance tests: takes the guard at the given
// paths and reports on stdout what happened, one line per event.
//   single_instance_probe LOCK SOCKET [ARG...]
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "shell/posix/single_instance_posix.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  kelo::shell::Handover self;
  self.cwd = std::filesystem::current_path().string();
  for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
  auto guard = kelo::shell::posix::acquire_at(argv[1], argv[2], self);
  if (!guard) {
    std::printf("error %s\n", guard.message().c_str());
    return 3;
  }
  if ((*guard)->handed_over()) {
    std::printf("handed-over\n");
    return 0;
  }
  if ((*guard)->listen_handle() < 0) {
    std::printf("alone\n");
    std::fflush(stdout);
    pause();
    return 0;
  }
  std::printf("primary\n");
  std::fflush(stdout);
  for (;;) {
    pollfd fd{(*guard)->listen_handle(), POLLIN, 0};
    if (poll(&fd, 1, -1) < 0) continue;
    auto handover = (*guard)->accept_handover();
    if (handover) {
      std::printf("got %s\n", kelo::shell::encode_handover(*handover).c_str());
    } else {
      std::printf("ignored\n");
    }
    std::fflush(stdout);
  }
}
