/*
 * Runs the safe write, the optional read and the takeover of a legacy file against a real file
 * system, then looks at what is left: content, folder names, links, modes and the exact message.
 * Each scenario starts from a fresh temporary folder, so leftovers of one cannot hide a failure in
 * another. Calls that might wait on a FIFO run in a child process under an alarm, and the
 * read-only case runs as an unprivileged user. Settings that belong to the whole process, such as
 * the umask and the file size limit, are put back before the results are judged.
 */
#include "storage/safe_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>

#include "run_unprivileged.h"
#include "storage/storage_paths.h"
#include "storage/temp_file.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kelo::LinkAtTarget;
using kelo::read_optional_text;
using kelo::write_atomically;
using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::TempFolder;
using kelo::testing::write_file;

// No ".tmp" file left in `folder`.
bool no_temporary_files(const std::filesystem::path& folder) {
  // rfind from position 0 can match at the start alone, so "outline.json.tmp" would not count as a
  // temporary file.
  for (const std::string& name : folder_names(folder)) {
    if (name.rfind(".tmp", 0) == 0) return false;
  }
  return true;
}

// `path` quoted as messages quote it.
std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Runs `body` in a child process and answers what it returned, or "hung"
// when an alarm had to end it: a read that waits forever fails the test
// instead of stopping the run.
std::string answer_without_hanging(const std::function<std::string()>& body) {
  // The alarm is set inside the child, so after 30 seconds SIGALRM ends the child and not the test
  // run. Changes the body makes to variables stay in the child; its returned text and the files it
  // touches are what the test can see.
  kelo::testing::ChildAnswer answer = kelo::testing::answer_from_child([&] {
    ::alarm(30);
    return body();
  });
  // The signal number has a meaning only when a signal ended the child. A crash answers "killed",
  // apart from "hung", and neither matches an expected message.
  if (WIFSIGNALED(answer.status)) return WTERMSIG(answer.status) == SIGALRM ? "hung" : "killed";
  return answer.text;
}

// A failed ASSERT returns from this helper, not from the calling test, which is why the helper has
// to return void.
void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// Makes a socket file by binding to the path. The file outlives the descriptor, so closing it
// leaves the entry in place for the test.
void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has a fixed size. Strictly less leaves room for the ending zero that strcpy adds.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Folds the three outcomes into one string, which can come back from a child process. The prefixes
// keep them apart: an empty file gives "text: ", a missing one "none".
std::string read_answer(const fs::path& path) {
  auto read = read_optional_text(path);
  if (!read) return "error: " + read.message();
  return read.value() ? "text: " + *read.value() : "none";
}

TEST(WriteAtomically, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  TempFolder temp;
  auto target = temp / "a/b/outline.json";
  // The explicit length keeps the zero byte and the "tail" after it. Built from the literal alone,
  // the string would end after 16 bytes, and a writer that stopped at a zero would go unnoticed.
  std::string bytes("{\n  \"x\": \"\xE3\x81\x82\"\n}\0tail", 21);
  ASSERT_TRUE(write_atomically(target, bytes));
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(folder_names(temp / "a/b"), std::vector<std::string>{"outline.json"});
}

TEST(WriteAtomically, ReplacesTheWholeOldContent) {
  TempFolder temp;
  auto target = temp / "device-settings.json";
  // 10000 bytes followed by 5: any part of the old content that survived would show after "short".
  write_file(target, std::string(10000, 'x'));
  ASSERT_TRUE(write_atomically(target, "short"));
  EXPECT_EQ(read_file(target), "short");
  // Empty content is a valid save: the target must exist with no bytes, not disappear.
  ASSERT_TRUE(write_atomically(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"device-settings.json"});
}

TEST(WriteAtomically, TargetWithoutParentFolder) {
  EXPECT_EQ(write_atomically("/", "x").message(), "No parent directory");
  // A bare name is refused rather than taken as relative to the working folder.
  EXPECT_EQ(write_atomically("outline.json", "x").message(), "No parent directory");
}

