#pragma once

// Running a check as an unprivileged user (POSIX): the tests run as root in
// CI, and permission bits do not stop root.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace kelo::testing {

// What a forked child wrote back through a pipe, and how it ended (waitpid's status).
struct ChildAnswer {
  std::string text;
  int status = 0;
};

// Runs `body` in a forked child and answers what it returned; "no pipe" when
// no pipe could be made.
inline ChildAnswer answer_from_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe", 0};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string answer = body();
    ssize_t ignored = ::write(fds[1], answer.data(), answer.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildAnswer result;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, &result.status, 0);
  return result;
}

constexpr const char* kCannotChangeUser = "\1 cannot change user";

// Runs `body` in a child process as the user "nobody" and answers what it
// returned; none when the system does not let us change user.
inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  ChildAnswer answer = answer_from_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      return std::string(kCannotChangeUser);
    }
    return body();
  });
  if (answer.text == kCannotChangeUser || answer.text == "no pipe") return std::nullopt;
  return answer.text;
}

}  // namespace kelo::testing
