/*
 * Checks where the app's files are placed and how start-up takes over files from a legacy
 * identifier's folders. The resolve_storage tests lay out files in a FakeHome, start once or twice
 * and then look at the disk itself, since the returned paths alone don't show what was copied,
 * created or left alone. Two tests call copy_legacy_file directly, and the last gives
 * current_user_folders a made-up environment. Error cases compare exact messages, so they rely on
 * Linux error numbers.
 */
#include "storage/storage_paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "run_unprivileged.h"
#include "storage/safe_write.h"
#include "temp_folder.h"

namespace {

using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::TempFolder;
using kelo::testing::write_file;
namespace fs = std::filesystem;

// A user whose base folders lie in a temporary folder.
struct FakeHome {
  // Declared before `folders`, whose initialiser reads it: members are built in declaration order.
  TempFolder temp;
  kelo::UserFolders folders{temp / "state", temp / "share"};

  fs::path legacy_roaming() const { return folders.roaming / "app.talvik.brimmel"; }
  fs::path legacy_local() const { return folders.local / "app.talvik.brimmel"; }
  fs::path roaming() const { return folders.roaming / "app.talvik.kelo"; }
  fs::path local() const { return folders.local / "app.talvik.kelo"; }
};

TEST(ResolveStorage, FirstRunCreatesOnlyTheLocalFolder) {
  FakeHome home;
  auto resolved = kelo::resolve_storage("app.talvik.kelo", home.folders);
  ASSERT_TRUE(resolved) << resolved.message();
  EXPECT_EQ(resolved->paths.outline_path, home.roaming() / "outline.json");
  EXPECT_EQ(resolved->paths.device_settings_path, home.local() / "device-settings.json");
  EXPECT_EQ(resolved->local_data_folder, home.local());
  EXPECT_TRUE(fs::is_directory(home.local()));
  EXPECT_FALSE(fs::exists(home.roaming()));
  // Both reads succeed with nullopt: a missing file is a valid answer, not an error.
  EXPECT_EQ(kelo::read_optional_text(resolved->paths.outline_path).value(), std::nullopt);
  EXPECT_EQ(kelo::read_optional_text(resolved->paths.device_settings_path).value(), std::nullopt);
}

TEST(ResolveStorage, TakesOverLegacyFilesByteForByteAndLeavesThemAlone) {
  FakeHome home;
  // The length is given because the text holds a NUL: without it the string would end after 28
  // bytes. CR LF, a multi-byte character and the NUL would each expose a copy that treats the file
  // as text.
  const std::string outline("{\n  \"schemaVersion\": 1\r\n}\xE3\x81\x82\0end", 31);
  write_file(home.legacy_roaming() / "outline.json", outline);
  write_file(home.legacy_local() / "device-settings.json", "{\"alwaysOnTop\":true}");
  write_file(home.legacy_local() / "window-state.json", "window");
  write_file(home.legacy_local() / "dock-settings.json", "dock");
  auto legacy_time = fs::last_write_time(home.legacy_roaming() / "outline.json");

  ASSERT_TRUE(kelo::resolve_storage("app.talvik.kelo", home.folders));

  EXPECT_EQ(read_file(home.roaming() / "outline.json"), outline);
  EXPECT_EQ(read_file(home.local() / "device-settings.json"), "{\"alwaysOnTop\":true}");
  EXPECT_EQ(read_file(home.local() / "window-state.json"), "window");
  EXPECT_EQ(read_file(home.local() / "dock-settings.json"), "dock");
  // The exact list also proves that no temporary file was left beside the copy.
  EXPECT_EQ(folder_names(home.roaming()), std::vector<std::string>{"outline.json"});
  EXPECT_EQ(read_file(home.legacy_roaming() / "outline.json"), outline);
  EXPECT_EQ(fs::last_write_time(home.legacy_roaming() / "outline.json"), legacy_time);
  EXPECT_EQ(read_file(home.legacy_local() / "dock-settings.json"), "dock");
}

TEST(ResolveStorage, NeverOverwritesWhatIsAlreadyThere) {
  FakeHome home;
  write_file(home.legacy_roaming() / "outline.json", "legacy outline");
  write_file(home.legacy_local() / "device-settings.json", "legacy settings");
  write_file(home.legacy_local() / "window-state.json", "legacy window");
  write_file(home.legacy_local() / "dock-settings.json", "legacy dock");
  write_file(home.roaming() / "outline.json", "current outline");
  fs::create_directories(home.local() / "device-settings.json");                  // a folder
  // fs::exists follows links and would call this name free, so a check built on it could write
  // through the link and create `nowhere`.
  fs::create_symlink(home.temp / "nowhere", home.local() / "window-state.json");  // a dangling link

  // The second round starts from what the first one left, so a repeated start must change nothing,
  // including the dock settings copied in round one.
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(kelo::resolve_storage("app.talvik.kelo", home.folders));
    EXPECT_EQ(read_file(home.roaming() / "outline.json"), "current outline");
    EXPECT_TRUE(fs::is_directory(home.local() / "device-settings.json"));
    EXPECT_TRUE(fs::is_symlink(home.local() / "window-state.json"));
    EXPECT_FALSE(fs::exists(home.temp / "nowhere"));
    // The files after those in the way are still taken over.
    EXPECT_EQ(read_file(home.local() / "dock-settings.json"), "legacy dock");
  }
}

