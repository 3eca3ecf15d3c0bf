// The dock's shared logic on a real Win32 window, through the Win32 platform
// and the window subclass, against Wine's own AppBar list. Wine negotiates
// AppBar rectangles but never changes the work area, and its DWM calls are
// stubs, so those two effects are not checked here. The windows stay hidden:
// showing one costs Wine a wait for a window manager that Xvfb does not have,
// and nothing the dock does depends on it.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "commands/device_settings.h"
#include "common/win32/text_win32.h"
#include "dock/dock_commands.h"
#include "dock/dock_events.h"
#include "dock/dock_settings.h"
#include "dock/dock_state.h"
#include "dock/win32/dock_subclass_win32.h"
#include "storage/safe_write.h"
#include "temp_folder.h"

namespace kelo::dock {

// Readable rectangles in failures.
inline void PrintTo(const Geometry& g, std::ostream* out) {
  *out << "{" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << "}";
}

namespace {

using kelo::testing::TempFolder;
using kelo::testing::write_file;

// What the window's own procedure (the window shell's) saw and answers.
struct ShellWindow {
  LRESULT hit_answer = -1;  // -1: the system's answer
  std::vector<WPARAM> system_commands;
  bool carry_out_system_commands = true;
  HWND watched = nullptr;                   // the window whose activations and moves are noted
  std::vector<UINT> activations_and_moves;  // WM_ACTIVATE, WM_WINDOWPOSCHANGED
};
ShellWindow shell_window;

LRESULT CALLBACK shell_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == shell_window.watched && (message == WM_ACTIVATE || message == WM_WINDOWPOSCHANGED)) {
    shell_window.activations_and_moves.push_back(message);
  }
  if (message == WM_NCHITTEST && shell_window.hit_answer >= 0) return shell_window.hit_answer;
  if (message == WM_SYSCOMMAND) {
    shell_window.system_commands.push_back(wparam);
    if (!shell_window.carry_out_system_commands) return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// An AppBar message the dock sent, as the shell got it.
struct AppBarMessage {
  DWORD message;
  HWND window;
  LPARAM lparam;
  bool operator==(const AppBarMessage&) const = default;
};

void PrintTo(const AppBarMessage& m, std::ostream* out) {
  *out << "{message " << m.message << ", window " << m.window << ", lParam " << m.lparam << "}";
}

std::vector<AppBarMessage> appbar_messages;

// Notes each of the dock's AppBar messages, then hands it on to Wine's shell.
UINT_PTR WINAPI note_appbar_message(DWORD message, APPBARDATA* data) {
  appbar_messages.push_back({message, data->hWnd, data->lParam});
  return ::SHAppBarMessage(message, data);
}

constexpr wchar_t kClass[] = L"kelo-dock-test-window";

HWND create_window(int x, int y, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW) {
  return ::CreateWindowExW(0, kClass, L"KELO", style, x, y, width, height, nullptr, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

Geometry rect_of(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return Geometry{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Another program's AppBar, kept by this test on the left edge.
class OtherAppBar {
 public:
  explicit OtherAppBar(int width) : window_(create_window(0, 0, 10, 10, WS_POPUP)) {
    APPBARDATA data = base();
    EXPECT_NE(::SHAppBarMessage(ABM_NEW, &data), 0u);
    set_width(width);
  }
  ~OtherAppBar() {
    APPBARDATA data = base();
    ::SHAppBarMessage(ABM_REMOVE, &data);
    ::DestroyWindow(window_);
  }
  OtherAppBar(const OtherAppBar&) = delete;
  OtherAppBar& operator=(const OtherAppBar&) = delete;

  void set_width(int width) {
    APPBARDATA data = base();
    data.rc = RECT{0, 0, width, 800};
    ::SHAppBarMessage(ABM_QUERYPOS, &data);
    data.rc.right = data.rc.left + width;
    ::SHAppBarMessage(ABM_SETPOS, &data);
  }

 private:
  APPBARDATA base() const {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uCallbackMessage = WM_APP + 1;
    data.uEdge = ABE_LEFT;
    return data;
  }
  HWND window_;
};

// Where the shell would put an AppBar registered now on the left edge. Wine
// clips a query only by the AppBars registered before the asking one.
LONG free_left() {
  HWND probe = create_window(0, 0, 10, 10, WS_POPUP);
  APPBARDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = probe;
  data.uCallbackMessage = WM_APP + 2;
  data.uEdge = ABE_LEFT;
  ::SHAppBarMessage(ABM_NEW, &data);
  data.rc = RECT{0, 0, 1280, 800};
  ::SHAppBarMessage(ABM_QUERYPOS, &data);
  const LONG left = data.rc.left;
  ::SHAppBarMessage(ABM_REMOVE, &data);
  ::DestroyWindow(probe);
  return left;
}

// Runs this thread's message loop until `done` holds, at most a few seconds.
template <class Condition>
bool pump_until(Condition done) {
  const ULONGLONG deadline = ::GetTickCount64() + 10000;
  while (!done()) {
    if (::GetTickCount64() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  return true;
}

class DockWin32 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = shell_window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    ASSERT_NE(::RegisterClassExW(&window_class), 0);
  }

  void SetUp() override {
    shell_window = {};
    appbar_messages.clear();
    window = create_window(200, 150, 400, 600);
    ASSERT_NE(window, nullptr);
    floating = rect_of(window);
    Result<void> installed = install_dock(
        window, folder.path() / "dock-settings.json",
        [this]() -> Result<bool> {
          Result<std::optional<std::string>> text = read_optional_text(folder.path() / "device-settings.json");
          if (!text) return text.error();
          if (!*text) return false;
          Result<DeviceSettings> settings = parse_device_settings(**text);
          if (!settings) return settings.error();
          return settings->alwaysOnTop;
        },
        [this](const DockStatus& status) { events.push_back(status); }, &note_appbar_message);
    ASSERT_TRUE(installed) << installed.message();
    messages = static_cast<Win32DockPlatform&>(*state().platform).messages();
  }

  void TearDown() override {
    if (::IsWindow(window)) ::DestroyWindow(window);
    clear_dock_state();
  }

  DockWindowState& state() { return **get_dock_state(); }

  void dock() {
    Result<DockStatus> status = set_dock(state(), true);
    ASSERT_TRUE(status) << status.message();
    ASSERT_TRUE(status->enabled) << status->error.value_or("");
  }

  LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return ::SendMessageW(window, message, wparam, lparam);
  }

  // Takes every queued reflow message off the queue; answers how many there were.
  int take_reflows() {
    int count = 0;
    MSG message;
    while (::PeekMessageW(&message, window, messages.reflow, messages.reflow, PM_REMOVE)) ++count;
    return count;
  }

  TempFolder folder;
  HWND window = nullptr;
  Geometry floating;
  DockMessages messages;
  std::vector<DockStatus> events;
};

TEST_F(DockWin32, DocksBesideAnotherAppBarAndUndocksBackToTheFloatingWindow) {
  OtherAppBar other(100);
  write_file(folder.path() / "device-settings.json", "{\n  \"alwaysOnTop\": true\n}");
  dock();

  // The shell's list decides the left edge; the width is the floating one.
  const Geometry docked{100, 0, floating.width, 800};
  EXPECT_EQ(state().docked_rect, docked);
  EXPECT_EQ(rect_of(window), docked);
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0);
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(free_left(), 100 + floating.width);  // our strip is in the shell's list

  Result<DockSettings> saved = read_dock_settings(folder.path() / "dock-settings.json");
  ASSERT_TRUE(saved) << saved.message();
  EXPECT_TRUE(saved->enabled);
  EXPECT_EQ(saved->floating, floating);

  Result<DockStatus> undocked = set_dock(state(), false);
  ASSERT_TRUE(undocked) << undocked.message();
  EXPECT_FALSE(undocked->enabled);
  EXPECT_EQ(rect_of(window), floating);
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), WS_CAPTION | WS_THICKFRAME);
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);  // as device-settings.json says
  EXPECT_EQ(free_left(), 100);
}

TEST_F(DockWin32, UndockingPutsTheWindowBackAsItFloatedWhileItCanBeGrabbed) {
  struct Case {
    Geometry floating;
    Geometry expected;
  };
  const Case cases[] = {
      // Half off the right and bottom edges of the 1280 x 800 screen: the
      // top edge can still be grabbed, so it comes back as it was.
      {{1100, 500, 400, 600}, {1100, 500, 400, 600}},
      // Too little of it left on the screen to grab: fitted onto the nearest work area.
      {{1250, 500, 400, 600}, {1280 - 400, 800 - 600, 400, 600}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(::SetWindowPos(window, nullptr, c.floating.x, c.floating.y, c.floating.width, c.floating.height,
                               SWP_NOZORDER | SWP_NOACTIVATE));
    dock();
    ASSERT_TRUE(set_dock(state(), false));
    EXPECT_EQ(rect_of(window), c.expected) << c.floating.x;
    Result<DockSettings> saved = read_dock_settings(folder.path() / "dock-settings.json");
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_EQ(saved->floating, c.floating);  // the stored rectangle is kept as it was
  }
}

TEST_F(DockWin32, WidthIsClampedAgainstWhatTheShellOffers) {
  OtherAppBar other(80);
  ASSERT_TRUE(set_dock(state(), true));
  const std::int32_t available = 1280 - 80;
  for (const auto& [requested, expected] : {std::pair{100, 240}, std::pair{2000, available / 2}, std::pair{500, 500}}) {
    ASSERT_TRUE(resize_dock(state(), requested, false)) << requested;
    // A geometry pass moves the window to the new strip, not back to the old one.
    EXPECT_EQ(rect_of(window), (Geometry{80, 0, expected, 800})) << requested;
  }
}

TEST_F(DockWin32, HitTestingNeverFindsCaptionOrBordersWhileDocked) {
  struct Case {
    LRESULT shell_answer;
    LRESULT docked;
  };
  const Case cases[] = {
      {HTCAPTION, HTCLIENT}, {HTLEFT, HTCLIENT},     {HTRIGHT, HTCLIENT},       {HTTOP, HTCLIENT},
      {HTTOPLEFT, HTCLIENT}, {HTBOTTOM, HTCLIENT},   {HTBOTTOMRIGHT, HTCLIENT}, {HTCLIENT, HTCLIENT},
      {HTCLOSE, HTCLOSE},    {HTSYSMENU, HTSYSMENU}, {HTNOWHERE, HTNOWHERE},    {HTVSCROLL, HTVSCROLL},
  };
  for (const Case& c : cases) {
    shell_window.hit_answer = c.shell_answer;
    EXPECT_EQ(send(WM_NCHITTEST), c.shell_answer) << "floating, " << c.shell_answer;
  }
  dock();
  for (const Case& c : cases) {
    shell_window.hit_answer = c.shell_answer;
    EXPECT_EQ(send(WM_NCHITTEST), c.docked) << "docked, " << c.shell_answer;
  }
}

TEST_F(DockWin32, SystemCommandsThatMoveOrResizeAreDroppedWhileDocked) {
  // The low four bits carry how the command was given (keyboard, mouse).
  const WPARAM dropped[] = {SC_SIZE, SC_MOVE | 0x2, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_MOVE | 0xF};
  const WPARAM passed[] = {SC_CLOSE, SC_KEYMENU, SC_SCREENSAVE};
  dock();
  const Geometry docked = rect_of(window);
  for (WPARAM command : dropped) EXPECT_EQ(send(WM_SYSCOMMAND, command), 0) << command;
  EXPECT_TRUE(shell_window.system_commands.empty());
  EXPECT_FALSE(::IsZoomed(window));
  EXPECT_FALSE(::IsIconic(window));
  EXPECT_EQ(rect_of(window), docked);

  shell_window.carry_out_system_commands = false;  // seeing them is enough; closing is not wanted
  for (WPARAM command : passed) {
    ::SendMessageW(window, WM_SYSCOMMAND, command, 0);
    ASSERT_FALSE(shell_window.system_commands.empty());
    EXPECT_EQ(shell_window.system_commands.back(), command);
  }
}

TEST_F(DockWin32, MaximizeWorksWhileFloating) {
  send(WM_SYSCOMMAND, SC_MAXIMIZE);
  EXPECT_TRUE(::IsZoomed(window));
  ASSERT_EQ(shell_window.system_commands.size(), 1u);
}

TEST_F(DockWin32, MovesByOthersArePinnedToTheDockedRectangle) {
  dock();
  const Geometry docked = rect_of(window);
  ASSERT_TRUE(::SetWindowPos(window, nullptr, 600, 300, 200, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(rect_of(window), docked);
  ::MoveWindow(window, 10, 10, 900, 300, TRUE);
  EXPECT_EQ(rect_of(window), docked);

  MINMAXINFO info{};
  EXPECT_EQ(send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMaxPosition.x, docked.x);
  EXPECT_EQ(info.ptMaxPosition.y, docked.y);
  for (const POINT& size : {info.ptMaxSize, info.ptMinTrackSize, info.ptMaxTrackSize}) {
    EXPECT_EQ(size.x, docked.width);
    EXPECT_EQ(size.y, docked.height);
  }

  ASSERT_TRUE(set_dock(state(), false));
  ASSERT_TRUE(::SetWindowPos(window, nullptr, 600, 300, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(rect_of(window), (Geometry{600, 300, 300, 200}));
}

TEST_F(DockWin32, ShellIsToldOfActivationAndMovesOnlyWhileDocked) {
  HWND sibling = create_window(700, 100, 200, 200);  // takes the activation, and something to go below
  struct Case {
    const char* name;
    bool active_before;
    void (*drive)(HWND window, HWND sibling);
    UINT window_message;  // what the window gets
    DWORD told;           // what the shell hears of it while docked
    LPARAM lparam;
  };
  const Case cases[] = {
      {"activated", false, [](HWND w, HWND) { ::SetActiveWindow(w); }, WM_ACTIVATE, ABM_ACTIVATE, 1},
      {"deactivated", true, [](HWND, HWND s) { ::SetActiveWindow(s); }, WM_ACTIVATE, ABM_ACTIVATE, 0},
      {"frame changed", true,
       [](HWND w, HWND) {
         ::SetWindowPos(w, nullptr, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       },
       WM_WINDOWPOSCHANGED, ABM_WINDOWPOSCHANGED, 0},
      {"sent below the other window", true,
       [](HWND w, HWND) { ::SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
       WM_WINDOWPOSCHANGED, ABM_WINDOWPOSCHANGED, 0},
      {"brought above it again", true,
       [](HWND w, HWND) { ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
       WM_WINDOWPOSCHANGED, ABM_WINDOWPOSCHANGED, 0},
  };
  shell_window.watched = window;
  auto check = [&](const char* phase, bool docked) {
    for (const Case& c : cases) {
      ::SetActiveWindow(c.active_before ? window : sibling);
      shell_window.activations_and_moves.clear();
      appbar_messages.clear();
      c.drive(window, sibling);
      // The window got the message in every phase: what differs is only whether the shell hears of it.
      EXPECT_EQ(shell_window.activations_and_moves, std::vector<UINT>{c.window_message}) << phase << ", " << c.name;
      std::vector<AppBarMessage> expected;
      if (docked) expected.push_back({c.told, window, c.lparam});
      EXPECT_EQ(appbar_messages, expected) << phase << ", " << c.name;
    }
  };
  check("floating", false);
  dock();
  check("docked", true);
  ASSERT_TRUE(set_dock(state(), false));
  check("undocked", false);
  ::DestroyWindow(sibling);
}

TEST_F(DockWin32, EnvironmentChangesCoalesceIntoOneDeferredPass) {
  OtherAppBar other(100);
  dock();
  RECT suggested{};
  ::GetWindowRect(window, &suggested);
  take_reflows();

  send(WM_DISPLAYCHANGE);
  send(WM_SETTINGCHANGE);
  send(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  send(messages.callback, ABN_POSCHANGED);
  send(messages.callback, ABN_STATECHANGE);
  EXPECT_EQ(take_reflows(), 1);
  EXPECT_TRUE(state().reflow_posted);

  // The pass itself: after the other AppBar grew, the strip follows it.
  other.set_width(150);
  send(messages.reflow);
  EXPECT_FALSE(state().reflow_posted);
  EXPECT_EQ(rect_of(window).x, 150);
  send(WM_DISPLAYCHANGE);
  EXPECT_EQ(take_reflows(), 1);
}

TEST_F(DockWin32, AnotherAppBarMovingIsFollowedThroughTheShellsNotification) {
  OtherAppBar other(100);
  dock();
  other.set_width(180);  // the shell tells every other AppBar with ABN_POSCHANGED
  EXPECT_TRUE(pump_until([&] { return rect_of(window).x == 180; })) << rect_of(window).x;
  EXPECT_TRUE(state().active);
}

TEST_F(DockWin32, FullScreenNoticeSendsTheWindowToTheBottomAndBack) {
  HWND sibling = create_window(700, 100, 200, 200);
  dock();
  auto is_below_sibling = [&] {
    for (HWND w = ::GetWindow(sibling, GW_HWNDNEXT); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
      if (w == window) return true;
    }
    return false;
  };
  send(messages.callback, ABN_FULLSCREENAPP, 1);
  EXPECT_TRUE(is_below_sibling());
  send(messages.callback, ABN_FULLSCREENAPP, 0);
  EXPECT_FALSE(is_below_sibling());
  ::DestroyWindow(sibling);
}

TEST_F(DockWin32, ShellRestartRegistersAgainAndKeepsTheStrip) {
  OtherAppBar other(100);
  dock();
  const Geometry docked = rect_of(window);
  EXPECT_EQ(send(messages.taskbar_created), 0);
  EXPECT_TRUE(state().active);
  EXPECT_EQ(state().docked_rect, docked);
  EXPECT_EQ(rect_of(window), docked);
  EXPECT_EQ(free_left(), docked.x + docked.width);
  EXPECT_TRUE(events.empty());
}

TEST_F(DockWin32, DestroyingTheDockedWindowGivesTheStripBackAndEmptiesTheSlot) {
  OtherAppBar other(100);
  dock();
  ASSERT_EQ(free_left(), 100 + floating.width);
  ASSERT_TRUE(::DestroyWindow(window));
  EXPECT_EQ(free_left(), 100);
  Result<std::shared_ptr<DockWindowState>> gone = get_dock_state();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.message(), "Dock window is unavailable");
}

TEST_F(DockWin32, EndOfSessionGivesTheStripBack) {
  OtherAppBar other(100);
  dock();
  send(WM_ENDSESSION, FALSE);  // the session goes on
  EXPECT_TRUE(state().active);
  send(WM_ENDSESSION, TRUE);
  EXPECT_FALSE(state().active);
  EXPECT_EQ(free_left(), 100);
}

TEST_F(DockWin32, InstallingTwiceOnOneThreadIsRefused) {
  HWND second = create_window(0, 0, 300, 300);
  Result<void> again = install_dock(
      second, folder.path() / "dock-settings.json", [] { return Result<bool>(false); }, nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.message(), "Dock subclass already installed");
  ::DestroyWindow(second);
  EXPECT_TRUE(get_dock_state());  // the first installation is untouched

  ::DestroyWindow(window);
  Result<void> not_a_window = install_dock(
      window, folder.path() / "dock-settings.json", [] { return Result<bool>(false); }, nullptr);
  ASSERT_FALSE(not_a_window);
  EXPECT_TRUE(not_a_window.message().ends_with(" (os error 1400)")) << not_a_window.message();
}

}  // namespace
}  // namespace kelo::dock
