// File commands where the test relies on POSIX: a symbolic link at the
// outline, and the system's own texts for a failed read and write. Windows
// test builds cannot make links (mingw-w64's library has none, nor has
// Wine 8), and its texts are checked in tests/host/windows.

#include <gtest/gtest.h>

#include "file_commands_fixture.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::kPageText;
using kelo::testing::read_file;
using kelo::testing::Storage;
using kelo::testing::write_file;
namespace fs = std::filesystem;

// Someone keeps the outline in a synced folder and links outline.json to it.
TEST(SaveOutline, ALinkAtTheOutlineStaysAndTheFileItLeadsToIsReplaced) {
  Storage storage;
  const fs::path synced = storage.temp / "Sync" / "outline.json";
  fs::create_directories(synced.parent_path());
  write_file(synced, "{}");
  fs::create_directories(storage.paths.outline_path.parent_path());
  fs::create_symlink(synced, storage.paths.outline_path);

  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  EXPECT_TRUE(fs::is_symlink(storage.paths.outline_path));
  EXPECT_EQ(read_file(synced), kPageText);
  EXPECT_EQ(folder_names(synced.parent_path()), std::vector<std::string>{"outline.json"});  // no temporary left
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get<std::string>(), kPageText);
}

TEST(FileCommands, ReadAndWriteFailuresAreTheirTexts) {
  Storage storage;
  fs::create_directories(storage.paths.outline_path / "in-the-way");
  EXPECT_EQ(kelo::load_outline(storage.paths).message(), "Is a directory (os error 21)");
  EXPECT_EQ(kelo::save_outline(storage.paths, kPageText).message(),
            "failed to persist temporary file: Is a directory (os error 21)");
  EXPECT_EQ(folder_names(storage.paths.outline_path.parent_path()), std::vector<std::string>{"outline.json"});
}

}  // namespace
