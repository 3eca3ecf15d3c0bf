/*
 * Hooks the main window's message stream so the dock hears of it and can overrule it. Installation
 * registers the messages, builds the platform and its state, and only then subclasses the window.
 * From then on each message passes through the procedure: teardown and the deferred reflow are
 * handled whether or not the window is docked, the rest only while it is. Raw Win32 codes are
 * turned into the dock's own enums before DockEvents is asked, and what it does not claim goes on
 * down the subclass chain.
 */
#include "dock/win32/dock_subclass_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include "common/win32/text_win32.h"
#include "dock/dock_state.h"

namespace kelo::dock {

namespace {

#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

StripNotice notice_of(WPARAM code) {
  switch (code) {
    case ABN_STATECHANGE: return StripNotice::StateChanged;
    case ABN_POSCHANGED: return StripNotice::PositionChanged;
    case ABN_FULLSCREENAPP: return StripNotice::FullScreenApp;
    default: return StripNotice::Other;
  }
}

SystemCommand command_of(WPARAM wparam) {
  // Dragging the title bar, for example, sends 0xF012, which matches SC_MOVE (0xF010) only once
  // masked.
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
  // The eight sizing codes are consecutive, so one range test covers the edges and corners.
  if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return HitArea::SizingBorder;
  return HitArea::Other;
}

// What the window procedure answers while the dock keeps the window.
LRESULT docked_message(DockEvents& events, Win32DockPlatform& platform, HWND window, UINT message, WPARAM wparam,
                       LPARAM lparam) {
  // A case that breaks still passes the message on below; one that returns ends it here.
  switch (message) {
    case WM_ACTIVATE: platform.tell_shell_activated(LOWORD(wparam) != WA_INACTIVE); break;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED: events.environment_changed(); break;
    case WM_GETMINMAXINFO:
      // Equal minimum and maximum track sizes leave the user no room to resize. Without a docked
      // rectangle the system's own limits stand.
      if (const std::optional<Geometry> rect = events.docked_rect()) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMaxSize = POINT{rect->width, rect->height};
        info->ptMaxPosition = POINT{rect->x, rect->y};
        info->ptMinTrackSize = POINT{rect->width, rect->height};
        info->ptMaxTrackSize = POINT{rect->width, rect->height};
        return 0;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      // This arrives before the change is applied, so writing into the structure replaces whatever
      // position or size was asked for.
      if (std::optional<Geometry> pinned = events.pinned_rect()) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        pos->x = pinned->x;
        pos->y = pinned->y;
        pos->cx = pinned->width;
        pos->cy = pinned->height;
      }
      break;
    case WM_WINDOWPOSCHANGED: platform.tell_shell_moved(); break;
    case WM_NCHITTEST: {
      // The default answer is needed first, as it is what gets classified. If the filter leaves
      // the area as it was, the exact code is kept (HTLEFT stays HTLEFT); otherwise the point
      // counts as client area, where no drag or sizing starts.
      const LRESULT hit = ::DefSubclassProc(window, message, wparam, lparam);
      return events.filter_hit_test(area_of(hit)) == area_of(hit) ? hit : HTCLIENT;
    }
    case WM_SYSCOMMAND:
      if (events.drops_system_command(command_of(wparam))) return 0;
      break;
    default: break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK dock_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  // The platform that installed the subclass; it takes the subclass off as it goes.
  auto& platform = *reinterpret_cast<Win32DockPlatform*>(data);
  DockEvents* events = platform.events();
  // Without a handler there is nobody to ask, so the window behaves as if it had no dock.
  if (events == nullptr) return ::DefSubclassProc(window, message, wparam, lparam);
  const DockMessages& messages = platform.messages();

  if (message == WM_NCDESTROY) {
    events->window_closing();
    ::RemoveWindowSubclass(window, &dock_subclass_proc, kDockSubclassId);
    // The state goes with its window, and the platform with the state:
    // nothing of either is touched after this.
    clear_dock_state();
    // Only the parameters are used here, since `platform` and `events` may already be dangling.
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
  // A zero wparam means the session end was cancelled, so the strip is kept. In a normal close
  // window_closing runs here and again at WM_NCDESTROY, so it must tolerate a second call.
  if (message == WM_DESTROY || (message == WM_ENDSESSION && wparam != 0)) {
    // Give the strip back even when the window is not destroyed normally.
    events->window_closing();
  }
  // Registered ids are known only at run time, hence comparisons rather than switch cases.
  if (message == messages.reflow) {
    events->reflow();
    return 0;
  }
  // Everything below concerns the docked window only.
  if (!events->docked()) return ::DefSubclassProc(window, message, wparam, lparam);
  if (message == messages.taskbar_created) {
    events->shell_restarted();
    return 0;
  }
  if (message == messages.callback) {
    // For ABN_FULLSCREENAPP, lparam tells whether a full-screen window is opening (nonzero) or
    // closing.
    events->strip_notice(notice_of(wparam), lparam != 0);
    return 0;
  }
  return docked_message(*events, platform, window, message, wparam, lparam);
}

Result<void> install_dock(HWND window, const std::filesystem::path& dock_settings_path,
                          Win32DockPlatform::SavedOnTop saved_on_top, Win32DockPlatform::EmitStatus emit,
                          Win32DockPlatform::AppBarCall appbar_call) {
  if (!::IsWindow(window)) return fail(kelo::win32::os_error_text(ERROR_INVALID_WINDOW_HANDLE));

  DockMessages messages;
  messages.callback = ::RegisterWindowMessageW(L"Brimmel.AppBar.Callback");
  messages.reflow = ::RegisterWindowMessageW(L"Brimmel.AppBar.Reflow");
  messages.taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
  // An id of 0 is a failed registration, and would also match WM_NULL in the subclass procedure.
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

  auto platform =
      std::make_unique<Win32DockPlatform>(window, messages, std::move(saved_on_top), std::move(emit), appbar_call);
  // Taken before ownership moves into the state, which keeps the object alive for the subclassing
  // below.
  Win32DockPlatform& win32 = *platform;
  auto state = std::make_shared<DockWindowState>(std::move(platform), dock_settings_path);
  if (Result<void> put = put_dock_state(state); !put) return put;

  if (!win32.subclass_window()) {
    // Empties the slot again, so no state stays behind for a window whose messages would not reach
    // it.
    clear_dock_state();
    return fail("Could not install Dock window subclass");
  }
  return {};
}

}  // namespace kelo::dock
