#pragma once

#include <optional>

#include "common/result.h"
#include "dock/dock_status.h"
#include "dock/geometry.h"

namespace kelo::dock {

// Where a window call puts the window in the z-order.
enum class ZOrder {
  NotTopmost,  // out of the always-on-top band
  Topmost,     // into the always-on-top band
  Top,         // to the top of its band
  Bottom,      // to the bottom of the z-order
};

// What the shell says about the strip and the desktop around it.
enum class StripNotice {
  StateChanged,     // the shell's own state (say, the taskbar's) changed
  PositionChanged,  // something that bounds the strip moved or changed size
  FullScreenApp,    // a full-screen window opened or closed
  Other,
};

// Window-manager commands that move, size or change the window's state.
enum class SystemCommand { Size, Move, Minimize, Maximize, Restore, Other };

// What a hit test found under the pointer.
enum class HitArea { Client, Caption, SizingBorder, Other };

// What a platform reports to the dock logic, and the answers it needs while
// handling the window's own events. The platform is given it once, by the
// dock state that owns the platform, before any other call; it stays valid as
// long as the platform lives. Called on the UI thread only.
class DockEvents {
 public:
  virtual ~DockEvents() = default;

  // The deferred geometry pass queued by post_reflow has arrived.
  virtual void reflow() = 0;
  // The shell restarted and forgot the strip: reserve it again from scratch.
  virtual void shell_restarted() = 0;
  // `flag` is the notice's argument (for FullScreenApp: a full-screen window
  // opened rather than closed).
  virtual void strip_notice(StripNotice notice, bool flag) = 0;
  // Display, resolution, scale, work area or system settings changed.
  virtual void environment_changed() = 0;
  // The window is going away (or the session ends): give the strip back.
  virtual void window_closing() = 0;

  // Whether the window is docked now, its strip reserved.
  virtual bool docked() = 0;
  // The rectangle the shell granted while docked.
  virtual std::optional<Geometry> docked_rect() = 0;
  // The rectangle a move or resize by anyone but the dock must be turned
  // into, or nothing when the window may go where it was asked.
  virtual std::optional<Geometry> pinned_rect() = 0;
  // True when the command must be dropped because the window is docked.
  virtual bool drops_system_command(SystemCommand command) = 0;
  // What the hit test must answer instead of `found`.
  virtual HitArea filter_hit_test(HitArea found) = 0;
};

// What the dock logic asks of the desktop shell and the main window, by
// intent: a backend translates each call into its desktop's own protocol
// (Win32: the shell's AppBar messages; X11: a dock window and its struts) and
// keeps that protocol to itself. Every rule of the dock lives in the logic
// above; a backend keeps only workarounds for its own desktop, named and
// explained as such where it declares them. All calls happen on the UI
// thread and may re-enter the platform's event handlers synchronously, as
// Win32 does.
class DockPlatform {
 public:
  virtual ~DockPlatform() = default;

  // Where this platform reports events; see DockEvents.
  virtual void set_events(DockEvents& events) = 0;

  // Whether this desktop can reserve a strip of the screen at all (some
  // window managers have no such thing); when not, nothing is docked.
  virtual bool dock_supported() = 0;
  // Whether the window manager can keep a window above others; when not, the
  // pinned mode is not offered and a saved alwaysOnTop is not applied.
  virtual bool pin_supported() = 0;

  // The strip: the shell's reservation of the screen's left edge for the
  // window. begin_strip announces it (false: the shell refused);
  // release_strip gives back whatever was reserved and ends it.
  virtual bool begin_strip() = 0;
  virtual void release_strip() = 0;
  // The part of `monitor` the shell offers for a strip on its left edge.
  virtual Rect offered_area(const Rect& monitor) = 0;
  // Reserve `strip`; answers the rectangle the shell actually granted.
  virtual Rect reserve_strip(const Rect& strip) = 0;

  // The main window's outer rectangle.
  virtual Result<Geometry> window_rect() = 0;
  virtual Result<void> set_window_rect(const Geometry& rect) = 0;
  virtual Result<void> set_z_order(ZOrder order) = 0;
  virtual bool is_zoomed() = 0;

  // Whole rectangle of the monitor to dock on (the primary one, or where this
  // desktop can reserve a left strip only on another, that one); nothing
  // when it cannot be described.
  virtual std::optional<Rect> primary_monitor() = 0;
  // Work area of the monitor nearest to `rect`.
  virtual std::optional<Rect> nearest_work_area(const Geometry& rect) = 0;

  // How this desktop shows a docked window (square corners and no border,
  // or a window type of its own), or the floating one; never fails.
  virtual void set_docked_look(bool docked) = 0;

  // Requests to the window shell, answered with the shell's error text.
  virtual Result<void> set_always_on_top(bool on_top) = 0;
  virtual Result<void> set_resizable(bool resizable) = 0;
  virtual Result<void> set_decorations(bool decorations) = 0;
  virtual Result<void> set_shadow(bool shadow) = 0;

  // The `alwaysOnTop` device setting as saved now (a missing file is false).
  virtual Result<bool> saved_always_on_top() = 0;

  // Queue one deferred geometry pass; the platform reports it later through
  // DockEvents::reflow, after the current event has been handled.
  virtual Result<void> post_reflow() = 0;

  // Send "dock-state" to the page; a failure to send is ignored.
  virtual void emit_dock_state(const DockStatus& status) = 0;
};

}  // namespace kelo::dock
