// The window-state facility where POSIX file systems differ from others:
// links, FIFOs, inodes and the system's error texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "shell/window_state.h"
#include "temp_folder.h"

namespace kelo::shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

ino_t inode(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(WindowStateFacility, SavesANewFileRenamedOverTheOldNeverATruncation) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  write_file(file, "{}");
  const auto inode_before = inode(file);
  WindowStateFacility facility(file, temp.path());
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());
  EXPECT_NE(inode(file), inode_before);
  EXPECT_EQ(parse_window_state(read_file(file)).at("main").width, 340u);
}

TEST(WindowStateFacility, ALinkAtThePathIsReplacedNotWrittenThrough) {
  kelo::testing::TempFolder temp;
  const auto victim = temp.path() / "notes.txt";
  write_file(victim, "the user's own file");
  const auto file = temp.path() / "window-state.json";
  std::filesystem::create_symlink(victim, file);

  WindowStateFacility facility(file, temp.path());
  EXPECT_FALSE(facility.stored("main"));
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());
  EXPECT_EQ(read_file(victim), "the user's own file");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(parse_window_state(read_file(file)).at("main").width, 340u);
}

TEST(WindowStateFacility, AFifoAtThePathRestoresNothingWithoutWaiting) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // Opening a FIFO for reading would block until a writer comes; none will.
  WindowStateFacility facility(file, temp.path());
  EXPECT_FALSE(facility.stored("main"));
}

TEST(WindowStateFacility, AFailedWriteIsReportedWithTheSystemText) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  std::filesystem::create_directory(file);
  WindowStateFacility facility(file, temp.path());
  facility.observe("main", {340, 780, 0, 24, false, false});
  auto saved = facility.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.message(), "failed to persist temporary file: Is a directory (os error 21)");
}

}  // namespace
}  // namespace kelo::shell
