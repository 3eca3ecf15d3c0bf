// The safe write, the take-over and the system's error texts through the
// real Win32 calls.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "common/win32/text_win32.h"
#include "storage/file_system.h"
#include "storage/safe_write.h"
#include "storage/storage_paths.h"
#include "storage/user_folders.h"
#include "temp_folder.h"

namespace kelo {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Names from a fixed list, as a test's stand-in for the random source.
TempNameSource names(std::vector<std::string> list) {
  auto next = std::make_shared<std::size_t>(0);
  return [list = std::move(list), next] { return list.at((*next)++); };
}

// The system's text for `code` exactly as a failure shows it. Wine's wording
// differs from Windows', so tests compare against the system's own text.
std::string os_text(DWORD code) { return win32::os_error_text(code); }

// "… (os error N)" with nothing after the code: no line break left over.
void expect_os_error_form(const std::string& message, DWORD code) {
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  ASSERT_GE(message.size(), suffix.size()) << message;
  EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
}

TEST(Win32ErrorText, SystemTextWithoutLineBreakAndTheCode) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_INVALID_NAME}) {
    const std::string text = os_text(code);
    expect_os_error_form(text, code);
    EXPECT_GT(text.size(), std::string(" (os error )").size() + 3) << "no system text for " << code;
    EXPECT_EQ((os::OsError{static_cast<int>(code), os::ErrorKind::other}.message()), text);
  }
}

TEST(Win32KnownFolders, LocalAndRoamingApplicationData) {
  Result<UserFolders> folders = current_user_folders(process_environment());
  ASSERT_TRUE(folders) << folders.message();
  EXPECT_TRUE(folders->local.is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(folders->local));
  EXPECT_TRUE(std::filesystem::is_directory(folders->roaming));
  EXPECT_NE(folders->local, folders->roaming);
  // The same folders the system announces to programs.
  EXPECT_EQ(folders->local, std::filesystem::path(::_wgetenv(L"LOCALAPPDATA")));
  EXPECT_EQ(folders->roaming, std::filesystem::path(::_wgetenv(L"APPDATA")));
}

TEST(Win32SafeWrite, ReplacesAnExistingFileAndLeavesOnlyTheTarget) {
  TempFolder folder(L"日本語 フォルダ");  // non-ASCII paths must survive the UTF-16 boundary
  const auto target = folder.path() / "outline.json";
  write_file(target, "old content that is longer than the new one");

  ASSERT_TRUE(write_atomically(target, "new \xE2\x9C\x93"));
  EXPECT_EQ(read_file(target), "new \xE2\x9C\x93");
  EXPECT_EQ(folder.entries(), std::vector<std::wstring>{L"outline.json"});
  EXPECT_EQ(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_TEMPORARY, 0u);

  Result<std::optional<std::string>> read = read_optional_text(target);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->value(), "new \xE2\x9C\x93");
}

// The folder flush that makes a finished rename durable: a real folder is
// opened and flushed; one that is not there says so rather than pretending.
TEST(Win32FolderFlush, FlushesARealFolderAndReportsAMissingOne) {
  TempFolder folder(L"日本語 フォルダ");
  write_file(folder.path() / "outline.json", "{}");
  EXPECT_FALSE(os::sync_folder(folder.path())) << os::sync_folder(folder.path()).message();

  const os::OsError missing = os::sync_folder(folder.path() / "gone");
  EXPECT_TRUE(missing);
  EXPECT_EQ(missing.kind, os::ErrorKind::not_found) << missing.message();
}

TEST(Win32SafeWrite, CreatesMissingFoldersForANewFile) {
  TempFolder folder;
  const auto target = folder.path() / "a" / "b" / "device-settings.json";
  ASSERT_TRUE(write_atomically(target, "{}"));
  EXPECT_EQ(read_file(target), "{}");
}

TEST(Win32SafeWrite, TakenTemporaryNameIsSkippedAndLeftAlone) {
  TempFolder folder;
  const auto target = folder.path() / "outline.json";
  write_file(folder.path() / ".tmpTAKEN1", "someone else's");

  ASSERT_TRUE(write_atomically(target, "mine", names({".tmpTAKEN1", ".tmpFREE22"})));
  EXPECT_EQ(read_file(target), "mine");
  EXPECT_EQ(read_file(folder.path() / ".tmpTAKEN1"), "someone else's");
  EXPECT_EQ(folder.entries(), (std::vector<std::wstring>{L".tmpTAKEN1", L"outline.json"}));
}