// Each failure leaves the target as it was and no temporary file behind.
TEST(WriteAtomically, FailuresLeaveTheTargetAndNoTemporaryFile) {
  {
    SCOPED_TRACE("a file where the folder must be");
    TempFolder temp;
    write_file(temp / "file", "in the way");
    auto result = write_atomically(temp / "file/outline.json", "new");
    // Making the folder fails before there is a temporary file to rename, so the system text
    // stands without the "persist" prefix.
    EXPECT_EQ(result.message(), "Not a directory (os error 20)");
    EXPECT_EQ(read_file(temp / "file"), "in the way");
    EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"file"});
  }
  {
    SCOPED_TRACE("rename refused: a non-empty folder is the target");
    TempFolder temp;
    // A file cannot be renamed over a folder. By then the temporary file has been written, so the
    // listing below also shows that it was removed.
    write_file(temp / "outline.json/keep", "kept");
    auto result = write_atomically(temp / "outline.json", "new");
    EXPECT_EQ(result.message(), "failed to persist temporary file: Is a directory (os error 21)");
    EXPECT_EQ(read_file(temp / "outline.json/keep"), "kept");
    EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"outline.json"});
  }
  {
    SCOPED_TRACE("write refused: the file size limit is reached");
    TempFolder temp;
    auto target = temp / "outline.json";
    write_file(target, "old content");
    // Root ignores permission bits but not the file size limit.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ would by default end the process at the limit. Ignored, it lets the write fail with
    // an error the code can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. 100000 bytes
    // do not fit in 4096, so the save fails while writing, before the rename.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = write_atomically(target, std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result.message(), "File too large (os error 27)");
    EXPECT_EQ(read_file(target), "old content");
    EXPECT_TRUE(no_temporary_files(temp.path()));
  }
}

