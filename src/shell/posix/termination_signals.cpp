#include "shell/posix/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace kelo::shell {

namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void hold_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // An ignored signal is dropped even while blocked, and a shell starts its
  // background commands with SIGINT ignored: KELO closes on all three
  // wherever it was started from. Blocked first, so none can end it here.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &deflt, nullptr);
}

void release_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

namespace {

// Shared libraries start threads of their own before main() (JavaScriptCore's
// heap scavenger does, from its constructor), and a thread that lets the
// signals through would take them with their default action: the whole
// process would end without saving. The executable's pre-init functions run
// before any library's constructor.
[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_before_libraries)() = hold_termination_signals;

}  // namespace

int open_termination_signal_fd() {
  const sigset_t set = termination_set();
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

int take_termination_signal(int fd) {
  signalfd_siginfo info{};
  ssize_t got;
  do {
    got = read(fd, &info, sizeof info);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace kelo::shell
