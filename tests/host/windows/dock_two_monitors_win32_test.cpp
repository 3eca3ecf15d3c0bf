// The dock on a desktop with two monitors of different sizes: the strip is
// the primary monitor's left edge, whichever monitor the window floated on,
// and undocking gives the window back to the monitor it came from.
//
// The stage runs this on its own X server with two Xinerama screens and no
// RandR, the one way Wine reports two monitors under Xvfb. Xvfb puts every
// Xinerama screen at the origin, so the secondary monitor (1024 x 1024)
// overlaps the primary (1280 x 800) instead of standing beside it; the parts
// of it below the primary's bottom edge belong to the secondary alone.

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "dock/dock_commands.h"
#include "dock/dock_settings.h"
#include "dock/dock_state.h"
#include "dock/win32/dock_subclass_win32.h"
#include "temp_folder.h"

namespace kelo::dock {

inline void PrintTo(const Geometry& g, std::ostream* out) {
  *out << "{" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << "}";
}

namespace {

using kelo::testing::TempFolder;

struct Monitor {
  RECT bounds;
  bool primary;
};

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (::GetMonitorInfoW(monitor, &info)) {
          reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
              {info.rcMonitor, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

Geometry rect_of(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return Geometry{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

TEST(DockWin32TwoMonitors, DocksOnThePrimaryMonitorAndUndocksBackToTheWindowsOwn) {
  // The desktop the stage set up; anything else would make the rest meaningless.
  const std::vector<Monitor> found = monitors();
  ASSERT_EQ(found.size(), 2u) << "the stage's X server should give Wine two monitors";
  ASSERT_EQ(::GetSystemMetrics(SM_CMONITORS), 2);
  const Monitor& primary = found[0].primary ? found[0] : found[1];
  const Monitor& secondary = found[0].primary ? found[1] : found[0];
  ASSERT_TRUE(primary.primary);
  ASSERT_FALSE(secondary.primary);
  ASSERT_EQ(primary.bounds.bottom - primary.bounds.top, 800);
  ASSERT_EQ(secondary.bounds.bottom - secondary.bounds.top, 1024);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"kelo-dock-two-monitors";
  ASSERT_NE(::RegisterClassExW(&window_class), 0);

  // Floating where only the secondary monitor is: below the primary's bottom edge.
  const Geometry floating{200, 850, 400, 150};
  HWND window =
      ::CreateWindowExW(0, window_class.lpszClassName, L"KELO", WS_OVERLAPPEDWINDOW, floating.x, floating.y,
                        floating.width, floating.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(rect_of(window), floating);
  RECT floating_rect{floating.x, floating.y, floating.x + floating.width, floating.y + floating.height};
  HMONITOR on = ::MonitorFromRect(&floating_rect, MONITOR_DEFAULTTONULL);
  MONITORINFO on_info{};
  on_info.cbSize = sizeof on_info;
  ASSERT_TRUE(::GetMonitorInfoW(on, &on_info));
  ASSERT_EQ(on_info.dwFlags & MONITORINFOF_PRIMARY, 0u) << "the window should float on the secondary monitor";

  TempFolder folder;
  Result<void> installed = install_dock(
      window, folder.path() / "dock-settings.json", [] { return Result<bool>(false); }, nullptr);
  ASSERT_TRUE(installed) << installed.message();
  DockWindowState& state = **get_dock_state();

  Result<DockStatus> docked = set_dock(state, true);
  ASSERT_TRUE(docked) << docked.message();
  ASSERT_TRUE(docked->enabled) << docked->error.value_or("");
  // The strip the shell holds for us is the primary's left edge and its
  // height only, not the secondary's nor the whole desktop's.
  const Geometry strip{primary.bounds.left, primary.bounds.top, floating.width, 800};
  EXPECT_EQ(state.docked_rect, strip);
  EXPECT_EQ(rect_of(window), strip);

  Result<DockStatus> undocked = set_dock(state, false);
  ASSERT_TRUE(undocked) << undocked.message();
  EXPECT_FALSE(undocked->enabled);
  // Fitted into the secondary monitor's work area, where it already fits:
  // into the primary's it would have been moved up.
  EXPECT_EQ(rect_of(window), floating);

  ::DestroyWindow(window);
  clear_dock_state();
}

}  // namespace
}  // namespace kelo::dock
