#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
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
      // Backslashes (Windows folders) are plain text.
      {{"C:\\", {"C:\\kelo.exe", "a\\"}}, "C:\\|C:\\kelo.exe|a\\"},
      // A bar inside an argument (an item's text) is written with bytes UTF-8 never holds.
      {{"/home/u", {"kelo", "--add", "a|b", "|"}},
       "/home/u|kelo|--add|a\xFF\xFD"
       "b|\xFF\xFD"},
      {{"/x|y", {"\xFF", "\xFF\xFD"}}, "/x\xFF\xFDy|\xFF\xFE|\xFF\xFE\xFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_handover(c.handover), c.text);
    Handover decoded = decode_handover(c.text);
    EXPECT_EQ(decoded.cwd, c.handover.cwd) << c.text;
    EXPECT_EQ(decoded.args, c.handover.args) << c.text;
  }
  // An FF byte not followed by FD or FE is read as it is.
  EXPECT_EQ(decode_handover("/\xFF|a\xFF").args, (std::vector<std::string>{"a\xFF"}));
  EXPECT_EQ(decode_handover("/\xFF|a\xFF").cwd, "/\xFF");
}

TEST(Handover, ATextTooBigForTheRunningInstanceIsRefusedBeforeSending) {
  // The text goes with a closing NUL: "/|" and the argument, then NUL.
  const std::size_t fits = kMaxHandoverBytes - 3;
  EXPECT_TRUE(check_handover_size({"/", {std::string(fits, 'x')}}));
  auto refused = check_handover_size({"/", {std::string(fits + 1, 'x')}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "the command line is too long to hand to a running KELO: 65537 bytes, more than 65536");
  // An escaped bar takes two bytes.
  EXPECT_FALSE(check_handover_size({"/", {std::string(fits / 2 + 1, '|')}}));
}

namespace fs = std::filesystem;
using kelo::testing::read_file;

bool can_switch_user() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

// The command run as the unprivileged user "nobody".
std::vector<std::string> as_nobody(const std::vector<std::string>& argv) {
  std::vector<std::string> other = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  other.insert(other.end(), argv.begin(), argv.end());
  return other;
}

// The test's environment and one more variable.
std::vector<std::string> environment_with(const std::string& entry) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(entry);
  return env;
}

