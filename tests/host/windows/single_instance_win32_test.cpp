// The single-instance hand-over between two real processes: this test
// program starts itself again as the second launch.

#include <windows.h>

#include <gtest/gtest.h>

#include "common/win32/win32_text.h"
#include "shell/win32/single_instance_win32.h"
#include "temp_folder.h"

namespace kelo::shell {
namespace {

constexpr char kSecondLaunch[] = "--second-launch";

// A name no other test run uses, so runs in parallel never meet.
std::string unique_identifier() {
  static int counter = 0;
  return "app.talvik.kelo.test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::wstring this_program() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

struct Launch {
  bool finished = false;
  DWORD exit_code = 0;
};

// Starts this program as a second launch in `folder` and runs this thread's
// message loop until it has ended, as the running instance's UI thread would.
Launch second_launch(const std::string& identifier, const std::filesystem::path& folder,
                     const std::vector<std::wstring>& extra) {
  std::wstring command = L"\"" + this_program() + L"\" " + kelo::win32::widen(kSecondLaunch) + L" " + kelo::win32::widen(identifier);
  for (const auto& arg : extra) command += L" \"" + arg + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  Launch launch;
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
    ADD_FAILURE() << "CreateProcessW: " << kelo::win32::last_error_text();
    return launch;
  }
  ::CloseHandle(process.hThread);
  const ULONGLONG deadline = ::GetTickCount64() + 60000;  // a bound, not a timing
  while (!launch.finished && ::GetTickCount64() < deadline) {
    const DWORD left = static_cast<DWORD>(deadline - ::GetTickCount64());
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      launch.finished = true;
      ::GetExitCodeProcess(process.hProcess, &launch.exit_code);
    } else if (woke == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    } else {
      break;
    }
  }
  ::CloseHandle(process.hProcess);
  return launch;
}

std::string utf8(const std::filesystem::path& path) { return kelo::win32::narrow(path.native()); }

class SingleInstanceWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto acquired = acquire_single_instance(identifier, Handover{"C:\\", {"first"}});
    ASSERT_TRUE(acquired) << acquired.message();
    first = std::move(*acquired);
    ASSERT_FALSE(first->handed_over());
    names = win32::instance_names(identifier);
  }

  HWND message_window() const { return ::FindWindowW(names.window_class.c_str(), names.window_title.c_str()); }

  std::string identifier = unique_identifier();
  win32::InstanceNames names;
  std::unique_ptr<SingleInstance> first;
};

TEST_F(SingleInstanceWin32, NamesAndTheHiddenMessageWindowFollowTheIdentifier) {
  EXPECT_EQ(names.mutex, kelo::win32::widen(identifier) + L"-sim");
  EXPECT_EQ(names.window_class, kelo::win32::widen(identifier) + L"-sic");
  EXPECT_EQ(names.window_title, kelo::win32::widen(identifier) + L"-siw");

  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str());
  EXPECT_NE(mutex, nullptr);
  if (mutex != nullptr) ::CloseHandle(mutex);

  HWND window = message_window();
  ASSERT_NE(window, nullptr);
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  const DWORD wanted = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
  EXPECT_EQ(ex_style & wanted, wanted);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION), WS_POPUP | WS_VISIBLE);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EXPECT_EQ(first->listen_handle(), -1);
}

TEST_F(SingleInstanceWin32, SecondLaunchHandsItsFolderAndArgumentsOverAndExitsZero) {
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  testing::TempFolder folder(L"作業 フォルダ");

  Launch launch = second_launch(identifier, folder.path(), {L"two words", L"日本語.json"});
  ASSERT_TRUE(launch.finished);
  EXPECT_EQ(launch.exit_code, 0u);

  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, utf8(folder.path()));
  EXPECT_EQ(received[0].args, (std::vector<std::string>{utf8(this_program()), kSecondLaunch, identifier,
                                                        "two words", "日本語.json"}));
  EXPECT_FALSE(first->accept_handover());
}

TEST_F(SingleInstanceWin32, HandOversBeforeAHandlerWaitForIt) {
  testing::TempFolder folder;
  Launch launch = second_launch(identifier, folder.path(), {});
  ASSERT_TRUE(launch.finished);
  EXPECT_EQ(launch.exit_code, 0u);

  std::optional<Handover> waiting = first->accept_handover();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->cwd, utf8(folder.path()));
  EXPECT_FALSE(first->accept_handover());

  launch = second_launch(identifier, folder.path(), {L"later"});
  ASSERT_TRUE(launch.finished);
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "later");
}

TEST_F(SingleInstanceWin32, OtherCopyDataIsAnsweredWithOneAndIgnored) {
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  std::string text = "C:\\elsewhere|x.exe";
  text.push_back('\0');
  for (ULONG_PTR id : {ULONG_PTR{0}, ULONG_PTR{1541}, ULONG_PTR{1543}, ULONG_PTR{0x10000 + 1542}}) {
    COPYDATASTRUCT data{id, static_cast<DWORD>(text.size()), text.data()};
    EXPECT_EQ(::SendMessageW(message_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1) << id;
  }
  EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceWin32, HandOverTextIsReadOnlyAsFarAsDeclared) {
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  struct Case {
    std::string bytes;
    DWORD declared;
    Handover expected;
  };
  const Case cases[] = {
      {std::string("D:\\w|a.exe|b\0ignored", 20), 20, {"D:\\w", {"a.exe", "b"}}},  // stops at the NUL
      {"D:\\w|a.exe|bXYZ", 12, {"D:\\w", {"a.exe", "b"}}},                          // no NUL: the declared size
      {"", 0, {"", {}}},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    COPYDATASTRUCT data{win32::kHandoverCopyData, c.declared, bytes.empty() ? nullptr : bytes.data()};
    EXPECT_EQ(::SendMessageW(message_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  }
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(received[i].cwd, cases[i].expected.cwd) << i;
    EXPECT_EQ(received[i].args, cases[i].expected.args) << i;
  }
}

TEST_F(SingleInstanceWin32, ReleasedGuardLetsTheNextLaunchRunFirst) {
  first.reset();
  EXPECT_EQ(message_window(), nullptr);
  auto next = acquire_single_instance(identifier, Handover{});
  ASSERT_TRUE(next) << next.message();
  EXPECT_FALSE((*next)->handed_over());
  EXPECT_NE(message_window(), nullptr);
}

TEST(SingleInstanceWin32Alone, MutexWithoutMessageWindowRunsAsNormalInstance) {
  const std::string identifier = unique_identifier();
  const auto names = win32::instance_names(identifier);
  HANDLE held = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());  // a running instance that has no window
  ASSERT_NE(held, nullptr);

  auto second = acquire_single_instance(identifier, Handover{"C:\\", {"second"}});
  ASSERT_TRUE(second) << second.message();
  EXPECT_FALSE((*second)->handed_over());
  EXPECT_EQ(::FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
  ::CloseHandle(held);
}

}  // namespace
}  // namespace kelo::shell

// Started by the tests as the second launch: exits 0 when it handed over.
int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == kelo::shell::kSecondLaunch) {
    auto guard = kelo::shell::acquire_single_instance(argv[2], kelo::shell::win32::this_launch());
    if (!guard) return 2;
    return (*guard)->handed_over() ? 0 : 3;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
