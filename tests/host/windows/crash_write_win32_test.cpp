// A writer killed with TerminateProcess in the middle of the safe write: the
// target must always be one whole version, and what a killed writer leaves
// behind must not stop the next one.
//
// This program starts itself again as the writer. The writer runs the real
// safe write on the real file system, looping over two contents of different
// sizes. A file system in front of the native one only reports how far the
// current write has got (shared memory) and, when asked, stops the writer
// there, so each step of the write is killed at least once; other rounds kill
// a free-running writer wherever it happens to be.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/win32/text_win32.h"
#include "storage/file_system.h"
#include "storage/safe_write.h"
#include "temp_folder.h"

namespace kelo {
namespace {

using testing::read_file;
using testing::TempFolder;

constexpr char kWriter[] = "--crash-writer";
constexpr UINT kKilled = 137;

// The steps of one safe write, each counted as reached once the native call
// behind it has returned.
enum class Step : LONG { none = -1, created, half_written, written, flushed, renamed };

const char* step_name(Step step) {
  switch (step) {
    case Step::created: return "temporary file created";
    case Step::half_written: return "half the content written";
    case Step::written: return "content written";
    case Step::flushed: return "content flushed";
    case Step::renamed: return "renamed over the target";
    case Step::none: break;
  }
  return "anywhere";
}

// Shared between the test and one writer, in a named mapping.
struct Shared {
  wchar_t target[1024];
  LONG first_version;       // the writer writes versions first, first+1, … (mod 2)
  LONG stop_step;           // Step at which the writer stops, or none
  LONG stop_in_write;       // in which write (counted from 0)
  volatile LONG completed;  // writes that returned success
  volatile LONG stopped;    // 1 once the writer stands still at stop_step
};

// Two contents of different sizes, so a torn or truncated file never equals either.
const std::string& version(LONG index) {
  static const std::string versions[2] = {std::string(3 * 1024 * 1024, 'a') + "end of a",
                                          std::string(1024 * 1024, 'b') + "end of b"};
  return versions[index % 2];
}

// ---- the writer ----------------------------------------------------------

class ReportingFileSystem final : public os::FileSystem {
 public:
  ReportingFileSystem(os::FileSystem& native, Shared& shared) : native_(native), shared_(shared) {}

  os::OsError create_new_file(const std::filesystem::path& path, os::File& out) override {
    os::OsError error = native_.create_new_file(path, out);
    if (!error) reached(Step::created);
    return error;
  }
  os::OsError write_all(os::File& file, std::string_view bytes) override {
    const std::size_t half = bytes.size() / 2;
    if (os::OsError error = native_.write_all(file, bytes.substr(0, half))) return error;
    reached(Step::half_written);
    if (os::OsError error = native_.write_all(file, bytes.substr(half))) return error;
    reached(Step::written);
    return {};
  }
  os::OsError flush(os::File& file) override {
    os::OsError error = native_.flush(file);
    if (!error) reached(Step::flushed);
    return error;
  }
  os::OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                               os::File& file) override {
    os::OsError error = native_.rename_replacing(from, to, file);
    if (!error) reached(Step::renamed);
    return error;
  }

  os::OsError open_for_reading(const std::filesystem::path& path, os::File& out, os::FileType& type) override {
    return native_.open_for_reading(path, out, type);
  }
  os::OsError read_all(os::File& file, std::string& out) override { return native_.read_all(file, out); }
  os::OsError probe_no_follow(const std::filesystem::path& path, os::FileType& type) override {
    return native_.probe_no_follow(path, type);
  }
  os::OsError file_status(const std::filesystem::path& path, os::FileStatus& out) override {
    return native_.file_status(path, out);
  }
  os::OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out,
                               os::FileType& type) override {
    return native_.link_destination(link, out, type);
  }
  os::OsError create_folders(const std::filesystem::path& folder) override { return native_.create_folders(folder); }
  os::OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                os::File& file) override {
    return native_.rename_no_replace(from, to, file);
  }
  os::OsError remove_file(const std::filesystem::path& path) override { return native_.remove_file(path); }
  os::OsError sync_folder(const std::filesystem::path& folder) override { return native_.sync_folder(folder); }

 private:
  // Stands still where the test wants the kill: it never returns from there.
  void reached(Step step) {
    if (shared_.stop_step == static_cast<LONG>(step) && shared_.completed == shared_.stop_in_write) {
      ::InterlockedExchange(&shared_.stopped, 1);
      for (;;) ::Sleep(INFINITE);
    }
  }

  os::FileSystem& native_;
  Shared& shared_;
};

int run_writer(const char* mapping_name) {
  HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mapping_name);
  if (mapping == nullptr) return 2;
  auto* shared = static_cast<Shared*>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared)));
  if (shared == nullptr) return 2;
  ReportingFileSystem reporting(os::native_file_system(), *shared);
  os::use_file_system(reporting);
  const std::filesystem::path target(shared->target);
  for (LONG i = shared->first_version;; ++i) {
    if (!write_atomically(target, version(i))) return 1;
    ::InterlockedIncrement(&shared->completed);
  }
}

// ---- the test ------------------------------------------------------------

std::wstring this_program() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

