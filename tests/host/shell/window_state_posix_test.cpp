// The window-state facility where POSIX file systems differ from others:
// links, FIFOs and inodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/window_state.h"
#include "temp_folder.h"

namespace kelo::shell {
namespace {

using kelo::testing::read_file;
using kelo::testing::write_file;

// Answers for what a link leads to, since stat follows links. `info` starts zeroed, so the number
// is never read from unset memory.
ino_t inode(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(WindowStateFacility, SavesANewFileRenamedOverTheOldNeverATruncation) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  write_file(file, "{}");
  // Old and new file exist side by side until the rename, so their inode numbers must differ.
  // Truncating and rewriting the old file would keep this number.
  const auto inode_before = inode(file);
  WindowStateFacility facility(file, temp.path());
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());
  EXPECT_NE(inode(file), inode_before);
  EXPECT_EQ(parse_window_state(read_file(file).value_or("")).at("main").width, 340u);
}

TEST(WindowStateFacility, ALinkAtThePathIsReplacedNotWrittenThrough) {
  kelo::testing::TempFolder temp;
  const auto victim = temp.path() / "notes.txt";
  write_file(victim, "the user's own file");
  const auto file = temp.path() / "window-state.json";
  std::filesystem::create_symlink(victim, file);

  WindowStateFacility facility(file, temp.path());
  // The text behind the link is no stored state, so nothing may be restored from it.
  EXPECT_FALSE(facility.stored("main"));
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());
  EXPECT_EQ(read_file(victim).value_or(""), "the user's own file");
  // is_symlink looks at the path itself, so this shows that the link has given way to a regular
  // file.
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(parse_window_state(read_file(file).value_or("")).at("main").width, 340u);
}

TEST(WindowStateFacility, AFifoAtThePathRestoresNothingWithoutWaiting) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  // Mode 0600 lets the test's own user open the FIFO, so a refused permission cannot hide a wait.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO for reading would block until a writer comes; none will.
  WindowStateFacility facility(file, temp.path());
  EXPECT_FALSE(facility.stored("main"));
}

}  // namespace
}  // namespace kelo::shell
