/*
 * Drives the load and save commands for the outline and the device settings against real files in
 * a temporary home. Tests pass the paths of their own Storage to the commands and then look at the
 * disk directly, so an answer and the bytes behind it are checked apart. An outline loads as a
 * JSON string, or null when there is no file; settings load as an object. Both kinds of save share
 * one write lock, and a refused text or a poisoned lock must leave earlier files as they were.
 */
#include "commands/file_commands.h"

#include <gtest/gtest.h>

#include "file_commands_fixture.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::kPageText;
using kelo::testing::read_file;
using kelo::testing::Storage;
using kelo::testing::write_file;
namespace fs = std::filesystem;

TEST(LoadOutline, NoFileAnswersNullAndWritesNothing) {
  Storage storage;
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  // Even the folder must be absent: a load that prepared it for a later save would fail here.
  EXPECT_FALSE(fs::exists(storage.paths.outline_path.parent_path()));
}

TEST(SaveOutline, StoresTheTextByteForByteAndLoadAnswersItUnchanged) {
  Storage storage;
  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  EXPECT_EQ(read_file(storage.paths.outline_path), kPageText);
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get<std::string>(), kPageText);

  // Compact where kPageText is pretty-printed, so a save that parsed and reformatted the text
  // could not pass both comparisons.
  const std::string empty_outline = R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[]})";
  ASSERT_TRUE(kelo::save_outline(storage.paths, empty_outline));
  EXPECT_EQ(kelo::load_outline(storage.paths)->get<std::string>(), empty_outline);
  // The second save replaced an existing file; a temporary file left by either one would show up
  // in this list.
  EXPECT_EQ(folder_names(storage.paths.outline_path.parent_path()), std::vector<std::string>{"outline.json"});
}

TEST(SaveOutline, RefusedTextsWriteNothing) {
  Storage storage;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"schemaVersion":2,"documentId":"d","revision":0,"updatedAt":"t","nodes":[]})", "Invalid document metadata"},
      {R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[{"id":"a","text":"\ud800","children":[]}]})",
       "lone leading surrogate in hex escape at line 1 column 98"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // The cases share one Storage, so the file must still be missing after each of them.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(kelo::save_outline(storage.paths, text).message(), expected);
    EXPECT_FALSE(fs::exists(storage.paths.outline_path));
  }
  // With a good outline in place, a refusal must also keep the old text rather than truncate or
  // remove it.
  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  EXPECT_FALSE(kelo::save_outline(storage.paths, cases[0].first));
  EXPECT_EQ(read_file(storage.paths.outline_path), kPageText);
}

TEST(LoadOutline, RefusedFilesAreReportedAndLeftUnchanged) {
  // The byte order mark is refused as an unexpected first character, not skipped. Bad UTF-8 has a
  // message without line and column, unlike the reader's faults. Column 100 is the closing quote
  // of the name "note", so an unknown field is refused before its value is read.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + kPageText, "expected value at line 1 column 1"},
      {"caf\xE9", "stream did not contain valid UTF-8"},
      {R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[{"id":"a","text":"","note":"n","children":[]}]})",
       "unknown field `note`, expected one of `id`, `text`, `children` at line 1 column 100"},
  };
  for (const auto& [text, expected] : cases) {
    // A new home for each case keeps one damaged file from standing in for the next.
    Storage storage;
    write_file(storage.paths.outline_path, text);
    EXPECT_EQ(kelo::load_outline(storage.paths).message(), expected);
    EXPECT_EQ(read_file(storage.paths.outline_path), text);
  }
}

TEST(Settings, MissingFileMeansNotOnTopAndSavesWriteTheFileForm) {
  Storage storage;
  // The default comes from the answer alone; the next check shows that loading does not write it
  // to disk.
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", false}}));
  EXPECT_FALSE(fs::exists(storage.paths.device_settings_path));

  ASSERT_TRUE(kelo::save_settings(storage.paths, {true}));
  EXPECT_EQ(read_file(storage.paths.device_settings_path), "{\n  \"alwaysOnTop\": true\n}");
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", true}}));

  ASSERT_TRUE(kelo::save_settings(storage.paths, {false}));
  EXPECT_EQ(fs::file_size(storage.paths.device_settings_path), 26u);
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", false}}));
}

TEST(Settings, ADamagedFileIsReportedNotReplaced) {
  Storage storage;
  // Only a missing file means the default. An existing file without the field is an error, so
  // damage is not quietly read as false.
  write_file(storage.paths.device_settings_path, "{}");
  EXPECT_EQ(kelo::load_settings(storage.paths).message(), "missing field `alwaysOnTop` at line 1 column 2");
  write_file(storage.paths.device_settings_path, R"({"alwaysOnTop": "true"})");
  EXPECT_EQ(kelo::load_settings(storage.paths).message(),
            R"(invalid type: string "true", expected a boolean at line 1 column 22)");
  EXPECT_EQ(read_file(storage.paths.device_settings_path), R"({"alwaysOnTop": "true"})");
}

TEST(FileCommands, SavesAreRefusedOnceAWriterFailedInsideTheLock) {
  Storage storage;
  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  try {
    // The guard must still be alive when the exception leaves the block: its destructor runs
    // during unwinding, and that is what poisons the lock. Without the named variable the lock
    // would be released before the throw.
    auto guard = storage.paths.write_lock.lock();
    throw std::runtime_error("writer failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(kelo::save_outline(storage.paths, kPageText).message(), "poisoned lock: another task failed inside");
  // The settings save fails although the failed writer stood for an outline save, because both go
  // through the same write_lock.
  EXPECT_EQ(kelo::save_settings(storage.paths, {true}).message(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(fs::exists(storage.paths.device_settings_path));
  // Loads take no lock and still work.
  EXPECT_EQ(kelo::load_outline(storage.paths)->get<std::string>(), kPageText);
}

// The check runs while the file is written: a refused text must still
// replace nothing, leave no temporary file and make no folder, and its
// message comes before any other, even a poisoned lock's.
TEST(SaveOutline, ARefusedTextLeavesTheFolderAsItWas) {
  Storage storage;
  const fs::path folder = storage.paths.outline_path.parent_path();
  const std::string duplicate_ids = R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[)"
                                    R"({"id":"a","text":"","children":[]},{"id":"a","text":"","children":[]}]})";
  EXPECT_EQ(kelo::save_outline(storage.paths, duplicate_ids).message(), "Invalid or duplicate node ID");
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  // Repeated so that a temporary file left behind by a refusal, even under a changing name, would
  // show in the folder listing below.
  for (int again = 0; again < 20; ++again) {
    EXPECT_EQ(kelo::save_outline(storage.paths, duplicate_ids).message(), "Invalid or duplicate node ID");
  }
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"outline.json"});
  EXPECT_EQ(read_file(storage.paths.outline_path), kPageText);

  try {
    auto guard = storage.paths.write_lock.lock();
    throw std::runtime_error("writer failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(kelo::save_outline(storage.paths, duplicate_ids).message(), "Invalid or duplicate node ID");
  // A valid text now meets the poisoned lock, which proves that the lock was already poisoned when
  // the duplicate ids were reported one line earlier.
  EXPECT_EQ(kelo::save_outline(storage.paths, kPageText).message(), "poisoned lock: another task failed inside");
}

}  // namespace
