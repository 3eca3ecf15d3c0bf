#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "storage/safe_write.h"
#include "temp_folder.h"

namespace {

using kelo::testing::read_file;
using kelo::testing::TempFolder;

// A child process replaces the target over and over with two large contents
// of different sizes; the parent kills it (SIGKILL) at random moments. After
// every kill the target must hold one whole version: never a mix, a
// truncation or an empty file.
TEST(WriteAtomically, AKilledWriterLeavesOneWholeVersion) {
  TempFolder temp;
  auto target = temp / "outline.json";
  const std::string versions[2] = {std::string(600 * 1024, 'a') + "end of a",
                                   std::string(250 * 1024, 'b') + "end of b"};
  ASSERT_TRUE(kelo::write_atomically(target, versions[0]));

  std::mt19937 random(20261215);
  int writes = 0;
  for (int round = 0; round < 80; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (unsigned i = static_cast<unsigned>(round);; ++i) {
        if (!kelo::write_atomically(target, versions[i % 2])) ::_exit(1);
        if (::write(fds[1], "w", 1) != 1) ::_exit(1);
      }
    }
    ::close(fds[1]);
    // Let a few writes finish, then kill somewhere inside a later one.
    int wanted = 2 + static_cast<int>(random() % 4);
    char byte;
    for (int done = 0; done < wanted && ::read(fds[0], &byte, 1) == 1; ++done) ++writes;
    ::usleep(static_cast<useconds_t>(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &byte, 1) == 1) ++writes;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: a write failed";

    std::optional<std::string> content = read_file(target);
    ASSERT_TRUE(content.has_value());
    ASSERT_TRUE(*content == versions[0] || *content == versions[1])
        << "round " << round << ": " << content->size() << " bytes, neither version";
  }
  EXPECT_GE(writes, 160);
}

}  // namespace
