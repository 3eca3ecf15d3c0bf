#include "commands/outline_on_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>

#include "commands/file_commands.h"
#include "file_commands_fixture.h"
#include "run_unprivileged.h"
#include "temp_folder.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::TempFolder;
using kelo::testing::write_file;
namespace fs = std::filesystem;
using nlohmann::json;

// The file commands' storage, with what the other-writer checks remember.
struct Storage : kelo::testing::Storage {
  const fs::path& outline = paths.outline_path;
  kelo::OutlineOnDisk seen;

  std::vector<std::string> names() const { return folder_names(outline.parent_path()); }
};

std::string outline_text(int revision, const std::string& text) {
  return "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\",\n  \"revision\": " + std::to_string(revision) +
         ",\n  \"updatedAt\": \"2026-12-15T12:00:00.000Z\",\n  \"nodes\": [\n    {\n      \"id\": \"a\",\n"
         "      \"text\": \"" + text + "\",\n      \"children\": []\n    }\n  ]\n}";
}

// What other programs do to a file.
void replace_by_rename(const fs::path& path, const std::string& bytes) {
  write_file(path.string() + ".sync-tmp", bytes);
  fs::rename(path.string() + ".sync-tmp", path);
}
void rewrite_in_place(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(fs::exists(path));
  write_file(path, bytes);
}

const std::regex kConflictName(R"(outline \(conflict \d{4}-\d\d-\d\d \d{6}\)\.json)");

TEST(OtherWriters, ASaveKeepsAVersionWrittenElsewhereBesideItAndSaysWhere) {
  const std::string page = outline_text(8, "from the page");
  const std::string loaded = outline_text(7, "as loaded");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> other_writer;
    std::optional<std::string> kept;  // what the dated copy must hold; none: no copy
  };
  const std::string synced = outline_text(9, "synced from elsewhere");
  const std::string edited = outline_text(7, "edited by hand");
  const std::string damaged = "{\"schemaVersion\": 1, \"nodes\": [";
  const Case cases[] = {
      {"nobody else wrote", [](const fs::path&) {}, std::nullopt},
      {"a sync tool replaced it", [&](const fs::path& p) { replace_by_rename(p, synced); }, synced},
      {"an editor rewrote it in place", [&](const fs::path& p) { rewrite_in_place(p, edited); }, edited},
      {"the same size, another text",
       [&](const fs::path& p) { rewrite_in_place(p, outline_text(7, "as LOADED")); }, outline_text(7, "as LOADED")},
      {"a damaged text (kept byte for byte)", [&](const fs::path& p) { replace_by_rename(p, damaged); }, damaged},
      {"the same bytes written again", [&](const fs::path& p) { replace_by_rename(p, loaded); }, std::nullopt},
      {"only its times changed",
       [](const fs::path& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }, std::nullopt},
      {"it was deleted", [](const fs::path& p) { fs::remove(p); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    write_file(storage.outline, loaded);
    ASSERT_EQ(kelo::load_outline(storage.paths, storage.seen).value(), json(loaded));
    c.other_writer(storage.outline);

    auto answer = kelo::save_outline(storage.paths, page, storage.seen);
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ(read_file(storage.outline), page);
    auto names = storage.names();
    if (!c.kept) {
      EXPECT_TRUE(answer->is_null()) << answer->dump();
      EXPECT_EQ(names, std::vector<std::string>{"outline.json"});
      continue;
    }
    ASSERT_EQ(names.size(), 2u);
    const std::string copy = names[0] == "outline.json" ? names[1] : names[0];
    EXPECT_TRUE(std::regex_match(copy, kConflictName)) << copy;
    EXPECT_EQ(read_file(storage.outline.parent_path() / copy), *c.kept);
    EXPECT_EQ(*answer, json({{"otherVersion", (storage.outline.parent_path() / copy).string()}}));

    // Told once; the next save of the page has nothing more to keep or say.
    auto next = kelo::save_outline(storage.paths, outline_text(10, "later"), storage.seen);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->is_null());
    EXPECT_EQ(storage.names().size(), 2u);
  }
}

TEST(OtherWriters, AFileCreatedWhereThereWasNoneIsKeptToo) {
  Storage storage;
  ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen)->is_null());
  const std::string restored = outline_text(40, "restored by the sync tool");
  write_file(storage.outline, restored);
  auto answer = kelo::save_outline(storage.paths, outline_text(0, ""), storage.seen);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->is_object()) << answer->dump();
  EXPECT_EQ(read_file(answer->at("otherVersion").get<std::string>()), restored);
}