// Legacy files are handled in order. The outline copied before the failure stays, the device
// settings stop the run with EISDIR, and the window state is not reached.
TEST(ResolveStorage, AnUnreadableLegacyFileStopsStartUpBeforeLaterFiles) {
  FakeHome home;
  write_file(home.legacy_roaming() / "outline.json", "legacy outline");
  // A folder is refused when opened, as Windows refuses it.
  fs::create_directories(home.legacy_local() / "device-settings.json");
  write_file(home.legacy_local() / "window-state.json", "legacy window");

  auto resolved = kelo::resolve_storage("app.talvik.kelo", home.folders);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(home.roaming() / "outline.json"), "legacy outline");
  EXPECT_FALSE(fs::exists(home.local() / "window-state.json"));
  EXPECT_FALSE(fs::exists(home.local() / "device-settings.json"));
  // Refused before anything was made: no folder, no temporary file.
  EXPECT_FALSE(fs::exists(home.local()));
}

TEST(ResolveStorage, AnAccessDeniedLegacyFileStopsStartUp) {
  FakeHome home;
  // Mode 0000 stops even the file's owner from reading, but not root, which is why resolve_storage
  // runs unprivileged below. The folders are opened to everyone so that the refusal comes from the
  // file, not from a folder.
  write_file(home.legacy_roaming() / "outline.json", "secret");
  ::chmod((home.legacy_roaming() / "outline.json").c_str(), 0000);
  ::chmod(home.temp.path().c_str(), 0777);
  for (const auto& folder : {home.folders.local, home.folders.roaming}) ::chmod(folder.c_str(), 0777);
  ::chmod(home.legacy_roaming().c_str(), 0777);

  auto answer = kelo::testing::run_unprivileged([&] {
    auto resolved = kelo::resolve_storage("app.talvik.kelo", home.folders);
    return resolved ? std::string("started") : resolved.message();
  });
  if (!answer) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(*answer, "Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(home.roaming() / "outline.json"));
}

TEST(ResolveStorage, FailsWhenTheLocalFolderCannotBeCreated) {
  {
    SCOPED_TRACE("the take-over stumbles first over the file in the folder's place");
    FakeHome home;
    // No legacy file is present, yet error 20 is expected: looking up a name below a plain file
    // fails with ENOTDIR.
    write_file(home.local(), "a file where the folder belongs");
    auto resolved = kelo::resolve_storage("app.talvik.kelo", home.folders);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.message(), "Not a directory (os error 20)");
  }
  {
    SCOPED_TRACE("without a take-over, creating the folder fails");
    FakeHome home;
    // Nothing is taken over for this identifier, so the error must come from creating the folder.
    // A bare mkdir on an existing file reports EEXIST, 17, not the 20 expected here.
    write_file(home.folders.local / "app.talvik.other", "a file where the folder belongs");
    auto resolved = kelo::resolve_storage("app.talvik.other", home.folders);
    ASSERT_FALSE(resolved);
    // A file standing where a folder must be is "not a directory", not "exists".
    EXPECT_EQ(resolved.message(), "Not a directory (os error 20)");
  }
}

TEST(ResolveStorage, OtherIdentifiersTakeNothingOver) {
  FakeHome home;
  write_file(home.legacy_roaming() / "outline.json", "legacy outline");
  auto resolved = kelo::resolve_storage("app.talvik.other", home.folders);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->paths.outline_path, home.folders.roaming / "app.talvik.other" / "outline.json");
  EXPECT_FALSE(fs::exists(home.roaming()));
}

// A FIFO among the legacy files is refused at once, like any unreadable
// legacy file, instead of holding start-up forever.
TEST(CopyLegacyFile, AFifoAsSourceIsRefusedWithoutWaiting) {
  TempFolder temp;
  fs::create_directories(temp / "legacy");
  ASSERT_EQ(::mkfifo((temp / "legacy/outline.json").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. In a child, such a block
  // can't hang the test run: SIGALRM kills the child and waitpid returns. Leaving by _exit keeps
  // the child from running destructors and exit handlers it shares with the parent.
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);  // a hang ends the child and fails the test
    auto copied = kelo::copy_legacy_file(temp / "legacy/outline.json", temp / "new/outline.json");
    bool refused = !copied && copied.message() ==
                                  "\"" + (temp / "legacy/outline.json").string() + "\" is not a regular file (a FIFO)";
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only a normal exit with 0 passes, which the child gives just for the exact message. On Linux
  // the printed status is 256 for a wrong answer and 14 for a child ended by the alarm.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(fs::is_fifo(temp / "legacy/outline.json"));
  EXPECT_FALSE(fs::exists(temp / "new"));
}

// A missing source counts as success, so a user without legacy files can start; the target's
// folder must not be made for nothing.
TEST(CopyLegacyFile, MissingSourceIsNotAnError) {
  TempFolder temp;
  EXPECT_TRUE(kelo::copy_legacy_file(temp / "missing.json", temp / "new/target.json"));
  EXPECT_FALSE(fs::exists(temp / "new"));
}

TEST(UserFolders, FollowTheXdgBaseDirectories) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string local, roaming;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/state", "/home/u/.local/share"},
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/s"}, {"XDG_DATA_HOME", "/d"}}, "/s", "/d"},
      // Empty and relative values are ignored.
      {{{"HOME", "/home/u"}, {"XDG_STATE_HOME", ""}, {"XDG_DATA_HOME", "rel/d"}},
       "/home/u/.local/state",
       "/home/u/.local/share"},
  };
  for (const Case& c : cases) {
    // An unset name gives nullopt and an empty variable gives an empty string, a difference the
    // third case relies on. The name is copied because a map with the default order can't be
    // searched by string_view.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.environment.find(std::string(name));
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    auto folders = kelo::current_user_folders(lookup);
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->local, c.local);
    EXPECT_EQ(folders->roaming, c.roaming);
  }
}

}  // namespace
