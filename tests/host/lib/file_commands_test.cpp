/*
 * Saves and loads the outline and the device settings through real files in a temporary home, then
 * compares the bytes on disk, the answers and the error texts. Each test builds a Storage, whose
 * resolved paths are handed to the commands. Both kinds of save depend on the write lock kept in
 * those paths, so a failure under the lock stops both, while loads go on working. Several tests
 * also list the folder, to show that a save leaves nothing beside its target.
 */
#include "lib/file_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "temp_folder.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::TempFolder;
using kelo::testing::write_file;
namespace fs = std::filesystem;

// Storage as start-up resolves it, in a temporary home.
struct Storage {
  // Must come before resolved, because members are initialised in declaration order and the lambda
  // below builds its paths from temp.
  TempFolder temp;
  kelo::ResolvedStorage resolved = [this] {
    auto r = kelo::resolve_storage("app.talvik.kelo", {temp / "state", temp / "share"});
    // A fatal gtest assertion needs a function that returns void, so a failed setup throws
    // instead.
    if (!r) throw std::runtime_error(r.message());
    return std::move(r).value();
  }();
  // Refers into resolved and therefore has to follow it.
  const kelo::StoragePaths& paths = resolved.paths;
};

// What the page writes: pretty-printed with two spaces, no final line break.
const std::string kPageText =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"documentId\": \"7f0c2d8e-9d7b-4c52-9a51-3f0f4b7f2a10\",\n"
    "  \"revision\": 12,\n"
    "  \"updatedAt\": \"2026-12-15T12:00:00.000Z\",\n"
    "  \"nodes\": [\n"
    "    {\n"
    "      \"id\": \"a\",\n"
    "      \"text\": \"\xE8\xB2\xB7\xE3\x81\x84\xE7\x89\xA9 \\\"quoted\\\" \\u00e9\",\n"
    "      \"children\": []\n"
    "    }\n"
    "  ]\n"
    "}";

TEST(LoadOutline, NoFileAnswersNullAndWritesNothing) {
  Storage storage;
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  // Loading must not even create the folder; that is left to the first save.
  EXPECT_FALSE(fs::exists(storage.paths.outline_path.parent_path()));
}

TEST(SaveOutline, StoresTheTextByteForByteAndLoadAnswersItUnchanged) {
  Storage storage;
  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  EXPECT_EQ(read_file(storage.paths.outline_path), kPageText);
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  // The answer is a JSON string holding the file's text, not the parsed outline.
  EXPECT_EQ(answer->get<std::string>(), kPageText);

  const std::string empty_outline = R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[]})";
  // The second save goes over an existing file with a shorter text, so left-over bytes of the
  // first would show.
  ASSERT_TRUE(kelo::save_outline(storage.paths, empty_outline));
  EXPECT_EQ(kelo::load_outline(storage.paths)->get<std::string>(), empty_outline);
  EXPECT_EQ(folder_names(storage.paths.outline_path.parent_path()), std::vector<std::string>{"outline.json"});
}

// Someone keeps the outline in a synced folder and links outline.json to it.
TEST(SaveOutline, ALinkAtTheOutlineStaysAndTheFileItLeadsToIsReplaced) {
  Storage storage;
  const fs::path synced = storage.temp / "Sync" / "outline.json";
  fs::create_directories(synced.parent_path());
  write_file(synced, "{}");
  // No save has run yet, so the folder has to be made before a link can be put in it.
  fs::create_directories(storage.paths.outline_path.parent_path());
  fs::create_symlink(synced, storage.paths.outline_path);

  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  // Renaming a new file onto the link's own path would have replaced the link, so the save has to
  // follow it to its target first.
  EXPECT_TRUE(fs::is_symlink(storage.paths.outline_path));
  EXPECT_EQ(read_file(synced), kPageText);
  EXPECT_EQ(folder_names(synced.parent_path()), std::vector<std::string>{"outline.json"});  // no temporary left
  auto answer = kelo::load_outline(storage.paths);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get<std::string>(), kPageText);
}