TEST(OtherWriters, TheChangeIsReportedUntilTheNewVersionIsLoaded) {
  Storage storage;
  const std::string first = outline_text(1, "first");
  ASSERT_TRUE(kelo::save_outline(storage.paths, first, storage.seen));
  EXPECT_EQ(kelo::outline_changed_on_disk(storage.paths, storage.seen).value(), json());

  const std::string second = outline_text(2, "second");
  replace_by_rename(storage.outline, second);
  auto version = kelo::outline_changed_on_disk(storage.paths, storage.seen);
  ASSERT_TRUE(version && version->is_string()) << version->dump();
  // Asking again is no action: the same version, the same name, nothing written.
  EXPECT_EQ(kelo::outline_changed_on_disk(storage.paths, storage.seen).value(), *version);
  replace_by_rename(storage.outline, outline_text(2, "SECOND"));
  EXPECT_NE(kelo::outline_changed_on_disk(storage.paths, storage.seen).value(), *version);
  EXPECT_EQ(storage.names(), std::vector<std::string>{"outline.json"});

  // The page loads it; from then on that is the version the host knows.
  ASSERT_EQ(kelo::load_outline(storage.paths, storage.seen).value(), json(outline_text(2, "SECOND")));
  EXPECT_EQ(kelo::outline_changed_on_disk(storage.paths, storage.seen).value(), json());
  ASSERT_TRUE(kelo::save_outline(storage.paths, outline_text(3, "third"), storage.seen)->is_null());
  EXPECT_EQ(storage.names(), std::vector<std::string>{"outline.json"});

  // A file that went away is no other version: the next save writes it again.
  fs::remove(storage.outline);
  EXPECT_EQ(kelo::outline_changed_on_disk(storage.paths, storage.seen).value(), json());
}

TEST(OtherWriters, AFailedLoadLeavesTheKnownVersionAsItWas) {
  Storage storage;
  ASSERT_TRUE(kelo::save_outline(storage.paths, outline_text(1, "mine"), storage.seen));
  const std::string damaged = "{\"schemaVersion\": 1, \"nodes\": [";
  replace_by_rename(storage.outline, damaged);
  EXPECT_FALSE(kelo::load_outline(storage.paths, storage.seen));
  EXPECT_TRUE(kelo::outline_changed_on_disk(storage.paths, storage.seen)->is_string());
  auto answer = kelo::save_outline(storage.paths, outline_text(2, "mine"), storage.seen);
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ(read_file(answer->at("otherVersion").get<std::string>()), damaged);
}

TEST(OtherWriters, AKeptVersionIsToldAfterARefusedSaveAndNeverCopiedTwice) {
  Storage storage;
  ASSERT_TRUE(kelo::save_outline(storage.paths, outline_text(1, "mine"), storage.seen));
  replace_by_rename(storage.outline, outline_text(5, "theirs"));
  // The copy is made before the page's text is refused.
  EXPECT_EQ(kelo::save_outline(storage.paths, "", storage.seen).message(),
            "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_file(storage.outline), outline_text(5, "theirs"));
  auto answer = kelo::save_outline(storage.paths, outline_text(2, "mine"), storage.seen);
  ASSERT_TRUE(answer && answer->is_object()) << answer.message();
  EXPECT_EQ(read_file(answer->at("otherVersion").get<std::string>()), outline_text(5, "theirs"));
  EXPECT_EQ(storage.names().size(), 2u);
}

TEST(OtherWriters, WhenTheOtherVersionCannotBeKeptNothingIsReplaced) {
  Storage storage;
  const fs::path folder = storage.outline.parent_path();
  ASSERT_TRUE(kelo::save_outline(storage.paths, outline_text(1, "mine"), storage.seen));
  replace_by_rename(storage.outline, outline_text(5, "theirs"));
  // Root is not stopped by permissions: the save runs as another user in a
  // folder that user may read but not write.
  for (fs::path p = folder; p != storage.temp.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chown(storage.outline.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  auto outcome = kelo::testing::run_unprivileged([&] {
    auto saved = kelo::save_outline(storage.paths, outline_text(2, "mine"), storage.seen);
    return saved ? std::string("saved") : saved.message();
  });
  ::chmod(folder.c_str(), 0700);
  if (!outcome) GTEST_SKIP() << "cannot change user";
  EXPECT_EQ(outcome->rfind("cannot keep the version of outline.json changed elsewhere: ", 0), 0u) << *outcome;
  EXPECT_EQ(read_file(storage.outline), outline_text(5, "theirs"));
  EXPECT_EQ(storage.names(), std::vector<std::string>{"outline.json"});
}

TEST(OtherWriters, DatedNamesNeverReplaceAnEarlierCopy) {
  TempFolder temp;
  const fs::path outline = temp / "outline.json";
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 15;
  when.tm_hour = 20;
  when.tm_min = 30;
  when.tm_sec = 15;
  when.tm_isdst = -1;
  const std::time_t at = std::mktime(&when);
  EXPECT_EQ(kelo::conflict_copy_path(outline, at), temp / "outline (conflict 2026-12-15 203015).json");
  write_file(temp / "outline (conflict 2026-12-15 203015).json", "a");
  EXPECT_EQ(kelo::conflict_copy_path(outline, at), temp / "outline (conflict 2026-12-15 203015 2).json");
  fs::create_directory(temp / "outline (conflict 2026-12-15 203015 2).json");
  EXPECT_EQ(kelo::conflict_copy_path(outline, at), temp / "outline (conflict 2026-12-15 203015 3).json");
}

}  // namespace
