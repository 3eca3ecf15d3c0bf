// The single-instance hand-over between two real processes: this test
// program starts itself again as the second launch.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "common/win32/text_win32.h"
#include "shell/win32/single_instance_win32.h"
#include "temp_folder.h"

namespace kelo::shell {
namespace {

// Tests how a second launch hands its folder and arguments to the instance already running, and
// how it ends when that fails. The program plays two roles: main acts as a second launch when its
// first argument is one of the two mode strings, and otherwise runs the tests, which start it
// again through second_launch. The guard lives in the test process, so the test thread owns the
// message window and must pump messages before a hand-over is answered and delivered. A launch
// reports back through its exit code and a file that collects its output and errors.
constexpr char kSecondLaunch[] = "--second-launch";
// A second launch for which every running instance's window belongs to
// another user: the stand-in for a window of another account, which Wine's
// single user cannot show.
constexpr char kSecondLaunchOfAnotherUser[] = "--second-launch-of-another-user";
// Exit code of a second launch that went on to run as an instance itself.
constexpr int kWentOn = 3;

// A name no other test run uses, so runs in parallel never meet.
std::string unique_identifier() {
  static int counter = 0;
  // The process id separates parallel runs and the counter separates calls within one run: process
  // 4120 gets a name ending in "4120-1", then one ending in "4120-2".
  return "app.talvik.kelo.test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::wstring this_program() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A launch that could not start or ran out of time keeps exit_code 0, the same value as a
// successful hand-over, so callers must check finished first.
struct Launch {
  bool finished = false;
  DWORD exit_code = 0;
  std::string errors;  // what it wrote to its standard error
};

// Empties this thread's queue without blocking. PeekMessageW also runs the window procedure for
// messages sent from other threads, which it never returns to the loop; that is how another
// process's WM_COPYDATA gets its answer.
void pump_messages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

enum class Receiver { Pumps, Hangs };

// Starts this program as a second launch in `folder`. With Receiver::Pumps
// this thread runs its message loop until the launch has ended, as the
// running instance's UI thread would; with Receiver::Hangs it only waits.
Launch second_launch(const std::string& identifier, const std::filesystem::path& folder,
                     const std::vector<std::wstring>& extra, Receiver receiver = Receiver::Pumps,
                     std::string_view mode = kSecondLaunch) {
  // The child sees the program path as argv[0], the mode as argv[1] and the identifier as argv[2],
  // the order main reads them in. Mode and identifier go unquoted because neither contains a
  // space.
  std::wstring command =
      L"\"" + this_program() + L"\" " + kelo::win32::widen(mode) + L" " + kelo::win32::widen(identifier);
  // Quotes keep an argument such as "two words" in one piece. Nothing is escaped, so an extra
  // argument must not contain a quote or end in a backslash.
  for (const auto& arg : extra) command += L" \"" + arg + L"\"";
  Launch launch;
  const std::filesystem::path errors_path = folder / L"second-launch-errors.txt";
  // The child can write to the file only if the handle is inheritable and CreateProcessW is also
  // told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // CREATE_ALWAYS empties the file, so a second launch in the same folder does not report the
  // errors of the one before.
  HANDLE errors = ::CreateFileW(errors_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (errors == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "CreateFileW: " << kelo::win32::last_error_text();
    return launch;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = errors;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  // The command is passed as a writable buffer because CreateProcessW may modify it. The folder
  // becomes the child's current directory, which is the folder the hand-over is expected to carry.
  const BOOL started =
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process);
  ::CloseHandle(errors);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << kelo::win32::last_error_text();
    return launch;
  }
  ::CloseHandle(process.hThread);
  const ULONGLONG deadline = ::GetTickCount64() + 60000;  // a bound, not a timing
  while (!launch.finished && ::GetTickCount64() < deadline) {
    // Each message ends a wait, so the next one gets only what is left of the sixty seconds
    // instead of starting afresh.
    const DWORD left = static_cast<DWORD>(deadline - ::GetTickCount64());
    // With one handle, WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 means input
    // arrived, sent messages included. The plain wait serves no messages, so the launch's send
    // stays unanswered.
    const DWORD woke = receiver == Receiver::Pumps
                           ? ::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, left, QS_ALLINPUT)
                           : ::WaitForSingleObject(process.hProcess, left);
    if (woke == WAIT_OBJECT_0) {
      launch.finished = true;
      ::GetExitCodeProcess(process.hProcess, &launch.exit_code);
    } else if (woke == WAIT_OBJECT_0 + 1) {
      pump_messages();
    } else {
      // A timeout or failed wait leaves finished false, which the tests assert on.
      break;
    }
  }
  ::CloseHandle(process.hProcess);
  // What the running instance posted itself while taking the hand-over.
  if (receiver == Receiver::Pumps) pump_messages();
  std::ifstream text(errors_path, std::ios::binary);
  launch.errors.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
  return launch;
}

std::string utf8(const std::filesystem::path& path) { return kelo::win32::narrow(path.native()); }

// Holds a running guard under a fresh identifier for each test, so no test sees another's mutex or
// window.
class SingleInstanceWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // This hand-over would be sent only if another instance were running. Under a new identifier
    // none is, so the guard must come back as the first instance.
    auto acquired = acquire_single_instance(identifier, Handover{"C:\\", {"first"}});
    ASSERT_TRUE(acquired) << acquired.message();
    first = std::move(*acquired);
    ASSERT_FALSE(first->handed_over());
    names = win32::instance_names(identifier);
  }