// A client of the hand-over socket that sends at the test's pace.
class RawClient {
 public:
  explicit RawClient(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  }
  ~RawClient() { ::close(fd_); }
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void finish() { ::shutdown(fd_, SHUT_WR); }
  // Neither closed nor answered by the other end, now.
  bool still_connected() {
    pollfd fd{fd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
  }
  // Waits (at most 10 s) for the other end to close.
  bool closed_by_peer() {
    pollfd fd{fd_, POLLIN, 0};
    char byte;
    return ::poll(&fd, 1, 10000) == 1 && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_;
};

// One run of the probe with its stdout readable line by line and its stdin
// (the jobs of its stand-in UI thread) writable.
class Probe {
 public:
  // `env`: the whole environment as NAME=VALUE; the test's own when empty.
  explicit Probe(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Probe() {
    kill(SIGKILL);
    wait();
    ::close(out_);
    ::close(in_);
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
  // Hands the probe's main loop a job ("ping", "quit").
  void job(const std::string& name) {
    std::string text = name + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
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
  int in_ = -1;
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

// A second window on one outline would overwrite one with the other: a launch
// that finds KELO running but cannot hand over says so and ends.
TEST_F(SingleInstanceProcesses, ARunningInstanceThatDoesNotAnswerRefusesTheSecondLaunch) {
  const std::string refused =
      "refused it does not answer (it may be stopped or busy); close it, or end it, and start KELO again";
  {
    // The lock held, nobody listening.
    int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Probe second(probe());
    EXPECT_EQ(second.line(), refused);
    EXPECT_EQ(second.wait(), kHandoverRefusedExit);
    ::close(fd);
  }
  {
    // A holder that is stopped, as a hung KELO is.
    Probe stopped(probe());
    ASSERT_EQ(stopped.line(), "primary");
    stopped.kill(SIGSTOP);
    Probe second(probe());
    EXPECT_EQ(second.line(), refused);
    EXPECT_EQ(second.wait(), kHandoverRefusedExit);
    stopped.kill(SIGKILL);
    stopped.wait();
  }
}

TEST_F(SingleInstanceProcesses, AHandOverFromAnotherUserIsIgnored) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv";
  Probe first(probe());
  ASSERT_EQ(first.line(), "primary");
  // Open the way for another user, as a careless shared folder would.
  fs::permissions(temp_.path(), fs::perms::all);
  fs::permissions(socket_, fs::perms::all);

  Probe stranger(as_nobody({KELO_SINGLE_INSTANCE_PROBE, "--send", socket_.string(), "/elsewhere|/usr/bin/kelo"}));
  EXPECT_EQ(stranger.line(), "connected");
  EXPECT_EQ(first.line(), "ignored");

  Probe friendly(probe());
  EXPECT_EQ(friendly.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(probe()));
}

TEST_F(SingleInstanceProcesses, ASlowSenderNeitherHoldsUpTheUiThreadNorLosesItsHandOver) {
  // Generous, so that only a stuck loop, never a slow machine, decides.
  Probe first(probe(), environment_with("KELO_PROBE_READ_MS=60000"));
  ASSERT_EQ(first.line(), "primary");

  const std::string text = "/slow|/usr/bin/kelo|--late";
  RawClient slow(socket_);
  slow.send(text.substr(0, 6));
  first.job("ping");
  // The job runs while the slow sender is still connected and unanswered.
  EXPECT_EQ(first.line(), "pong");
  EXPECT_TRUE(slow.still_connected());

  slow.send(text.substr(6) + std::string(1, '\0'));
  slow.finish();
  EXPECT_EQ(first.line(), "got " + text);
  EXPECT_TRUE(slow.closed_by_peer());
}

TEST_F(SingleInstanceProcesses, HandOversThatTakeTooLongOrSayTooMuchAreDropped) {
  Probe first(probe(), environment_with("KELO_PROBE_READ_MS=300"));
  ASSERT_EQ(first.line(), "primary");

  RawClient stalled(socket_);
  stalled.send("/stalled|/usr/bin/kelo");
  EXPECT_EQ(first.line(), "ignored");
  EXPECT_TRUE(stalled.closed_by_peer());

  RawClient flood(socket_);
  flood.send(std::string(64 * 1024 + 1, 'x'));
  EXPECT_EQ(first.line(), "ignored");

  Probe friendly(probe());
  EXPECT_EQ(friendly.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(probe()));
}

TEST_F(SingleInstanceProcesses, ASocketPathTooLongForUnixSocketsMovesToAShortPrivateFolder) {
  const fs::path deep = temp_.path() / std::string(120, 'd');
  fs::create_directories(deep);
  const fs::path long_socket = deep / "app.test-siw.sock";
  auto argv = [&] {
    return std::vector<std::string>{KELO_SINGLE_INSTANCE_PROBE, lock_.string(), long_socket.string()};
  };

  Probe first(argv());
  ASSERT_EQ(first.line(), "primary");
  // The holder says where it listens; that folder is its own and closed to others.
  const fs::path recorded = read_file(lock_).value_or("");
  EXPECT_EQ(recorded.filename(), long_socket.filename());
  struct stat folder {};
  ASSERT_EQ(::lstat(recorded.parent_path().c_str(), &folder), 0) << recorded;
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_uid, ::geteuid());
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  Probe second(argv());
  EXPECT_EQ(second.line(), "handed-over");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.line(), launch_text(argv()));

  // A normal end takes the short folder away again.
  first.job("quit");
  EXPECT_EQ(first.wait(), 0);
  EXPECT_FALSE(fs::exists(recorded.parent_path()));
}

TEST_F(SingleInstanceProcesses, NothingAnotherUserPreparesTakesTheGuardAway) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv";
  const std::string id = "app.test-" + std::to_string(::getpid());
  // Where an earlier version fell back to when XDG_RUNTIME_DIR was unset.
  const fs::path old_fallback = fs::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
  struct Removal {
    fs::path path;
    ~Removal() { fs::remove_all(path); }
  } remove_old_fallback{old_fallback};

  Probe made(as_nobody({"/bin/mkdir", "-m", "0777", old_fallback.string()}));
  ASSERT_EQ(made.wait(), 0);
  const fs::path others_runtime = temp_.path() / "run-of-another-user";
  fs::create_directories(others_runtime);
  fs::permissions(others_runtime, fs::perms::owner_all);
  ASSERT_EQ(::chown(others_runtime.c_str(), 65534, 65534), 0);
  const fs::path open_runtime = temp_.path() / "run-anyone-writes";
  fs::create_directories(open_runtime);
  fs::permissions(open_runtime, fs::perms::all);
  const fs::path own_runtime = temp_.path() / "run";
  fs::create_directories(own_runtime);
  fs::permissions(own_runtime, fs::perms::owner_all);

  struct Case {
    const char* what;
    std::optional<fs::path> runtime;
    bool socket_in_runtime;
  };
  const Case cases[] = {
      {"XDG_RUNTIME_DIR unset, the old fallback folder made by another user", std::nullopt, false},
      {"XDG_RUNTIME_DIR owned by another user", others_runtime, false},
      {"XDG_RUNTIME_DIR writable by anyone", open_runtime, false},
      {"XDG_RUNTIME_DIR private and ours", own_runtime, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path state = temp_.path() / ("state-" + std::to_string(++n));
    std::vector<std::string> env = {"HOME=" + (temp_.path() / "home").string(), "XDG_STATE_HOME=" + state.string()};
    if (c.runtime) env.push_back("XDG_RUNTIME_DIR=" + c.runtime->string());
    const std::vector<std::string> argv = {KELO_SINGLE_INSTANCE_PROBE, "--identifier", id};

    Probe first(argv, env);
    ASSERT_EQ(first.line(), "primary");
    Probe second(argv, env);
    EXPECT_EQ(second.line(), "handed-over");
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(first.line(), launch_text(argv));

    // The lock sits in the local data folder, which only we may change.
    const fs::path folder = state / id;
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const fs::path recorded = read_file(folder / (id + "-sim.lock")).value_or("");
    EXPECT_EQ(recorded.parent_path(), c.socket_in_runtime ? own_runtime : folder) << recorded;
    first.job("quit");
    EXPECT_EQ(first.wait(), 0);
  }
  EXPECT_TRUE(fs::is_empty(old_fallback));
}

}  // namespace
}  // namespace kelo::shell