TEST(WriteAtomically, ReadOnlyFolderGivesAccessDeniedAtTheQuotedTemporaryPath) {
  TempFolder temp;
  // A backslash is legal in Linux names and must come out doubled.
  auto folder = temp / "read\\only";
  auto target = folder / "outline.json";
  // The old file has to be made before its folder loses write permission. Mode 0755 above lets the
  // unprivileged user reach the folder; 0555 then lets it look inside but not create the temporary
  // file.
  write_file(target, "old");
  ::chmod(temp.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  // Root would pass the permission check and the write would succeed, so the call is made as
  // another user. No answer means that switching was not possible.
  auto answer = kelo::testing::run_unprivileged([&] { return write_atomically(target, "new").message(); });
  if (!answer) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // The folder's path with its backslash doubled, then the temporary name.
  std::string prefix = "Permission denied (os error 13) at path \"" + temp.path().string() + "/read\\\\only/";
  // Fatal, because the next check cuts the answer at the prefix's length. That remainder is a
  // random name, so it is matched by pattern, closing quote included.
  ASSERT_EQ(answer->substr(0, prefix.size()), prefix) << *answer;
  EXPECT_TRUE(std::regex_match(answer->substr(prefix.size()), std::regex(R"(\.tmp[A-Za-z0-9]{6}")"))) << *answer;
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"outline.json"});
}

TEST(WriteAtomically, TakenNamesAreRedrawnUpToTheAttemptBound) {
  TempFolder temp;
  auto target = temp / "outline.json";
  write_file(target, "old");
  write_file(temp / ".tmpAAAAAA", "someone else's");

  int calls = 0;
  // The first name exists already and the second is free, so exactly two calls mean one redraw,
  // with the existing file neither reused nor overwritten.
  kelo::TempNameSource taken_then_free = [&] { return ++calls == 1 ? ".tmpAAAAAA" : ".tmpBBBBBB"; };
  ASSERT_TRUE(write_atomically(target, "new", taken_then_free));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(read_file(temp / ".tmpAAAAAA"), "someone else's");

  calls = 0;
  kelo::TempNameSource always_taken = [&] {
    ++calls;
    return ".tmpAAAAAA";
  };
  // With every draw taken, the loop has to stop at the bound. The message names the folder, since
  // no single name is at fault, and the target keeps the content of the save before.
  auto result = write_atomically(target, "newer", always_taken);
  EXPECT_EQ(calls, kelo::kTempNameAttempts);
  EXPECT_EQ(result.message(), "too many temporary files exist at path \"" + temp.path().string() + "\"");
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(folder_names(temp.path()), (std::vector<std::string>{".tmpAAAAAA", "outline.json"}));
}

TEST(WriteAtomically, TemporaryNamesAreDotTmpAndSixRandomLettersOrDigits) {
  kelo::TempNameSource names = kelo::random_temp_names();
  std::set<std::string> seen;
  std::set<char> characters;
  // 2000 names give 12000 characters, about 194 for each of the 62 letters and digits, so a
  // character that never turns up points to a source that cannot produce it.
  for (int i = 0; i < 2000; ++i) {
    std::string name = names();
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name;
    seen.insert(name);
    // Skips the four characters of ".tmp", which would otherwise add the dot to the set.
    characters.insert(name.begin() + 4, name.end());
  }
  // 62^6 names: repeats among 2000 draws would mean a broken source.
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(characters.size(), 62u);
}

TEST(ReadOptionalText, TellsMissingFromEmptyAndFailures) {
  TempFolder temp;
  write_file(temp / "empty.json", "");
  // The byte order mark is valid UTF-8 and must come back as part of the text, not be stripped.
  write_file(temp / "bom.json", "\xEF\xBB\xBF{}");
  // 0xE9 opens a three-byte sequence in UTF-8, and here the text ends after it, so the file is
  // refused instead of being passed on.
  write_file(temp / "latin1.json", "caf\xE9");
  write_file(temp / "file", "x");
  std::filesystem::create_directory(temp / "folder");

  EXPECT_EQ(read_optional_text(temp / "missing.json").value(), std::nullopt);
  // A missing folder on the way counts as a missing file. A regular file on the way, as in
  // "file/x.json" below, is an error instead.
  EXPECT_EQ(read_optional_text(temp / "missing/deeper.json").value(), std::nullopt);
  EXPECT_EQ(read_optional_text(temp / "empty.json").value(), std::optional<std::string>(""));
  EXPECT_EQ(read_optional_text(temp / "bom.json").value(), std::optional<std::string>("\xEF\xBB\xBF{}"));
  EXPECT_EQ(read_optional_text(temp / "latin1.json").message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_optional_text(temp / "folder").message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_optional_text(temp / "file/x.json").message(), "Not a directory (os error 20)");
}

// Reads never wait and only ever read a regular file; whatever else stands
// at the path is left as it was.
TEST(ReadOptionalText, RefusesAnythingButARegularFileWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> make;
    // A function rather than a string, because the message quotes a path in the temporary folder
    // made later for each case.
    std::string (*expected)(const TempFolder&);
  };
  const Case cases[] = {
      {"a FIFO", [](const TempFolder& t) { make_fifo(t / "outline.json"); },
       [](const TempFolder& t) { return "error: " + quoted(t / "outline.json") + " is not a regular file (a FIFO)"; }},
      {"a link to a FIFO",
       [](const TempFolder& t) {
         make_fifo(t / "fifo");
         // The relative "fifo" is resolved from the link's own folder. The expected message names
         // the link that was asked for, not the FIFO behind it.
         fs::create_symlink("fifo", t / "outline.json");
       },
       [](const TempFolder& t) { return "error: " + quoted(t / "outline.json") + " is not a regular file (a FIFO)"; }},
      {"a socket", [](const TempFolder& t) { make_socket(t / "outline.json"); },
       [](const TempFolder& t) {
         return "error: " + quoted(t / "outline.json") + " is not a regular file (a socket)";
       }},
      {"a link to a device", [](const TempFolder& t) { fs::create_symlink("/dev/null", t / "outline.json"); },
       [](const TempFolder& t) {
         return "error: " + quoted(t / "outline.json") + " is not a regular file (a character device)";
       }},
      {"a link to a regular file in another folder (a synced folder)",
       [](const TempFolder& t) {
         // Links as such are not refused: what counts is the kind of file at the end.
         write_file(t / "synced/outline.json", "{\"linked\": true}");
         fs::create_symlink(t / "synced/outline.json", t / "outline.json");
       },
       [](const TempFolder&) { return std::string("text: {\"linked\": true}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    c.make(temp);
    // symlink_status looks at the entry itself, so a link counts as a link here and its
    // replacement by a file would show afterwards.
    auto before = fs::symlink_status(temp / "outline.json").type();
    EXPECT_EQ(answer_without_hanging([&] { return read_answer(temp / "outline.json"); }), c.expected(temp));
    EXPECT_EQ(fs::symlink_status(temp / "outline.json").type(), before);
  }
}

// By default a link at the target is replaced by the new file and whatever
// it led to stays untouched (no waiting on a FIFO, no writing elsewhere).
TEST(WriteAtomically, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  TempFolder temp;
  write_file(temp / "elsewhere/notes.txt", "someone else's file");
  make_fifo(temp / "fifo");
  const std::pair<const char*, fs::path> links[] = {
      {"to a file", temp / "elsewhere/notes.txt"}, {"to a FIFO", temp / "fifo"}, {"to nothing", temp / "missing"}};
  for (const auto& [name, destination] : links) {
    SCOPED_TRACE(name);
    auto target = temp / "data/window-state.json";
    fs::create_directories(target.parent_path());
    // From the second round on, a regular file from the round before stands here and would make
    // create_symlink fail. On the first round there is nothing to remove.
    fs::remove(target);
    fs::create_symlink(destination, target);
    // An empty message means success, while "hung" or "killed" would differ from it. The child
    // writes to the real folder, so the checks below see its result.
    EXPECT_EQ(answer_without_hanging([&] { return write_atomically(target, "new").message(); }), "");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "new");
  }
  EXPECT_EQ(read_file(temp / "elsewhere/notes.txt"), "someone else's file");
  EXPECT_TRUE(fs::is_fifo(temp / "fifo"));
  // Opening the dangling link for writing with creation allowed would have made this file.
  EXPECT_FALSE(fs::exists(temp / "missing"));
}

// The file the user keeps elsewhere (through a link, or a chain of them,
// relative or absolute) is replaced in its own folder; the link stays.
TEST(WriteAtomically, KeepingALinkReplacesTheFileItLeadsToInItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
  };
  const Case cases[] = {
      {"a relative link", {{"roaming/outline.json", "../synced/outline.json"}}},
      {"a chain of links", {{"roaming/outline.json", "via"}, {"roaming/via", "@/synced/outline.json"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    write_file(temp / "synced/outline.json", "old");
    fs::create_directories(temp / "roaming");
    std::vector<fs::path> held;
    for (const auto& [link, holds] : c.links) {
      // A leading '@' stands for the temporary folder, whose path is known only at run time:
      // "@/synced/outline.json" becomes an absolute path. Other values stay relative and are
      // resolved from the folder holding the link, so "../synced" starts in "roaming".
      held.push_back(holds[0] == '@' ? temp.path().string() + holds.substr(1) : holds);
      fs::create_symlink(held.back(), temp / link);
    }
    // Taken before the save, so that a link removed or a temporary file left in the link's folder
    // would show.
    auto roaming_before = folder_names(temp / "roaming");
    ASSERT_TRUE(write_atomically(temp / "roaming/outline.json", "new", LinkAtTarget::keep));
    EXPECT_EQ(read_file(temp / "synced/outline.json"), "new");
    EXPECT_EQ(folder_names(temp / "synced"), std::vector<std::string>{"outline.json"});
    EXPECT_EQ(folder_names(temp / "roaming"), roaming_before);
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      // With an error code, read_symlink answers an empty path for something that is no longer a
      // link, which fails the comparison instead of throwing.
      std::error_code not_a_link;
      EXPECT_EQ(fs::read_symlink(temp / c.links[i].first, not_a_link), held[i]) << c.links[i].first;
    }
  }
  {
    SCOPED_TRACE("no link yet: the first save makes a regular file");
    TempFolder temp;
    // Keeping links does not require one: the missing folder is made and the file is created as in
    // an ordinary first save.
    ASSERT_TRUE(write_atomically(temp / "roaming/outline.json", "first", LinkAtTarget::keep));
    EXPECT_EQ(read_file(temp / "roaming/outline.json"), "first");
  }
}

TEST(WriteAtomically, KeepingALinkRefusesOneThatLeadsNowhereOrNotToARegularFile) {
  TempFolder temp;
  make_fifo(temp / "fifo");
  fs::create_directories(temp / "folder");
  struct Case {
    const char* name;
    fs::path destination;
    std::string expected;
  };
  auto link = temp / "roaming/outline.json";
  // A link leading nowhere is named alone, whereas one leading to the wrong kind of file is named
  // together with its destination and that kind.
  const Case cases[] = {
      {"dangling", temp / "unmounted/outline.json", quoted(link) + " is a symbolic link that leads nowhere"},
      {"to a FIFO", temp / "fifo",
       quoted(link) + " leads to " + quoted(temp / "fifo") + ", which is not a regular file (a FIFO)"},
      {"to a folder", temp / "folder",
       quoted(link) + " leads to " + quoted(temp / "folder") + ", which is not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(link.parent_path());
    fs::remove(link);
    fs::create_symlink(c.destination, link);
    EXPECT_EQ(answer_without_hanging([&] { return write_atomically(link, "new", LinkAtTarget::keep).message(); }),
              c.expected);
    // A refused save must leave the link holding the same path, and the listing after it shows
    // that no temporary file was put beside it.
    EXPECT_EQ(fs::read_symlink(link), c.destination);
    EXPECT_EQ(folder_names(temp / "roaming"), std::vector<std::string>{"outline.json"});
  }
  EXPECT_TRUE(fs::is_fifo(temp / "fifo"));
  EXPECT_TRUE(fs::is_empty(temp / "folder"));
  EXPECT_FALSE(fs::exists(temp / "unmounted"));
}

// A folder on the way that is a link leading nowhere (a synced or unmounted
// data folder): the message names the link, where mkdir says "File exists".
TEST(WriteAtomically, AFolderThatIsALinkLeadingNowhereIsNamed) {
  struct Case {
    const char* name;
    std::string link;  // below the temporary folder
  };
  const Case cases[] = {
      {"the file's own folder", "share/app.talvik.kelo"},
      {"a folder further up", "share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path link = temp / c.link;
    // Makes the folders above the link alone, so the link is the first thing on the way that leads
    // nowhere.
    fs::create_directories(link.parent_path());
    fs::create_symlink(temp / "unmounted/drive", link);
    const std::string expected = quoted(link) + " is a symbolic link that leads nowhere";
    // The default of replacing a link applies to the target itself, not to folders leading to it.
    // Both modes and resolve_storage must therefore give the same message, and none may create the
    // missing destination.
    EXPECT_EQ(write_atomically(temp / "share/app.talvik.kelo/outline.json", "new").message(), expected);
    EXPECT_EQ(write_atomically(temp / "share/app.talvik.kelo/outline.json", "new", LinkAtTarget::keep).message(),
              expected);
    EXPECT_EQ(kelo::resolve_storage("app.talvik.kelo", {temp / "share", temp / "roaming"}).message(), expected);
    EXPECT_FALSE(fs::exists(temp / "unmounted"));
  }
}

// Folders the host makes are private to the user and every file it writes is
// 0600, whatever the process's umask lets through.
TEST(WriteAtomically, FoldersAndFilesArePrivateWhateverTheUmask) {
  TempFolder temp;
  write_file(temp / "legacy/dock-settings.json", "legacy");
  // An umask of 0 holds back no permission bits, so the modes found below must come from what the
  // code itself asks for. It is restored before the assertions, which could leave the test early.
  mode_t saved = ::umask(0);
  auto written = write_atomically(temp / "a/b/outline.json", "new");
  auto copied = kelo::copy_legacy_file(temp / "legacy/dock-settings.json", temp / "c/d/dock-settings.json");
  ::umask(saved);
  ASSERT_TRUE(written) << written.message();
  ASSERT_TRUE(copied) << copied.message();
  auto mode = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type bits and keeps the permissions together with the set-user, set-group and
    // sticky bits, so an unexpected one of those would also fail the comparison.
    return info.st_mode & 07777;
  };
  // Folders made on the way, "a" and "c", are checked as well as the last ones, for both the write
  // and the legacy copy.
  for (const char* folder : {"a", "a/b", "c", "c/d"}) EXPECT_EQ(mode(temp / folder), 0700u) << folder;
  for (const char* file : {"a/b/outline.json", "c/d/dock-settings.json"}) EXPECT_EQ(mode(temp / file), 0600u) << file;
}

}  // namespace
