#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace kelo::shell {
namespace {

TEST(Handover, TextIsTheFolderThenEachArgumentAfterABar) {
  struct Case {
    Handover handover;
    std::string text;
  };
  const Case cases[] = {
      {{"/home/u", {"/usr/bin/kelo"}}, "/home/u|/usr/bin/kelo"},
      {{"/home/u", {"/usr/bin/kelo", "a b", "", "ノート"}}, "/home/u|/usr/bin/kelo|a b||ノート"},
      {{"/", {}}, "/"},
      {{"", {""}}, "|"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_handover(c.handover), c.text);
    Handover decoded = decode_handover(c.text);
    EXPECT_EQ(decoded.cwd, c.handover.cwd) << c.text;
    EXPECT_EQ(decoded.args, c.handover.args) << c.text;
  }
}

// One run of the probe with its stdout readable line by line.
class Probe {
 public:
  explicit Probe(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Probe() {
    kill(SIGKILL);
    wait();
    ::close(out_);
  }

  // The next line, waiting at most 10 s; nothing when the probe ended or hung.
  std::optional<std::string> line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void kill(int signal) {
    if (pid_ > 0 && !exited_) ::kill(pid_, signal);
  }
  // Exit status; waits for the end.
  int wait() {
    if (pid_ <= 0) return -1;
    if (!exited_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      exited_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool exited_ = false;
  int status_ = -1;
};

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  std::vector<std::string> probe(std::vector<std::string> extra = {}) const {
    std::vector<std::string> argv = {KELO_SINGLE_INSTANCE_PROBE, lock_.string(), socket_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  std::string launch_text(const std::vector<std::string>& argv) const {
    Handover h{std::filesystem::current_path().string(), argv};
    return "got " + encode_handover(h);
  }

  kelo::testing::TempFolder temp_;
  std::filesystem::path lock_ = temp_.path() / "app.test-sim.lock";
  std::filesystem::path socket_ = temp_.path() / "app.test-siw.sock";
};

TEST_F(SingleInstanceProcesses, ASecondLaunchHandsItsArgumentsOverAndExitsZero) {
  Probe first(probe());
  ASSERT_EQ(first.line(), "primary");

  auto second_argv = probe({"--flag", "two words"});
  Probe second(second_argv);
  EXPECT_EQ(second.line(), "handed-over");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(second_argv));

  // And again: the running instance keeps listening.
  Probe third(probe());
  EXPECT_EQ(third.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(probe()));
}

TEST_F(SingleInstanceProcesses, AKilledInstanceLeavesNothingThatBlocksTheNextStart) {
  {
    Probe killed(probe());
    ASSERT_EQ(killed.line(), "primary");
    killed.kill(SIGKILL);
    killed.wait();
  }
  ASSERT_TRUE(std::filesystem::exists(socket_));  // left behind by the killed one
  Probe next(probe());
  ASSERT_EQ(next.line(), "primary");
  Probe second(probe());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(next.line(), launch_text(probe()));
}

TEST_F(SingleInstanceProcesses, ALockHeldWithoutAnEndpointRunsAsANormalInstance) {
  int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  Probe lone(probe());
  EXPECT_EQ(lone.line(), "alone");
  ::close(fd);
}

TEST_F(SingleInstanceProcesses, AHandOverFromAnotherUserIsIgnored) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  Probe first(probe());
  ASSERT_EQ(first.line(), "primary");
  // Open the way for another user, as a careless shared folder would.
  std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(lock_, std::filesystem::perms::all);
  std::filesystem::permissions(socket_, std::filesystem::perms::all);

  std::vector<std::string> other = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (auto& a : probe({"--from-nobody"})) other.push_back(a);
  Probe stranger(other);
  // The stranger may see its text refused before it is written, and then
  // run on its own; either way the running instance must not act on it.
  auto outcome = stranger.line();
  EXPECT_TRUE(outcome == "handed-over" || outcome == "alone") << outcome.value_or("<nothing>");
  EXPECT_EQ(first.line(), "ignored");

  Probe friendly(probe());
  EXPECT_EQ(friendly.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(probe()));
}

}  // namespace
}  // namespace kelo::shell