TEST(Win32SafeWrite, CreationFailureNamesTheTemporaryPathWithBackslashesDoubled) {
  TempFolder folder(L"メモ");
  const auto target = folder.path() / "outline.json";
  // '<' is not allowed in Windows file names, so creation fails for good.
  Result<void> written = write_atomically(target, "x", names({".tmp<bad>"}));
  ASSERT_FALSE(written);

  std::string quoted = (folder.path() / ".tmp<bad>").string();
  std::string doubled;
  for (char c : quoted) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(written.message(), os_text(ERROR_INVALID_NAME) + " at path \"" + doubled + "\"");
  EXPECT_TRUE(folder.entries().empty());
}

// A rename that cannot replace the target: the old target stays, with its
// content, and the temporary file is gone.
TEST(Win32SafeWrite, RenameFailureKeepsTheTargetAndLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    bool target_is_folder;
  };
  for (const Case& c : {Case{"target held open without delete sharing", false}, Case{"target is a folder", true}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto target = folder.path() / "outline.json";
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.target_is_folder) {
      std::filesystem::create_directory(target);
    } else {
      write_file(target, "old");
      holder = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }

    Result<void> written = write_atomically(target, "new");
    if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);

    ASSERT_FALSE(written);
    EXPECT_TRUE(written.message().starts_with("failed to persist temporary file: ")) << written.message();
    std::smatch code;
    ASSERT_TRUE(std::regex_search(written.message(), code, std::regex(R"( \(os error (\d+)\)$)"))) << written.message();
    EXPECT_EQ(written.message(),
              "failed to persist temporary file: " + os_text(static_cast<DWORD>(std::stoul(code[1]))));
    EXPECT_EQ(folder.entries(), std::vector<std::wstring>{L"outline.json"});
    if (!c.target_is_folder) {
      EXPECT_EQ(read_file(target), "old");
    }
  }
}

TEST(Win32SafeWrite, FolderThatCannotBeCreatedGivesTheSystemText) {
  TempFolder folder;
  write_file(folder.path() / "plain-file", "");
  // A file stands where a folder of the path must be.
  Result<void> written = write_atomically(folder.path() / "plain-file" / "sub" / "outline.json", "x");
  ASSERT_FALSE(written);
  std::smatch code;
  ASSERT_TRUE(std::regex_search(written.message(), code, std::regex(R"( \(os error (\d+)\)$)"))) << written.message();
  EXPECT_EQ(written.message(), os_text(static_cast<DWORD>(std::stoul(code[1]))));
}

TEST(Win32OptionalRead, MissingIsNoneAndOtherFailuresAreTheirText) {
  TempFolder folder;
  Result<std::optional<std::string>> missing = read_optional_text(folder.path() / "none.json");
  ASSERT_TRUE(missing) << missing.message();
  EXPECT_FALSE(missing->has_value());

  Result<std::optional<std::string>> missing_folder = read_optional_text(folder.path() / "no" / "none.json");
  ASSERT_TRUE(missing_folder) << missing_folder.message();
  EXPECT_FALSE(missing_folder->has_value());

  write_file(folder.path() / "empty.json", "");
  Result<std::optional<std::string>> empty = read_optional_text(folder.path() / "empty.json");
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ(empty->value(), "");

  // A folder cannot be opened as a file.
  Result<std::optional<std::string>> folder_read = read_optional_text(folder.path());
  ASSERT_FALSE(folder_read);
  expect_os_error_form(folder_read.message(), ERROR_ACCESS_DENIED);
}

TEST(Win32RenameNoReplace, ExistingTargetIsLeftAloneAndReported) {
  TempFolder folder;
  const auto temp = folder.path() / ".tmpABCDEF";
  const auto target = folder.path() / "window-state.json";
  write_file(target, "the user's");
  os::File file;
  ASSERT_FALSE(os::create_new_file(temp, file));
  ASSERT_FALSE(file.write_all("legacy"));

  os::OsError error = os::rename_no_replace(temp, target, file);
  EXPECT_EQ(error.kind, os::ErrorKind::already_exists) << error.message();
  EXPECT_EQ(read_file(target), "the user's");
  file.close();
  EXPECT_EQ(read_file(temp), "legacy");  // still there for the caller to delete

  os::File again;
  EXPECT_EQ(os::create_new_file(temp, again).kind, os::ErrorKind::already_exists);
}