// The refusals come from two levels: the first text is well-formed JSON with metadata that is not
// accepted, and the other two fail while being read as JSON.
TEST(SaveOutline, RefusedTextsWriteNothing) {
  Storage storage;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"schemaVersion":2,"documentId":"d","revision":0,"updatedAt":"t","nodes":[]})", "Invalid document metadata"},
      {R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[{"id":"a","text":"\ud800","children":[]}]})",
       "lone leading surrogate in hex escape at line 1 column 98"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(kelo::save_outline(storage.paths, text).message(), expected);
    EXPECT_FALSE(fs::exists(storage.paths.outline_path));
  }
  ASSERT_TRUE(kelo::save_outline(storage.paths, kPageText));
  // Repeats a refusal with a good file in place, to show that the old contents survive it.
  EXPECT_FALSE(kelo::save_outline(storage.paths, cases[0].first));
  EXPECT_EQ(read_file(storage.paths.outline_path), kPageText);
}

// The caf\xE9 row shows that encoding is checked before syntax: as JSON the text would already
// fail at its first letter. A byte order mark is valid UTF-8, so that row gets as far as the JSON
// reader.
TEST(LoadOutline, RefusedFilesAreReportedAndLeftUnchanged) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + kPageText, "expected value at line 1 column 1"},
      {"caf\xE9", "stream did not contain valid UTF-8"},
      {R"({"schemaVersion":1,"documentId":"d","revision":0,"updatedAt":"t","nodes":[{"id":"a","text":"","note":"n","children":[]}]})",
       "unknown field `note`, expected one of `id`, `text`, `children` at line 1 column 100"},
  };
  for (const auto& [text, expected] : cases) {
    // Made anew for each row, so no file carries over from the one before.
    Storage storage;
    write_file(storage.paths.outline_path, text);
    EXPECT_EQ(kelo::load_outline(storage.paths).message(), expected);
    EXPECT_EQ(read_file(storage.paths.outline_path), text);
  }
}

TEST(FileCommands, ReadAndWriteFailuresAreTheirTexts) {
  Storage storage;
  // Creates a folder at the outline's own path, with an entry inside it. Reading it as a file and
  // renaming a file over it both fail with error 21, which is EISDIR on Linux.
  fs::create_directories(storage.paths.outline_path / "in-the-way");
  EXPECT_EQ(kelo::load_outline(storage.paths).message(), "Is a directory (os error 21)");
  EXPECT_EQ(kelo::save_outline(storage.paths, kPageText).message(),
            "failed to persist temporary file: Is a directory (os error 21)");
  // The save failed at its last step, putting the temporary file in place, and still had to remove
  // that file.
  EXPECT_EQ(folder_names(storage.paths.outline_path.parent_path()), std::vector<std::string>{"outline.json"});
}

TEST(Settings, MissingFileMeansNotOnTopAndSavesWriteTheFileForm) {
  Storage storage;
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", false}}));
  // The default is answered without being stored.
  EXPECT_FALSE(fs::exists(storage.paths.device_settings_path));

  ASSERT_TRUE(kelo::save_settings(storage.paths, {true}));
  EXPECT_EQ(read_file(storage.paths.device_settings_path), "{\n  \"alwaysOnTop\": true\n}");
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", true}}));

  ASSERT_TRUE(kelo::save_settings(storage.paths, {false}));
  // The file is 26 bytes: 2 for the brace and line break, 22 for the indented member, and 2 for
  // the line break and closing brace.
  EXPECT_EQ(fs::file_size(storage.paths.device_settings_path), 26u);
  EXPECT_EQ(kelo::load_settings(storage.paths).value(), nlohmann::json({{"alwaysOnTop", false}}));
}

// The default stands in for an absent file alone. A file that exists but lacks the member, or
// holds the string "true" for it, is an error.
TEST(Settings, ADamagedFileIsReportedNotReplaced) {
  Storage storage;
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
    // The guard needs a name so that it is still held at the throw. Its destructor then runs while
    // the exception unwinds, and this is what poisons the lock.
    auto guard = storage.paths.write_lock.lock();
    throw std::runtime_error("writer failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(kelo::save_outline(storage.paths, kPageText).message(), "poisoned lock: another task failed inside");
  // Settings share the outline's lock, so they are refused as well although the failed writer
  // never touched them.
  EXPECT_EQ(kelo::save_settings(storage.paths, {true}).message(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(fs::exists(storage.paths.device_settings_path));
  // Loads take no lock and still work.
  EXPECT_EQ(kelo::load_outline(storage.paths)->get<std::string>(), kPageText);
}

}  // namespace
