/*
 * Carries out the dock's platform calls with Win32: the shell's AppBar messages for the strip,
 * SetWindowPos and style bits for the window, DWM attributes for its look. Every AppBar call
 * starts from a fresh APPBARDATA, and the shell must have accepted begin_strip before it can grant
 * a position. Reserving a strip does not move the window; set_window_rect does that afterwards.
 * The results of SetWindowPos and PostMessageW go through window_call, which turns a failure into
 * the system's error text.
 */
#include "dock/win32/dock_platform_win32.h"

#include <commctrl.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <algorithm>
#include <limits>

#include "common/win32/text_win32.h"
#include "dock/win32/dock_subclass_win32.h"

namespace kelo::dock {

namespace {

using kelo::win32::last_error_text;

// cbSize with its padding takes 8 bytes, hWnd 8, message and edge 8, rc 16 and lParam 8, together
// 48. A 32-bit build, with its smaller handles, stops here.
static_assert(sizeof(APPBARDATA) == 48, "the shell expects the 64-bit APPBARDATA");

// Not in every SDK's headers; the numbers are fixed by the system.
constexpr DWORD kCornerPreference = 33;      // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kBorderColor = 34;           // DWMWA_BORDER_COLOR
constexpr DWORD kDoNotRound = 1;             // DWMWCP_DONOTROUND
constexpr DWORD kDefaultCorners = 0;         // DWMWCP_DEFAULT
constexpr DWORD kColorNone = 0xFFFFFFFE;     // DWMWA_COLOR_NONE
constexpr DWORD kColorDefault = 0xFFFFFFFF;  // DWMWA_COLOR_DEFAULT

Rect to_dock_rect(const RECT& r) {
  return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
              static_cast<std::int32_t>(r.bottom)};
}

RECT to_win32_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// LONG has 32 bits on Windows, so a value beyond that range stops at its limit: x = 2147483000
// plus a width of 1000 gives 2147483647.
LONG saturated(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
}

std::optional<MONITORINFO> monitor_info(HMONITOR monitor) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in beforehand.
  info.cbSize = sizeof info;
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

// Every AppBar call names the window, its callback message and the left edge;
// rc and lParam are zero unless a call sets them.
APPBARDATA appbar_data(HWND window, UINT callback) {
  APPBARDATA data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uCallbackMessage = callback;
  data.uEdge = ABE_LEFT;
  return data;
}

// The API call is the argument itself, so the error text is fetched before another Win32 call can
// overwrite the error code.
Result<void> window_call(BOOL succeeded) {
  if (!succeeded) return fail(last_error_text());
  return {};
}

}  // namespace

Win32DockPlatform::Win32DockPlatform(HWND window, DockMessages messages, SavedOnTop saved_on_top, EmitStatus emit,
                                     AppBarCall appbar_call)
    : window_(window),
      messages_(messages),
      saved_on_top_(std::move(saved_on_top)),
      emit_(std::move(emit)),
      appbar_call_(appbar_call) {}

Win32DockPlatform::~Win32DockPlatform() {
  // Only our own: another installation on the same window may hold the id.
  if (subclassed_) ::RemoveWindowSubclass(window_, &dock_subclass_proc, kDockSubclassId);
}