// A file's status as the other-writer checks compare it: which file it is,
// its size, and its write time on the wall clock's scale (from 1970).
TEST(Win32FileStatus, TellsFilesApartAndCountsTimeAsTheWallClock) {
  TempFolder folder;
  const auto target = folder.path() / "outline.json";
  const auto other = folder.path() / "outline.json.sync-tmp";
  os::FileStatus status;
  EXPECT_EQ(os::file_status(target, status).kind, os::ErrorKind::not_found);

  write_file(target, "first");
  os::FileStatus first;
  ASSERT_FALSE(os::file_status(target, first));
  EXPECT_EQ(first.size, 5u);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(std::llabs(now - first.modified_ns), std::int64_t{3600} * 1'000'000'000) << first.modified_ns;
  ASSERT_FALSE(os::file_status(target, status));
  EXPECT_EQ(status, first);

  // Another file of the same size and write time renamed over it.
  write_file(other, "other");
  const auto open_attributes = [](const std::filesystem::path& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE from = open_attributes(target);
  HANDLE to = open_attributes(other);
  FILETIME written{};
  EXPECT_TRUE(::GetFileTime(from, nullptr, nullptr, &written));
  EXPECT_TRUE(::SetFileTime(to, nullptr, nullptr, &written));
  ::CloseHandle(from);
  ::CloseHandle(to);
  std::filesystem::rename(other, target);
  ASSERT_FALSE(os::file_status(target, status));
  EXPECT_EQ(status.size, first.size);
  EXPECT_EQ(status.modified_ns, first.modified_ns);
  EXPECT_NE(status, first);
}

TEST(Win32TakeOver, CopiesOnceAndNeverOverwrites) {
  TempFolder folder;
  const auto legacy = folder.path() / "app.talvik.brimmel";
  const auto current = folder.path() / "app.talvik.kelo";
  std::filesystem::create_directories(legacy);
  write_file(legacy / "outline.json", "legacy outline");
  write_file(legacy / "device-settings.json", "legacy settings");
  std::filesystem::create_directories(current / "window-state.json");  // a folder where a file would go

  ASSERT_TRUE(copy_legacy_file(legacy / "outline.json", current / "outline.json"));
  EXPECT_EQ(read_file(current / "outline.json"), "legacy outline");

  write_file(current / "device-settings.json", "the user's");
  ASSERT_TRUE(copy_legacy_file(legacy / "device-settings.json", current / "device-settings.json"));
  EXPECT_EQ(read_file(current / "device-settings.json"), "the user's");

  ASSERT_TRUE(copy_legacy_file(legacy / "window-state.json", current / "window-state.json"));  // no source
  EXPECT_TRUE(std::filesystem::is_directory(current / "window-state.json"));

  EXPECT_EQ(read_file(legacy / "outline.json"), "legacy outline");
  EXPECT_EQ(folder.entries(), (std::vector<std::wstring>{L"app.talvik.brimmel", L"app.talvik.kelo"}));
  std::vector<std::wstring> left;
  for (const auto& entry : std::filesystem::directory_iterator(current)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::wstring>{L"device-settings.json", L"outline.json", L"window-state.json"}));
}

// A user whose profile folder has a Japanese name: the take-over from the
// former identifier at start-up and the saves after it all go through it.
TEST(Win32JapaneseProfile, TakeOverAndSafeWriteThroughTheProfilesFolders) {
  TempFolder profile(L"山田 太郎");
  const UserFolders folders{profile.path() / L"AppData" / L"Local", profile.path() / L"AppData" / L"Roaming"};
  const auto legacy_roaming = folders.roaming / std::string(kLegacyIdentifier);
  const auto legacy_local = folders.local / std::string(kLegacyIdentifier);
  std::filesystem::create_directories(legacy_roaming);
  std::filesystem::create_directories(legacy_local);
  write_file(legacy_roaming / "outline.json", "legacy outline \xE2\x9C\x93");
  write_file(legacy_local / "device-settings.json", "legacy settings");

  Result<ResolvedStorage> storage = resolve_storage(kAppIdentifier, folders);
  ASSERT_TRUE(storage) << storage.message();
  const auto roaming = folders.roaming / std::string(kAppIdentifier);
  EXPECT_EQ(storage->paths.outline_path, roaming / "outline.json");
  EXPECT_EQ(read_file(storage->paths.outline_path), "legacy outline \xE2\x9C\x93");
  EXPECT_EQ(read_file(storage->paths.device_settings_path), "legacy settings");

  ASSERT_TRUE(write_atomically(storage->paths.outline_path, "saved \xE3\x83\xA1\xE3\x83\xA2"));
  Result<std::optional<std::string>> read = read_optional_text(storage->paths.outline_path);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->value(), "saved \xE3\x83\xA1\xE3\x83\xA2");
  std::vector<std::wstring> left;
  for (const auto& entry : std::filesystem::directory_iterator(roaming)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::wstring>{L"outline.json"});
  EXPECT_EQ(read_file(legacy_roaming / "outline.json"), "legacy outline \xE2\x9C\x93");  // the take-over copies

  // A failure names the profile's path in UTF-8, as the page shows it.
  Result<void> refused = write_atomically(roaming / "outline.json", "x", names({".tmp<bad>"}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.message().find("\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E"), std::string::npos)
      << refused.message();
}

}  // namespace
}  // namespace kelo
