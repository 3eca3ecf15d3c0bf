#pragma once

// Running a check as an unprivileged user (POSIX): the tests run as root in
// CI, and permission bits do not stop root.

#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace kelo::testing {

constexpr const char* kCannotChangeUser = "\1 cannot change user";

// Runs `body` in a child process as the user "nobody" and answers what it
// returned; none when the system does not let us change user.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string answer = kCannotChangeUser;
    if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
      answer = body();
    }
    ssize_t ignored = ::write(fds[1], answer.data(), answer.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (answer == kCannotChangeUser) return std::nullopt;
  return answer;
}

}  // namespace kelo::testing