class Writer {
 public:
  Writer(const std::filesystem::path& target, LONG first_version, Step stop_step, LONG stop_in_write) {
    static int counter = 0;
    name_ = "Local\\kelo-crash-writer-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
    mapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), name_.c_str());
    if (mapping_ == nullptr) {
      ADD_FAILURE() << "CreateFileMappingA: " << win32::last_error_text();
      return;
    }
    shared_ = static_cast<Shared*>(::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared)));
    std::wcsncpy(shared_->target, target.c_str(), std::size(shared_->target) - 1);
    shared_->first_version = first_version;
    shared_->stop_step = static_cast<LONG>(stop_step);
    shared_->stop_in_write = stop_in_write;

    std::wstring command = L"\"" + this_program() + L"\" " + win32::widen(kWriter) + L" " + win32::widen(name_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "CreateProcessW: " << win32::last_error_text();
      return;
    }
    ::CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  ~Writer() {
    if (process_ != nullptr) {
      ::TerminateProcess(process_, kKilled);
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
    }
    if (shared_ != nullptr) ::UnmapViewOfFile(shared_);
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool started() const { return process_ != nullptr; }

  // Waits until `condition` holds or the writer has ended on its own (which
  // is a failure: it only ends when a write fails). The bound only stops a
  // hung run.
  template <typename Condition>
  ::testing::AssertionResult wait_until(Condition condition) {
    const ULONGLONG deadline = ::GetTickCount64() + 120000;
    while (!condition(*shared_)) {
      if (::WaitForSingleObject(process_, 1) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return ::testing::AssertionFailure()
               << "the writer ended by itself with exit code " << code << " after " << shared_->completed << " writes";
      }
      if (::GetTickCount64() > deadline) return ::testing::AssertionFailure() << "the writer never got there";
    }
    return ::testing::AssertionSuccess();
  }

  // Kills the writer and waits until it is gone, so every handle it held is closed.
  ::testing::AssertionResult kill() {
    const BOOL terminated = ::TerminateProcess(process_, kKilled);
    ::WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    ::CloseHandle(process_);
    process_ = nullptr;
    if (!terminated || code != kKilled) {
      return ::testing::AssertionFailure() << "the writer had already ended with exit code " << code;
    }
    return ::testing::AssertionSuccess();
  }

  LONG completed() const { return shared_->completed; }

 private:
  std::string name_;
  HANDLE mapping_ = nullptr;
  Shared* shared_ = nullptr;
  HANDLE process_ = nullptr;
};

// Which version the target holds, or a description of what it holds instead.
::testing::AssertionResult holds_a_version(const std::filesystem::path& target, LONG& which) {
  if (!std::filesystem::exists(target)) return ::testing::AssertionFailure() << "the target is missing";
  const std::string content = read_file(target);
  for (LONG v : {0, 1}) {
    if (content == version(v)) {
      which = v;
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "the target holds " << content.size() << " bytes ending in \""
                                       << content.substr(content.size() - std::min<std::size_t>(content.size(), 8))
                                       << "\": neither version";
}

// Only the target and temporary files (".tmp" + 6 letters or digits) are there.
::testing::AssertionResult only_target_and_temporary_files(const TempFolder& folder, int& temporary) {
  temporary = 0;
  for (const std::wstring& name : folder.entries()) {
    if (name == L"outline.json") continue;
    if (name.size() == 10 && name.starts_with(L".tmp")) {
      ++temporary;
      continue;
    }
    return ::testing::AssertionFailure() << "unexpected file " << win32::narrow(name);
  }
  return ::testing::AssertionSuccess();
}

TEST(Win32CrashDuringWrite, AKilledWriterLeavesOneWholeVersionAndTheNextWriteWorks) {
  TempFolder folder;
  const auto target = folder.path() / "outline.json";
  ASSERT_TRUE(write_atomically(target, version(0)));
  LONG current = 0;

  // Killed standing still at each step, in the second write of its run (the
  // first one has already passed over what earlier kills left behind). Up to
  // the rename the target must still hold what it held before that write;
  // from the rename on, that write's content.
  for (Step step : {Step::created, Step::half_written, Step::written, Step::flushed, Step::renamed}) {
    SCOPED_TRACE(step_name(step));
    Writer writer(target, 1 - current, step, 1);
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(writer.wait_until([](const Shared& s) { return s.stopped == 1; }));
    ASSERT_TRUE(writer.kill());
    const LONG before = 1 - current;  // what the writer's first write left there
    LONG now = -1;
    ASSERT_TRUE(holds_a_version(target, now));
    EXPECT_EQ(now, step == Step::renamed ? 1 - before : before);
    current = now;
    int temporary = 0;
    ASSERT_TRUE(only_target_and_temporary_files(folder, temporary));
  }

  // Killed wherever a free-running writer is, a few writes in and a little
  // later each round.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("free-running round " + std::to_string(round));
    Writer writer(target, 1 - current, Step::none, 0);
    ASSERT_TRUE(writer.started());
    const LONG wanted = 1 + round % 3;
    ASSERT_TRUE(writer.wait_until([wanted](const Shared& s) { return s.completed >= wanted; }));
    ::Sleep(static_cast<DWORD>(round % 5));  // the kill lands at a different point of a later write
    ASSERT_TRUE(writer.kill());
    ASSERT_TRUE(holds_a_version(target, current));
    int temporary = 0;
    ASSERT_TRUE(only_target_and_temporary_files(folder, temporary));
  }

  // What the kills left behind does not stand in the way of a save.
  int temporary = 0;
  ASSERT_TRUE(only_target_and_temporary_files(folder, temporary));
  EXPECT_GE(temporary, 4) << "the kills before the rename should each have left a temporary file";
  ASSERT_TRUE(write_atomically(target, version(1 - current)));
  LONG last = -1;
  ASSERT_TRUE(holds_a_version(target, last));
  EXPECT_EQ(last, 1 - current);
}

}  // namespace
}  // namespace kelo

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == kelo::kWriter) return kelo::run_writer(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
