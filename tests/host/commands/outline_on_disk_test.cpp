#include "commands/outline_on_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>

#include "commands/file_commands.h"
#include "file_commands_fixture.h"
#include "run_unprivileged.h"
#include "temp_folder.h"
#include "test_file_systems.h"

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
         "      \"text\": \"" +
         text + "\",\n      \"children\": []\n    }\n  ]\n}";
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

// The texts of the dated copies beside outline.json, oldest name first.
std::vector<std::string> kept_copies(const Storage& storage) {
  std::vector<std::string> texts;
  for (const auto& name : storage.names()) {
    if (name.rfind("outline (conflict ", 0) == 0) texts.push_back(*read_file(storage.outline.parent_path() / name));
  }
  return texts;
}

// The real file system, with another program that changes outline.json in
// place at chosen moments of KELO's own calls: `step` runs before each call
// that names a file (creating one, opening one to read, renaming over one)
// with the call's name and that file.
class WriterAlongside final : public kelo::os::FileSystem {
 public:
  std::function<void(std::string_view call, const fs::path& path)> step = [](std::string_view, const fs::path&) {};
  // When set, every status shows this time, as a file system whose times
  // advance in coarse steps shows writes within one step.
  std::optional<std::int64_t> file_time;

  kelo::os::OsError file_status(const fs::path& path, kelo::os::FileStatus& out) override {
    kelo::os::OsError error = real_.file_status(path, out);
    if (!error && file_time) out.modified_ns = out.changed_ns = *file_time;
    return error;
  }

  kelo::os::OsError create_new_file(const fs::path& path, kelo::os::File& out) override {
    step("create_new_file", path);
    return real_.create_new_file(path, out);
  }
  kelo::os::OsError open_for_reading(const fs::path& path, kelo::os::File& out, kelo::os::FileType& type) override {
    step("open_for_reading", path);
    return real_.open_for_reading(path, out, type);
  }
  kelo::os::OsError write_all(kelo::os::File& file, std::string_view bytes) override {
    return real_.write_all(file, bytes);
  }
  kelo::os::OsError read_all(kelo::os::File& file, std::string& out) override { return real_.read_all(file, out); }
  kelo::os::OsError flush(kelo::os::File& file) override { return real_.flush(file); }
  kelo::os::OsError probe_no_follow(const fs::path& path, kelo::os::FileType& type) override {
    return real_.probe_no_follow(path, type);
  }
  kelo::os::OsError link_destination(const fs::path& link, fs::path& out, kelo::os::FileType& type) override {
    return real_.link_destination(link, out, type);
  }
  kelo::os::OsError create_folders(const fs::path& folder) override { return real_.create_folders(folder); }
  kelo::os::OsError rename_replacing(const fs::path& from, const fs::path& to, kelo::os::File& file) override {
    step("rename_replacing", to);
    return real_.rename_replacing(from, to, file);
  }
  kelo::os::OsError rename_no_replace(const fs::path& from, const fs::path& to, kelo::os::File& file) override {
    return real_.rename_no_replace(from, to, file);
  }
  kelo::os::OsError remove_file(const fs::path& path) override { return real_.remove_file(path); }
  kelo::os::OsError sync_folder(const fs::path& folder) override { return real_.sync_folder(folder); }

 private:
  kelo::os::FileSystem& real_ = kelo::os::native_file_system();
};

// An in-place writer's two steps: truncate and write the first half, then the rest.
void write_first_half(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes.substr(0, bytes.size() / 2);
}
void write_the_rest(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes.substr(bytes.size() / 2);
}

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
      {"the same size, another text", [&](const fs::path& p) { rewrite_in_place(p, outline_text(7, "as LOADED")); },
       outline_text(7, "as LOADED")},
      {"a damaged text (kept byte for byte)", [&](const fs::path& p) { replace_by_rename(p, damaged); }, damaged},
      {"the same bytes written again", [&](const fs::path& p) { replace_by_rename(p, loaded); }, std::nullopt},
      {"only its times changed", [](const fs::path& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); },
       std::nullopt},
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

