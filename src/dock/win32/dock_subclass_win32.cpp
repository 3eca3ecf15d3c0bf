#include "dock/win32/dock_subclass_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include "common/win32/text_win32.h"
#include "dock/dock_events.h"
#include "dock/dock_state.h"

namespace kelo::dock {

namespace {

#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

AppBarNotice notice_of(WPARAM code) {
  switch (code) {
    case ABN_STATECHANGE: return AppBarNotice::StateChanged;
    case ABN_POSCHANGED: return AppBarNotice::PositionChanged;
    case ABN_FULLSCREENAPP: return AppBarNotice::FullScreenApp;
    default: return AppBarNotice::Other;
  }
}

SystemCommand command_of(WPARAM wparam) {
  switch (wparam & 0xFFF0) {  // the low four bits are the system's own
    case SC_SIZE: return SystemCommand::Size;
    case SC_MOVE: return SystemCommand::Move;
    case SC_MINIMIZE: return SystemCommand::Minimize;
    case SC_MAXIMIZE: return SystemCommand::Maximize;
    case SC_RESTORE: return SystemCommand::Restore;
    default: return SystemCommand::Other;
  }
}

HitArea area_of(LRESULT hit) {
  if (hit == HTCLIENT) return HitArea::Client;
  if (hit == HTCAPTION) return HitArea::Caption;
  if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return HitArea::SizingBorder;
  return HitArea::Other;
}

// What the window procedure answers while the dock keeps the window.
LRESULT docked_message(DockWindowState& state, Win32DockPlatform& platform, HWND window, UINT message, WPARAM wparam,
                       LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      platform.tell_shell_activated(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      on_environment_changed(state);
      break;
    case WM_GETMINMAXINFO:
      if (const std::optional<Geometry>& rect = state.docked_rect) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMaxSize = POINT{rect->width, rect->height};
        info->ptMaxPosition = POINT{rect->x, rect->y};
        info->ptMinTrackSize = POINT{rect->width, rect->height};
        info->ptMaxTrackSize = POINT{rect->width, rect->height};
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      if (std::optional<Geometry> pinned = pinned_rect(state)) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        pos->x = pinned->x;
        pos->y = pinned->y;
        pos->cx = pinned->width;
        pos->cy = pinned->height;
      }
      break;
    case WM_WINDOWPOSCHANGED:
      platform.tell_shell_moved();
      break;
    case WM_NCHITTEST: {
      const LRESULT hit = ::DefSubclassProc(window, message, wparam, lparam);
      return filter_hit_test(state, area_of(hit)) == area_of(hit) ? hit : HTCLIENT;
    }
    case WM_SYSCOMMAND:
      if (drops_system_command(state, command_of(wparam))) return 0;
      break;
    default:
      break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK dock_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  // Held for this message only; the slot may be emptied while it runs.
  Result<std::shared_ptr<DockWindowState>> found = get_dock_state();
  if (!found) return ::DefSubclassProc(window, message, wparam, lparam);
  std::shared_ptr<DockWindowState> state = *found;
  auto* platform = dynamic_cast<Win32DockPlatform*>(state->platform.get());
  if (platform == nullptr || platform->window() != window) return ::DefSubclassProc(window, message, wparam, lparam);
  const DockMessages& messages = platform->messages();

  if (message == WM_NCDESTROY) {
    on_window_destroyed(*state);
    ::RemoveWindowSubclass(window, &dock_subclass_proc, kDockSubclassId);
    clear_dock_state();
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
  if (message == WM_DESTROY || (message == WM_ENDSESSION && wparam != 0)) {
    // Give the strip back even when the window is not destroyed normally.
    on_window_destroyed(*state);
  }
  if (message == messages.reflow) {
    on_reflow(*state);
    return 0;
  }
  if (!state->active) return ::DefSubclassProc(window, message, wparam, lparam);
  if (message == messages.taskbar_created) {
    on_shell_restarted(*state);
    return 0;
  }
  if (message == messages.callback) {
    on_appbar_notice(*state, notice_of(wparam), lparam != 0);
    return 0;
  }
  return docked_message(*state, *platform, window, message, wparam, lparam);
}

Result<void> install_dock(HWND window, const std::filesystem::path& dock_settings_path,
                          Win32DockPlatform::SavedOnTop saved_on_top, Win32DockPlatform::EmitStatus emit) {
  if (!::IsWindow(window)) return fail(kelo::win32::os_error_text(ERROR_INVALID_WINDOW_HANDLE));

  DockMessages messages;
  messages.callback = ::RegisterWindowMessageW(L"Brimmel.AppBar.Callback");
  messages.reflow = ::RegisterWindowMessageW(L"Brimmel.AppBar.Reflow");
  messages.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  if (messages.callback == 0 || messages.reflow == 0 || messages.taskbar_created == 0) {
    return fail("Could not allocate AppBar window messages");
  }
  // The shell sends these from its own process; an elevated KELO would drop
  // them (the dock's notices, and the shell's restart) without this.
  for (UINT from_shell : {messages.callback, messages.taskbar_created}) {
    if (!::ChangeWindowMessageFilterEx(window, from_shell, MSGFLT_ALLOW, nullptr)) {
      return fail("Could not let the shell's AppBar messages through: " + kelo::win32::last_error_text());
    }
  }

  auto state = std::make_shared<DockWindowState>(
      std::make_unique<Win32DockPlatform>(window, messages, std::move(saved_on_top), std::move(emit)),
      dock_settings_path);
  if (Result<void> put = put_dock_state(state); !put) return put;

  if (!::SetWindowSubclass(window, &dock_subclass_proc, kDockSubclassId, 0)) {
    clear_dock_state();
    return fail("Could not install Dock window subclass");
  }
  return {};
}

}  // namespace kelo::dock