bool Win32DockPlatform::subclass_window() {
  // The window keeps this object's address as reference data, so the object must stay where it is
  // until the destructor removes the subclass. SetWindowSubclass works only on the thread that
  // owns the window.
  subclassed_ =
      ::SetWindowSubclass(window_, &dock_subclass_proc, kDockSubclassId, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
  return subclassed_;
}

bool Win32DockPlatform::begin_strip() {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  return appbar_call_(ABM_NEW, &data) != 0;
}

void Win32DockPlatform::release_strip() {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  appbar_call_(ABM_REMOVE, &data);
}

Rect Win32DockPlatform::offered_area(const Rect& monitor) {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  data.rc = to_win32_rect(monitor);
  // Only a question: the shell adjusts data.rc in place to the space it can offer and reserves
  // nothing yet.
  appbar_call_(ABM_QUERYPOS, &data);
  return to_dock_rect(data.rc);
}

Rect Win32DockPlatform::reserve_strip(const Rect& strip) {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  data.rc = to_win32_rect(strip);
  // The shell may adjust the rectangle once more while reserving it, so callers must use the one
  // returned, not the one they passed in.
  appbar_call_(ABM_SETPOS, &data);
  return to_dock_rect(data.rc);
}

void Win32DockPlatform::tell_shell_activated(bool active) {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  data.lParam = active ? 1 : 0;
  appbar_call_(ABM_ACTIVATE, &data);
}

void Win32DockPlatform::tell_shell_moved() {
  APPBARDATA data = appbar_data(window_, messages_.callback);
  appbar_call_(ABM_WINDOWPOSCHANGED, &data);
}

Result<Geometry> Win32DockPlatform::window_rect() {
  RECT r{};
  if (!::GetWindowRect(window_, &r)) return fail(last_error_text());
  return Geometry{r.left, r.top, saturated(std::int64_t{r.right} - r.left), saturated(std::int64_t{r.bottom} - r.top)};
}

Result<void> Win32DockPlatform::set_window_rect(const Geometry& rect) {
  // SWP_NOZORDER makes the null handle irrelevant, and SWP_NOACTIVATE leaves the focus where it
  // is, so a geometry pass does not take it from another window.
  return window_call(
      ::SetWindowPos(window_, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE));
}

Result<void> Win32DockPlatform::set_z_order(ZOrder order) {
  // HWND_TOPMOST and HWND_NOTOPMOST switch the lasting topmost state. HWND_TOP only raises the
  // window once, while HWND_BOTTOM also ends a topmost state.
  HWND after = HWND_NOTOPMOST;
  switch (order) {
    case ZOrder::NotTopmost: after = HWND_NOTOPMOST; break;
    case ZOrder::Topmost: after = HWND_TOPMOST; break;
    case ZOrder::Top: after = HWND_TOP; break;
    case ZOrder::Bottom: after = HWND_BOTTOM; break;
  }
  return window_call(::SetWindowPos(window_, after, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE));
}

bool Win32DockPlatform::is_zoomed() { return ::IsZoomed(window_) != FALSE; }

std::optional<Rect> Win32DockPlatform::primary_monitor() {
  // The primary monitor's upper left corner is the origin of the virtual screen, so this point
  // finds it.
  std::optional<MONITORINFO> info = monitor_info(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  if (!info) return std::nullopt;
  // The whole monitor rather than its work area, because the work area already leaves out a strip
  // held by this window; each pass would then start beside its own strip.
  return to_dock_rect(info->rcMonitor);
}

std::optional<Rect> Win32DockPlatform::nearest_work_area(const Geometry& rect) {
  const RECT r{rect.x, rect.y, saturated(std::int64_t{rect.x} + rect.width),
               saturated(std::int64_t{rect.y} + rect.height)};
  // The nearest monitor is found even when the rectangle lies on none, as after a monitor was
  // unplugged.
  std::optional<MONITORINFO> info = monitor_info(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
  if (!info) return std::nullopt;
  return to_dock_rect(info->rcWork);
}

void Win32DockPlatform::set_docked_look(bool docked) {
  // Cosmetic only, and absent before Windows 11: results are ignored.
  const DWORD corners = docked ? kDoNotRound : kDefaultCorners;
  ::DwmSetWindowAttribute(window_, kCornerPreference, &corners, sizeof corners);
  const DWORD border = docked ? kColorNone : kColorDefault;
  ::DwmSetWindowAttribute(window_, kBorderColor, &border, sizeof border);
}

Result<void> Win32DockPlatform::set_always_on_top(bool on_top) {
  return window_call(::SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                    SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE));
}

// Sets or clears all of `bits` together and leaves the other style bits as they were. When nothing
// would change it returns early and spares the window a frame recalculation.
Result<void> Win32DockPlatform::change_style(LONG_PTR bits, bool on) {
  const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
  const LONG_PTR wanted = on ? (style | bits) : (style & ~bits);
  if (wanted == style) return {};
  ::SetLastError(0);
  // The call returns the previous style, for which 0 is a legal value, so 0 means failure only
  // together with an error code. Clearing the code beforehand keeps an older error from being
  // taken for this one.
  if (::SetWindowLongPtrW(window_, GWL_STYLE, wanted) == 0 && ::GetLastError() != 0) return fail(last_error_text());
  // The frame is only recomputed when told; position, size and z-order stay.
  return window_call(::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                                    SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
}

Result<void> Win32DockPlatform::set_resizable(bool resizable) {
  return change_style(WS_THICKFRAME | WS_MAXIMIZEBOX, resizable);
}

Result<void> Win32DockPlatform::set_decorations(bool decorations) { return change_style(WS_CAPTION, decorations); }

// Reads the current style, so set_decorations has to come first, as it does in claim_strip and
// restore_floating. WS_CAPTION consists of two bits, hence the comparison with the whole mask: a
// window with only a thin border counts as frameless.
Result<void> Win32DockPlatform::set_shadow(bool shadow) {
  // A framed window has the system's shadow; a frameless one gets it from a
  // one-pixel frame extended into the client area.
  const bool framed = (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  // Zero margins also take back a frame extended earlier.
  const int edge = shadow && !framed ? 1 : 0;
  const MARGINS margins{edge, edge, edge, edge};
  const HRESULT result = ::DwmExtendFrameIntoClientArea(window_, &margins);
  if (FAILED(result)) return fail(kelo::win32::os_error_text(static_cast<unsigned long>(result)));
  return {};
}

// PostMessageW queues the message and returns, so the pass runs later from the message loop and
// not inside the caller.
Result<void> Win32DockPlatform::post_reflow() { return window_call(::PostMessageW(window_, messages_.reflow, 0, 0)); }

void Win32DockPlatform::emit_dock_state(const DockStatus& status) {
  // The callback may be empty, and calling an empty std::function throws.
  if (emit_) emit_(status);
}

}  // namespace kelo::dock
