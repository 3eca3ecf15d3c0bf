/*
 * Covers what becomes of outline text whose save was refused by the time the program exits.
 * note_save_outcome holds the text of a refused save and lets go of it after a successful one;
 * keep_unsaved_outline writes held text to a new file named after the time and leaves a note about
 * it; take_unsaved_copy_notice hands that note over once, at the next start. The tests run these
 * steps in that order on temporary folders, and one of them swaps in a file system that fails at a
 * chosen call.
 */
#include "commands/unsaved_outline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "file_commands_fixture.h"
#include "run_unprivileged.h"
#include "temp_folder.h"
#include "test_file_systems.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::write_file;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kUnsaved = "{\"schemaVersion\": 1, \"nodes\": [\"typed but refused\"]}";
// The time in the name is the one at_203015 returns, so the two have to change together.
const std::string kCopyName = "outline (unsaved 2026-12-16 203015).json";

// mktime reads the fields as local time, so the expected file name holds in whatever time zone the
// test runs.
std::time_t at_203015() {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so month 11 is December.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 16;
  when.tm_hour = 20;
  when.tm_min = 30;
  when.tm_sec = 15;
  // A negative value lets the C library work out whether daylight saving applies at that time.
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// Storage with an outline.json already saved once, as it is when a save is refused.
struct Storage : kelo::testing::Storage {
  // These references point into the base class, which is complete before the members of this
  // struct are initialised.
  const fs::path& outline = paths.outline_path;
  const fs::path& local = resolved.local_data_folder;
  kelo::UnsavedOutline unsaved;

  Storage() { write_file(outline, "as last saved"); }
  std::vector<std::string> beside() const { return folder_names(outline.parent_path()); }
  std::vector<std::string> in_local() const { return folder_names(local); }
};

TEST(UnsavedOutline, NothingHeldWritesNothing) {
  struct Case {
    const char* what;
    std::vector<bool> saves;  // outcomes of the saves before the exit, in order
  };
  const Case cases[] = {
      {"no save was made", {}},
      {"every save succeeded", {true, true}},
      {"a refused save was followed by a successful one", {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    // The same text is passed for each outcome, so the result depends on the order of successes
    // and refusals alone. In the last case the success after the refusal has to drop what was
    // held.
    for (bool saved : c.saves) kelo::note_save_outcome(storage.unsaved, kUnsaved, saved);
    auto kept = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
    ASSERT_TRUE(kept) << kept.message();
    // Success with an empty value means there was nothing to write, which differs from a failed
    // write.
    EXPECT_FALSE(kept.value());
    EXPECT_EQ(storage.beside(), std::vector<std::string>{"outline.json"});
    EXPECT_EQ(storage.in_local(), std::vector<std::string>{});
    EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(), json());
  }
}

TEST(UnsavedOutline, TheLatestRefusedTextGoesBesideOutlineJsonOnceAndTheNextStartIsToldOnce) {
  Storage storage;
  kelo::note_save_outcome(storage.unsaved, "an older refused text", false);
  // The second refusal replaces the first text; the copy read back below must hold this one.
  kelo::note_save_outcome(storage.unsaved, kUnsaved, false);
  auto kept = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
  ASSERT_TRUE(kept && kept.value()) << (kept ? "nothing written" : kept.message());
  EXPECT_EQ(*kept.value(), storage.outline.parent_path() / kCopyName);
  EXPECT_EQ(read_file(*kept.value()), kUnsaved);
  // The refused text goes into a file of its own, and the last good save is left as it was.
  EXPECT_EQ(read_file(storage.outline), "as last saved");
  EXPECT_EQ(storage.beside(), (std::vector<std::string>{kCopyName, "outline.json"}));
  // Private, as every file the safe write makes.
  struct stat info {};
  ASSERT_EQ(::stat(kept.value()->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Written once: a second exit step finds nothing held.
  auto again = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value());
  EXPECT_EQ(storage.beside().size(), 2u);

  EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(), (json{{"path", kept.value()->string()}}));
  // The first call used the note up, so the second answers null, the same as when no copy was
  // made.
  EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(), json());
  EXPECT_EQ(storage.in_local(), std::vector<std::string>{});
}

TEST(UnsavedOutline, NeverWritesOverAnEarlierCopy) {
  Storage storage;
  const fs::path folder = storage.outline.parent_path();
  write_file(folder / kCopyName, "an earlier exit's copy");
  // A folder takes the second name, so the search for a free name has to skip whatever exists
  // there, not just regular files. With the plain name and " 2" both taken, the copy gets " 3".
  fs::create_directory(folder / "outline (unsaved 2026-12-16 203015 2).json");
  kelo::note_save_outcome(storage.unsaved, kUnsaved, false);
  auto kept = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
  ASSERT_TRUE(kept && kept.value()) << (kept ? "nothing written" : kept.message());
  EXPECT_EQ(*kept.value(), folder / "outline (unsaved 2026-12-16 203015 3).json");
  EXPECT_EQ(read_file(*kept.value()), kUnsaved);
  EXPECT_EQ(read_file(folder / kCopyName), "an earlier exit's copy");
}

// Each call of the write beside outline.json failing in turn (a full disk
// among them): the copy lands in the local data folder instead, whole, and
// nothing of the failed attempt stays behind. Only a failed flush of the
// folder after the rename leaves the copy where it was written.
TEST(UnsavedOutline, AnyFailureBesideOutlineJsonFallsBackToTheLocalDataFolder) {
  std::string failed_calls;
  // Round n makes the n-th file system call fail. The list expected at the end has six calls, so
  // the seventh round finds nothing left to fail and ends the loop, since 6 < 7.
  for (int fail_at = 1;; ++fail_at) {
    Storage storage;
    kelo::testing::FaultyFileSystem faulty(fail_at);
    // Starts as a failure so that a round in which the write did not run cannot pass for a
    // success.
    kelo::Result<fs::path> copy = kelo::fail("not run");
    {
      // The faulty file system is in use for this block alone; the checks below read the folders
      // through the normal one.
      kelo::testing::UsingFileSystem using_faulty(faulty);
      copy = kelo::write_unsaved_copy(storage.resolved, kUnsaved, at_203015());
    }
    if (faulty.calls() < fail_at) break;  // no call failed: every step was covered
    SCOPED_TRACE(faulty.log());
    std::istringstream calls(faulty.log());
    // The log is a list of words separated by spaces, and a call that failed ends in "!".
    // Collecting these across the rounds shows which steps were made to fail, and in what order.
    for (std::string call; calls >> call;) {
      if (call.back() == '!') failed_calls += call + " ";
    }
    ASSERT_TRUE(copy) << copy.message();
    EXPECT_EQ(read_file(copy.value()), kUnsaved);
    // By the time the folder is flushed the rename is done and the copy is complete under its
    // final name. Falling back then would leave two copies, so the first one is kept and the local
    // folder stays empty.
    const bool folder_flush_failed = faulty.log().find("sync_folder!") != std::string::npos;
    if (folder_flush_failed) {
      EXPECT_EQ(copy.value(), storage.outline.parent_path() / kCopyName);
      EXPECT_EQ(storage.in_local(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(copy.value(), storage.local / kCopyName);
      // Finding outline.json alone here shows that the temporary file of the failed attempt was
      // removed.
      EXPECT_EQ(storage.beside(), std::vector<std::string>{"outline.json"});
      EXPECT_EQ(storage.in_local(), std::vector<std::string>{kCopyName});
    }
  }
  // Pins the order of the write: the contents are flushed before the rename gives the file its
  // name, and the rename may not replace an existing file. A step added to the write has to be
  // added here too.
  EXPECT_EQ(failed_calls, "create_folders! create_new_file! write_all! flush! rename_no_replace! sync_folder! ");
}

// A folder the user may not write (root is not stopped by permissions, so
// this runs as another user): beside outline.json fails for real, the local
// data folder takes the copy; with that one read-only too nothing is written,
// the answer says where it tried, and the text stays held.
TEST(UnsavedOutline, AReadOnlyFolderFallsBackAndTwoSayWhyNothingWasWritten) {
  struct Case {
    const char* what;
    bool local_writable;
  };
  for (const Case c : {Case{"the local data folder is writable", true}, Case{"both are read-only", false}}) {
    SCOPED_TRACE(c.what);
    Storage storage;
    const fs::path folder = storage.outline.parent_path();
    for (const fs::path& start : {folder, storage.local}) {
      // Opens each folder from the target up to the temporary root for reading and passing
      // through. Without this the other user could be stopped on the way, and the test would not
      // be about the folder itself. Mode 0755 still leaves writing to the owner.
      for (fs::path p = start; p != storage.temp.path().parent_path(); p = p.parent_path()) {
        ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
      }
    }
    if (c.local_writable) {
      // Since 0755 lets just the owner write, handing over this one folder is what separates the
      // two cases.
      ASSERT_EQ(::chown(storage.local.c_str(), 65534, 65534), 0);
    }
    auto outcome = kelo::testing::run_unprivileged([&] {
      kelo::note_save_outcome(storage.unsaved, kUnsaved, false);
      auto kept = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
      // Taken after the attempt, so the answer shows whether the text was let go once it was
      // written or is still held after a failure.
      std::string held = storage.unsaved.contents ? " (still held)" : "";
      if (!kept) return "failed: " + kept.message() + held;
      return (kept.value() ? "written to " + kept.value()->string() : std::string("nothing")) + held;
    });
    // Changing user needs rights the test run may not have; the test is then skipped instead of
    // failing.
    if (!outcome) GTEST_SKIP() << "cannot change user";
    EXPECT_EQ(storage.beside(), std::vector<std::string>{"outline.json"});
    if (c.local_writable) {
      EXPECT_EQ(*outcome, "written to " + (storage.local / kCopyName).string());
      EXPECT_EQ(read_file(storage.local / kCopyName), kUnsaved);
      // The note for the next start is there too.
      EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(),
                (json{{"path", (storage.local / kCopyName).string()}}));
    } else {
      // rfind with start position 0 can match at the beginning only, so this checks a prefix. The
      // error text that follows the quoted part is left open.
      EXPECT_EQ(outcome->rfind("failed: no recovery file could be written beside outline.json (Permission denied", 0),
                0u)
          << *outcome;
      EXPECT_NE(outcome->find("nor in \"" + storage.local.string() + "\" (Permission denied"), std::string::npos)
          << *outcome;
      EXPECT_NE(outcome->find("(still held)"), std::string::npos) << *outcome;
      EXPECT_EQ(storage.in_local(), std::vector<std::string>{});
    }
  }
}

TEST(UnsavedOutline, TheNoticeNamesOnlyACopyThatIsStillThere) {
  struct Case {
    const char* what;
    // Runs between the exit and the next start, on the copy that was just written.
    std::function<void(Storage&, const fs::path& copy)> after_exit;
    bool told;
  };
  const Case cases[] = {
      {"the copy is there", [](Storage&, const fs::path&) {}, true},
      {"the user removed the copy", [](Storage&, const fs::path& copy) { fs::remove(copy); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage;
    kelo::note_save_outcome(storage.unsaved, kUnsaved, false);
    auto kept = kelo::keep_unsaved_outline(storage.resolved, storage.unsaved, at_203015());
    ASSERT_TRUE(kept && kept.value());
    c.after_exit(storage, *kept.value());
    const json expected = c.told ? json{{"path", kept.value()->string()}} : json();
    EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(), expected);
    // The note is gone in both cases: taking the notice uses it up even when the copy it names no
    // longer exists and the answer is null.
    EXPECT_FALSE(fs::exists(kelo::unsaved_copy_note_path(storage.resolved)));
  }
}

TEST(UnsavedOutline, ADamagedNoteIsReportedOnceAndRemoved) {
  Storage storage;
  // Valid JSON with a number where the path text belongs, so the failure comes from the type and
  // not from the syntax.
  write_file(kelo::unsaved_copy_note_path(storage.resolved), "{\"path\": 5}");
  auto notice = kelo::take_unsaved_copy_notice(storage.resolved);
  ASSERT_FALSE(notice);
  EXPECT_NE(notice.message().find("unsaved-copy.json\": invalid type: integer `5`"), std::string::npos)
      << notice.message();
  // The failed call removed the note. Had it stayed, the same error would come back at each start.
  EXPECT_EQ(kelo::take_unsaved_copy_notice(storage.resolved).value(), json());
}

}  // namespace