  // Searches anew on each call, so it returns null once the guard has been released.
  HWND message_window() const { return ::FindWindowW(names.window_class.c_str(), names.window_title.c_str()); }

  std::string identifier = unique_identifier();
  win32::InstanceNames names;
  std::unique_ptr<SingleInstance> first;
};

TEST_F(SingleInstanceWin32, NamesAndTheHiddenMessageWindowFollowTheIdentifier) {
  EXPECT_EQ(names.mutex, L"Local\\" + kelo::win32::widen(identifier) + L"-sim");
  EXPECT_EQ(names.window_class, kelo::win32::widen(identifier) + L"-sic");
  EXPECT_EQ(names.window_title, kelo::win32::widen(identifier) + L"-siw");

  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str());
  EXPECT_NE(mutex, nullptr);
  // A handle left open here would keep the mutex alive after the guard lets go of it.
  if (mutex != nullptr) ::CloseHandle(mutex);

  HWND window = message_window();
  ASSERT_NE(window, nullptr);
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  const DWORD wanted = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
  EXPECT_EQ(ex_style & wanted, wanted);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  // WS_CAPTION is in the mask but not in the expected value, so the check also fails if the window
  // has a border or title bar.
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
  // The whole command line is handed over, program path and mode included, not just the extra
  // arguments.
  EXPECT_EQ(received[0].args,
            (std::vector<std::string>{utf8(this_program()), kSecondLaunch, identifier, "two words", "日本語.json"}));
  EXPECT_FALSE(first->accept_handover());
}

// Covers both ways to collect a hand-over that arrived early: the first is fetched with
// accept_handover, the second is delivered when a handler is set.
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
  // No messages are pumped in between, so set_handover_handler itself must deliver what was
  // waiting.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "later");
}

