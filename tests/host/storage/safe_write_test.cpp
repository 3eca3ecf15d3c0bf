#include "storage/safe_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>

#include <regex>
#include <set>

#include "storage/temp_file.h"
#include "temp_folder.h"

namespace {

using kelo::read_optional_text;
using kelo::write_atomically;
using kelo::testing::folder_names;
using kelo::testing::read_file;
using kelo::testing::TempFolder;
using kelo::testing::write_file;

// No ".tmp" file left in `folder`.
bool no_temporary_files(const std::filesystem::path& folder) {
  for (const std::string& name : folder_names(folder)) {
    if (name.rfind(".tmp", 0) == 0) return false;
  }
  return true;
}

TEST(WriteAtomically, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  TempFolder temp;
  auto target = temp / "a/b/outline.json";
  std::string bytes("{\n  \"x\": \"\xE3\x81\x82\"\n}\0tail", 21);
  ASSERT_TRUE(write_atomically(target, bytes));
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(folder_names(temp / "a/b"), std::vector<std::string>{"outline.json"});
}

TEST(WriteAtomically, ReplacesTheWholeOldContent) {
  TempFolder temp;
  auto target = temp / "device-settings.json";
  write_file(target, std::string(10000, 'x'));
  ASSERT_TRUE(write_atomically(target, "short"));
  EXPECT_EQ(read_file(target), "short");
  ASSERT_TRUE(write_atomically(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"device-settings.json"});
}

TEST(WriteAtomically, TargetWithoutParentFolder) {
  EXPECT_EQ(write_atomically("/", "x").message(), "No parent directory");
  EXPECT_EQ(write_atomically("outline.json", "x").message(), "No parent directory");
}

// Each failure leaves the target as it was and no temporary file behind.
TEST(WriteAtomically, FailuresLeaveTheTargetAndNoTemporaryFile) {
  {
    SCOPED_TRACE("a file where the folder must be");
    TempFolder temp;
    write_file(temp / "file", "in the way");
    auto result = write_atomically(temp / "file/outline.json", "new");
    EXPECT_EQ(result.message(), "File exists (os error 17)");
    EXPECT_EQ(read_file(temp / "file"), "in the way");
    EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"file"});
  }
  {
    SCOPED_TRACE("rename refused: a non-empty folder is the target");
    TempFolder temp;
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
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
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
  write_file(target, "old");
  ::chmod(temp.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  auto answer = kelo::testing::run_unprivileged([&] { return write_atomically(target, "new").message(); });
  if (!answer) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // The folder's path with its backslash doubled, then the temporary name.
  std::string prefix = "Permission denied (os error 13) at path \"" + temp.path().string() + "/read\\\\only/";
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
  for (int i = 0; i < 2000; ++i) {
    std::string name = names();
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name;
    seen.insert(name);
    characters.insert(name.begin() + 4, name.end());
  }
  // 62^6 names: repeats among 2000 draws would mean a broken source.
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(characters.size(), 62u);
}

TEST(ReadOptionalText, TellsMissingFromEmptyAndFailures) {
  TempFolder temp;
  write_file(temp / "empty.json", "");
  write_file(temp / "bom.json", "\xEF\xBB\xBF{}");
  write_file(temp / "latin1.json", "caf\xE9");
  write_file(temp / "file", "x");
  std::filesystem::create_directory(temp / "folder");

  EXPECT_EQ(read_optional_text(temp / "missing.json").value(), std::nullopt);
  EXPECT_EQ(read_optional_text(temp / "missing/deeper.json").value(), std::nullopt);
  EXPECT_EQ(read_optional_text(temp / "empty.json").value(), std::optional<std::string>(""));
  EXPECT_EQ(read_optional_text(temp / "bom.json").value(), std::optional<std::string>("\xEF\xBB\xBF{}"));
  EXPECT_EQ(read_optional_text(temp / "latin1.json").message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_optional_text(temp / "folder").message(), "Is a directory (os error 21)");
  EXPECT_EQ(read_optional_text(temp / "file/x.json").message(), "Not a directory (os error 20)");
}

}  // namespace