TEST(OtherWriters, AVersionLoadedForThePageIsTheHostsOnlyOnceThePageTakesIt) {
  const std::string mine = outline_text(1, "mine");
  const std::string theirs = outline_text(5, "theirs");
  const std::string page = outline_text(2, "mine and a new item");
  struct Case {
    const char* what;
    bool taken;            // the page says it shows the loaded version
    bool save_came_first;  // a save of the page's own reached the host before that
    bool kept;             // the save keeps the other version beside outline.json
  };
  const Case cases[] = {
      {"the page shows it", true, false, false},
      {"the page kept its own edit instead", false, false, true},
      {"a save of the page's edit came first", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    write_file(storage.outline, mine);
    ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
    replace_by_rename(storage.outline, theirs);
    ASSERT_TRUE(kelo::outline_changed_on_disk(storage.paths, storage.seen)->is_string());
    ASSERT_EQ(kelo::load_outline(storage.paths, storage.seen, kelo::LoadFor::other_version).value(), json(theirs));
    // Until the page takes it, the file still holds another version than the host's.
    EXPECT_TRUE(kelo::outline_changed_on_disk(storage.paths, storage.seen)->is_string());

    std::optional<kelo::Result<json>> first_save;
    if (c.save_came_first) first_save = kelo::save_outline(storage.paths, page, storage.seen);
    auto taken = c.taken ? std::optional(kelo::accept_loaded_outline(storage.seen)) : std::nullopt;
    if (taken) {
      EXPECT_EQ(taken->ok(), !c.save_came_first) << taken->message();
    }
    auto saved = first_save ? std::move(*first_save) : kelo::save_outline(storage.paths, page, storage.seen);
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(read_file(storage.outline), page);
    EXPECT_EQ(kept_copies(storage), c.kept ? std::vector<std::string>{theirs} : std::vector<std::string>{});
    EXPECT_EQ(saved->is_object(), c.kept) << saved->dump();
  }
}

TEST(OtherWriters, AFileRewrittenInPlaceIsKeptWholeAndEveryVersionBeforeThePagesReplacesIt) {
  const std::string mine = outline_text(1, "mine");
  const std::string page = outline_text(2, "mine, edited");
  const std::string theirs = outline_text(5, "rewritten in place by an editor");
  const std::string later = outline_text(6, "and written once more");
  struct Case {
    const char* what;
    // What the other program does before KELO's save, and then at KELO's calls.
    std::function<void(const fs::path&)> before;
    std::function<void(std::string_view, const fs::path&, const fs::path&)> during;
    std::vector<std::string> kept;
  };
  int reads = 0;
  const Case cases[] = {
      {"the save reads it half written; the writer finishes a moment later",
       [&](const fs::path& p) { write_first_half(p, theirs); },
       [&](std::string_view call, const fs::path& path, const fs::path& outline) {
         if (call == "open_for_reading" && path == outline && ++reads == 2) write_the_rest(outline, theirs);
       },
       {theirs}},
      {"the writer writes again while KELO keeps its first version",
       [&](const fs::path& p) { rewrite_in_place(p, theirs); },
       [&](std::string_view call, const fs::path& path, const fs::path& outline) {
         if (call == "rename_replacing" && path.filename().string().find("conflict") != std::string::npos &&
             read_file(outline) == theirs) {
           write_first_half(outline, later);
           write_the_rest(outline, later);
         }
       },
       {theirs, later}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    reads = 0;
    write_file(storage.outline, mine);
    ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
    c.before(storage.outline);
    WriterAlongside writer;
    writer.step = [&](std::string_view call, const fs::path& path) { c.during(call, path, storage.outline); };
    kelo::testing::UsingFileSystem using_writer(writer);
    auto saved = kelo::save_outline(storage.paths, page, storage.seen);
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(read_file(storage.outline), page);
    auto copies = kept_copies(storage);
    std::sort(copies.begin(), copies.end());
    auto expected = c.kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected);
  }
}

TEST(OtherWriters, ALoadWaitsForAFileBeingRewrittenInPlace) {
  Storage storage;
  const std::string theirs = outline_text(5, "rewritten in place");
  write_file(storage.outline, outline_text(1, "mine"));
  ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
  write_first_half(storage.outline, theirs);
  WriterAlongside writer;
  int opens = 0;
  writer.step = [&](std::string_view call, const fs::path& path) {
    if (call == "open_for_reading" && path == storage.outline && ++opens == 2) write_the_rest(storage.outline, theirs);
  };
  kelo::testing::UsingFileSystem using_writer(writer);
  EXPECT_EQ(kelo::load_outline(storage.paths, storage.seen, kelo::LoadFor::other_version).value(), json(theirs));
}

TEST(OtherWriters, ASaveAgainstAWriterThatNeverStopsFailsAndLeavesItsFile) {
  Storage storage;
  write_file(storage.outline, outline_text(1, "mine"));
  ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
  int version = 10;
  rewrite_in_place(storage.outline, outline_text(version, "theirs"));
  WriterAlongside writer;
  writer.step = [&](std::string_view call, const fs::path& path) {
    if (call == "rename_replacing" && path.filename().string().find("conflict") != std::string::npos) {
      write_file(storage.outline, outline_text(++version, "theirs"));
    }
  };
  kelo::testing::UsingFileSystem using_writer(writer);
  auto saved = kelo::save_outline(storage.paths, outline_text(2, "mine"), storage.seen);
  EXPECT_EQ(saved.message(), "outline.json keeps being changed by another program while KELO saves");
  EXPECT_EQ(read_file(storage.outline), outline_text(version, "theirs"));
  EXPECT_EQ(kept_copies(storage).size(), 3u);
}

// A moment for file times, and the clock that far or a little later.
constexpr std::int64_t kFileTime = 1'797'000'000'000'000'000;
constexpr std::int64_t kMs = 1'000'000;
kelo::WallClock clock_at(std::int64_t ns) {
  return [ns] { return ns; };
}

// The status stands for the content only once the file was left alone long
// enough for a later write to show in its times; until then the text is read
// and compared. Times here are coarse: a rewrite in place keeps them.
TEST(OtherWriters, TheStatusStandsForTheTextOnlyOnceTheFileWasLeftAlone) {
  const std::string mine = outline_text(1, "mine");
  struct Case {
    const char* what;
    std::int64_t age_ns;  // since the file's times when the host looks
    std::function<void(const fs::path&)> other_writer;
    bool read;     // the host read the text to decide
    bool changed;  // outline_changed_on_disk names another version
  };
  const Case cases[] = {
      {"left alone, untouched", 10'000 * kMs, [](const fs::path&) {}, false, false},
      {"left alone, then replaced", 10'000 * kMs,
       [&](const fs::path& p) { replace_by_rename(p, outline_text(2, "theirs")); }, true, true},
      {"just written, untouched", 500 * kMs, [](const fs::path&) {}, true, false},
      {"just written, then rewritten in place within the same time step", 500 * kMs,
       [&](const fs::path& p) { rewrite_in_place(p, outline_text(1, "MINE")); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    storage.seen.clock = clock_at(kFileTime + c.age_ns);
    WriterAlongside coarse;
    coarse.file_time = kFileTime;
    int reads = 0;
    coarse.step = [&](std::string_view call, const fs::path& path) {
      reads += call == "open_for_reading" && path == storage.outline;
    };
    kelo::testing::UsingFileSystem using_coarse(coarse);
    write_file(storage.outline, mine);
    ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
    c.other_writer(storage.outline);
    reads = 0;
    auto changed = kelo::outline_changed_on_disk(storage.paths, storage.seen);
    ASSERT_TRUE(changed) << changed.message();
    EXPECT_EQ(changed->is_string(), c.changed) << changed->dump();
    EXPECT_EQ(reads > 0, c.read) << reads << " reads";
  }
}

// A text that is not a whole outline is read again while its writer may
// still be at it, and taken as it is once the file has not been written for
// a moment (a damaged file stays damaged).
TEST(OtherWriters, AReadWaitsForAHalfWrittenFileOnlyWhileItsWriterMayBeAtIt) {
  const std::string theirs = outline_text(5, "rewritten in place");
  struct Case {
    const char* what;
    std::int64_t age_ns;
    bool loaded;  // the writer's whole text; else the damaged text's error
    bool read_again;
  };
  const Case cases[] = {
      {"written moments ago: read again until the writer is done", 50 * kMs, true, true},
      {"not written for a while: damaged", 10'000 * kMs, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    storage.seen.clock = clock_at(kFileTime + c.age_ns);
    write_file(storage.outline, theirs.substr(0, theirs.size() / 2));
    WriterAlongside writer;
    writer.file_time = kFileTime;
    int reads = 0;
    writer.step = [&](std::string_view call, const fs::path& path) {
      if (call == "open_for_reading" && path == storage.outline && ++reads == 2)
        write_the_rest(storage.outline, theirs);
    };
    kelo::testing::UsingFileSystem using_writer(writer);
    auto loaded = kelo::load_outline(storage.paths, storage.seen);
    EXPECT_EQ(loaded.ok(), c.loaded) << (loaded ? loaded->dump() : loaded.message());
    if (loaded) {
      EXPECT_EQ(*loaded, json(theirs));
    }
    EXPECT_EQ(reads > 1, c.read_again) << reads << " reads";
  }
}

// A save that finds another version on disk, failed at each of its calls in
// turn (looking at the file's status among them), and then made again: the
// other version is kept once, under the date of the host's clock, whatever
// failed, and outline.json is the page's only after a save said so.
TEST(OtherWriters, ASaveFailedAtAnyCallKeepsTheOtherVersionOnce) {
  const std::string mine = outline_text(1, "mine");
  const std::string theirs = outline_text(5, "theirs");
  const std::string page = outline_text(2, "mine, edited");
  const std::int64_t now = kFileTime + 10'000 * kMs;
  std::string failed_calls;
  for (int fail_at = 1;; ++fail_at) {
    Storage storage;
    storage.seen.clock = clock_at(now);
    write_file(storage.outline, mine);
    ASSERT_TRUE(kelo::load_outline(storage.paths, storage.seen));
    replace_by_rename(storage.outline, theirs);
    const fs::path dated = kelo::conflict_copy_path(storage.outline, static_cast<std::time_t>(now / 1'000'000'000));
    kelo::testing::FaultyFileSystem faulty(fail_at);
    kelo::Result<json> saved = kelo::fail("not run");
    {
      kelo::testing::UsingFileSystem using_faulty(faulty);
      saved = kelo::save_outline(storage.paths, page, storage.seen);
    }
    if (faulty.calls() < fail_at) break;  // no call failed: every step was covered
    SCOPED_TRACE(faulty.log());
    if (faulty.log().find("file_status!") != std::string::npos) failed_calls += "file_status ";
    EXPECT_EQ(read_file(storage.outline), saved ? page : theirs);
    auto again = kelo::save_outline(storage.paths, page, storage.seen);
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(read_file(storage.outline), page);
    EXPECT_EQ(kept_copies(storage), std::vector<std::string>{theirs});
    EXPECT_EQ(read_file(dated), theirs);
    EXPECT_EQ(storage.names().size(), 2u);
  }
  EXPECT_NE(failed_calls, "");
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