TEST_F(SingleInstanceWin32, OtherCopyDataIsAnsweredWithOneAndIgnored) {
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  std::string text = "C:\\elsewhere|x.exe";
  text.push_back('\0');
  // 1541 and 1543 lie on either side of 1542, and 0x10000 + 1542 = 67078 matches it in the low 16
  // bits, so a comparison cut to 16 bits would wrongly accept it.
  for (ULONG_PTR id : {ULONG_PTR{0}, ULONG_PTR{1541}, ULONG_PTR{1543}, ULONG_PTR{0x10000 + 1542}}) {
    COPYDATASTRUCT data{id, static_cast<DWORD>(text.size()), text.data()};
    EXPECT_EQ(::SendMessageW(message_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1) << id;
  }
  // A hand-over runs later from the queue, so an empty list proves nothing until the queue has
  // been emptied.
  pump_messages();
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
  // Fields are split at '|', the folder first. In the first case "b" is byte 12 and the NUL byte
  // 13, so the seven bytes of "ignored" are dropped though declared. In the second, 12 bytes end
  // right after "b", leaving XYZ out. An empty message still counts as a hand-over with an empty
  // folder and no arguments.
  const Case cases[] = {
      {std::string("D:\\w|a.exe|b\0ignored", 20), 20, {"D:\\w", {"a.exe", "b"}}},  // stops at the NUL
      {"D:\\w|a.exe|bXYZ", 12, {"D:\\w", {"a.exe", "b"}}},                         // no NUL: the declared size
      {"", 0, {"", {}}},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    COPYDATASTRUCT data{win32::kHandoverCopyData, c.declared, bytes.empty() ? nullptr : bytes.data()};
    EXPECT_EQ(::SendMessageW(message_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  }
  pump_messages();
  ASSERT_EQ(received.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(received[i].cwd, cases[i].expected.cwd) << i;
    EXPECT_EQ(received[i].args, cases[i].expected.args) << i;
  }
}

TEST_F(SingleInstanceWin32, HandOverRunsFromTheWindowsOwnQueueAfterCopyDataReturned) {
  // The handler shows and focuses the main window: it must not run inside
  // whatever the UI thread was waiting on when the message was sent to it.
  std::vector<bool> inside_send;
  // InSendMessage is true only while handling a message sent from another thread. It cannot expose
  // a callback run inside this thread's own send below, so that part checks that the list is still
  // empty when SendMessageW returns; the real launch relies on the flag.
  first->set_handover_handler([&](Handover) { inside_send.push_back(::InSendMessage() != FALSE); });

  std::string text = "C:\\w|a.exe";
  COPYDATASTRUCT data{win32::kHandoverCopyData, static_cast<DWORD>(text.size()), text.data()};
  EXPECT_EQ(::SendMessageW(message_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  EXPECT_TRUE(inside_send.empty()) << "the callback ran inside WM_COPYDATA";
  pump_messages();
  EXPECT_EQ(inside_send.size(), 1u);

  // A real second launch, whose send the UI thread answers while it waits.
  testing::TempFolder folder;
  Launch launch = second_launch(identifier, folder.path(), {});
  ASSERT_TRUE(launch.finished);
  EXPECT_EQ(launch.exit_code, 0u);
  ASSERT_EQ(inside_send.size(), 2u);
  EXPECT_FALSE(inside_send[1]) << "the callback ran inside the second launch's send";
}

// Zero stands for "not taken", where the real message window answers 1.
LRESULT CALLBACK refusing_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return 0;
  return ::DefWindowProcW(window, message, wparam, lparam);
}

TEST(SingleInstanceWin32NotTaken, SecondLaunchExitsNonZeroWithAMessage) {
  struct Case {
    const char* receiver;
    bool answers_no;  // else the real guard, whose thread never reads its messages
    Receiver wait;
  };
  for (const Case& c : {Case{"hangs", false, Receiver::Hangs}, Case{"answers no", true, Receiver::Pumps}}) {
    SCOPED_TRACE(c.receiver);
    const std::string identifier = unique_identifier();
    const auto names = win32::instance_names(identifier);
    std::unique_ptr<SingleInstance> first;
    HANDLE held = nullptr;
    HWND refusing = nullptr;
    if (c.answers_no) {
      // The existing mutex makes the launch believe an instance is running, and the window below
      // carries the class and title it searches for, so its hand-over reaches
      // refusing_window_proc.
      held = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &refusing_window_proc;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.lpszClassName = names.window_class.c_str();
      ASSERT_NE(::RegisterClassExW(&window_class), 0);
      refusing = ::CreateWindowExW(0, names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, window_class.hInstance, nullptr);
      ASSERT_NE(refusing, nullptr);
    } else {
      // This thread owns the guard's window and then only waits, so the launch must give up by
      // itself for the test to finish.
      auto acquired = acquire_single_instance(identifier, Handover{});
      ASSERT_TRUE(acquired) << acquired.message();
      first = std::move(*acquired);
    }

    testing::TempFolder folder;
    Launch launch = second_launch(identifier, folder.path(), {}, c.wait);
    ASSERT_TRUE(launch.finished);
    EXPECT_EQ(launch.exit_code, static_cast<DWORD>(kHandoverRefusedExit));
    EXPECT_NE(launch.errors.find("KELO is already running, but "), std::string::npos) << launch.errors;

    // The window goes first because a class cannot be unregistered while a window of it exists.
    if (refusing != nullptr) {
      ::DestroyWindow(refusing);
      ::UnregisterClassW(names.window_class.c_str(), ::GetModuleHandleW(nullptr));
    }
    if (held != nullptr) ::CloseHandle(held);
  }
}

TEST_F(SingleInstanceWin32, OnlyAWindowOfThisUsersProcessPassesTheOwnerCheck) {
  // Our own window here; another process's window of ours is checked by
  // every real second launch above, which hands over.
  EXPECT_TRUE(win32::owned_by_this_user(message_window())) << win32::owned_by_this_user(message_window()).message();

  // Creating and destroying a window yields a handle that was once real, like that of an instance
  // that quits between being found and being checked.
  HWND gone = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  ::DestroyWindow(gone);
  Result<void> checked = win32::owned_by_this_user(gone);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.message(), "its window is gone");
}

TEST_F(SingleInstanceWin32, WindowOfAnotherUserGetsNothingAndTheLaunchEndsNonZero) {
  std::vector<Handover> received;
  first->set_handover_handler([&](Handover h) { received.push_back(std::move(h)); });
  testing::TempFolder folder;
  Launch launch =
      second_launch(identifier, folder.path(), {L"secret.json"}, Receiver::Pumps, kSecondLaunchOfAnotherUser);
  ASSERT_TRUE(launch.finished);
  EXPECT_EQ(launch.exit_code, static_cast<DWORD>(kHandoverRefusedExit));
  EXPECT_NE(launch.errors.find("KELO is already running, but it runs as another user"), std::string::npos)
      << launch.errors;
  // Handles anything still queued, so a hand-over sent despite the failed check would show up in
  // received.
  pump_messages();
  EXPECT_TRUE(received.empty());
}

// A second launch that cannot set the guard up at all runs on without it;
// one whose hand-over a running instance did not take ends at once.
TEST(SingleInstanceWin32Start, UnavailableGuardGoesOnWhileARefusedHandOverEnds) {
  const std::string identifier = unique_identifier();
  const auto names = win32::instance_names(identifier);
  // Another kind of object under the mutex's name: CreateMutexW cannot open it.
  HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, names.mutex.c_str());
  // The event must stay open until the launch has ended, since its name disappears with its last
  // handle. Closing it then frees the name for the guard acquired further down.
  ASSERT_NE(squatter, nullptr);
  testing::TempFolder folder;
  Launch unavailable = second_launch(identifier, folder.path(), {});
  ::CloseHandle(squatter);
  ASSERT_TRUE(unavailable.finished);
  // launch_exit_code gave no value here, so main fell back to kWentOn.
  EXPECT_EQ(unavailable.exit_code, static_cast<DWORD>(kWentOn));
  EXPECT_NE(unavailable.errors.find("single instance unavailable: CreateMutexW: "), std::string::npos)
      << unavailable.errors;
  EXPECT_EQ(unavailable.errors.find("already running"), std::string::npos) << unavailable.errors;

  auto acquired = acquire_single_instance(identifier, Handover{});
  ASSERT_TRUE(acquired) << acquired.message();
  Launch refused = second_launch(identifier, folder.path(), {}, Receiver::Pumps, kSecondLaunchOfAnotherUser);
  ASSERT_TRUE(refused.finished);
  EXPECT_EQ(refused.exit_code, static_cast<DWORD>(kHandoverRefusedExit));
  EXPECT_EQ(refused.errors.find("unavailable"), std::string::npos) << refused.errors;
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

  // The mutex says an instance is running, but there is no window to send to. The guard then
  // reports that nothing was handed over, and creates no window of its own.
  auto second = acquire_single_instance(identifier, Handover{"C:\\", {"second"}});
  ASSERT_TRUE(second) << second.message();
  EXPECT_FALSE((*second)->handed_over());
  EXPECT_EQ(::FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
  ::CloseHandle(held);
}

}  // namespace
}  // namespace kelo::shell

namespace {
// Takes the place of the owner check in win32::acquire and fails for every window, so the launch
// has to stop before it sends anything.
kelo::Result<void> as_another_user(HWND) { return kelo::fail("it runs as another user"); }
}  // namespace

// Started by the tests as the second launch: ends as the program does, with
// kWentOn when it would go on to run as an instance itself.
int main(int argc, char** argv) {
  using namespace kelo::shell;
  // Must come before the test setup, or the child would run the whole suite and start further
  // children. The count ensures that argv[2] exists.
  if (argc >= 3 &&
      (std::string_view(argv[1]) == kSecondLaunch || std::string_view(argv[1]) == kSecondLaunchOfAnotherUser)) {
    auto guard = std::string_view(argv[1]) == kSecondLaunch
                     ? acquire_single_instance(argv[2], win32::this_launch())
                     : win32::acquire(win32::instance_names(argv[2]), win32::this_launch(), &as_another_user);
    // Messages written to std::cerr end up in the file second_launch reads back. An empty result
    // means the launch would go on running, and becomes kWentOn.
    return launch_exit_code(guard, std::cerr).value_or(kWentOn);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
