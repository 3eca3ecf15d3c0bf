#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "dock/dock_platform.h"

namespace kelo::dock {

// The dock's registered window messages, obtained once at installation.
struct DockMessages {
  UINT callback = 0;         // "Brimmel.AppBar.Callback": the shell's ABN_ notifications
  UINT reflow = 0;           // "Brimmel.AppBar.Reflow": a deferred geometry pass
  UINT taskbar_created = 0;  // "TaskbarCreated": the shell restarted
};

// The dock on Windows: the strip is an AppBar, negotiated with the shell's
// AppBar messages (ABM_NEW, ABM_QUERYPOS, ABM_SETPOS, ABM_REMOVE here; the
// window subclass tells the shell of activation and moves while docked), and
// the main window's Win32 calls. The window-shell requests (always on top,
// resizable, decorations, shadow) are carried out with Win32 directly.
class Win32DockPlatform final : public DockPlatform {
 public:
  using SavedOnTop = std::function<Result<bool>()>;
  using EmitStatus = std::function<void(const DockStatus&)>;
  // Where every AppBar message goes: the shell, unless a test listens in between.
  using AppBarCall = UINT_PTR(WINAPI*)(DWORD message, APPBARDATA* data);

  Win32DockPlatform(HWND window, DockMessages messages, SavedOnTop saved_on_top, EmitStatus emit,
                    AppBarCall appbar_call = &::SHAppBarMessage);
  // Takes the dock's window subclass off the window, should it still be on.
  ~Win32DockPlatform() override;
  // Puts the dock's window subclass (dock_subclass_proc) on the window, with
  // this platform as the one it reports to.
  bool subclass_window();
  Win32DockPlatform(const Win32DockPlatform&) = delete;
  Win32DockPlatform& operator=(const Win32DockPlatform&) = delete;

  HWND window() const { return window_; }
  const DockMessages& messages() const { return messages_; }
  // Where the window subclass reports the window's messages; null before set_events.
  DockEvents* events() const { return events_; }

  void set_events(DockEvents& events) override { events_ = &events; }

  bool dock_supported() override { return true; }  // every Windows shell takes AppBars
  bool pin_supported() override { return true; }   // and keeps topmost windows on top
  bool begin_strip() override;
  void release_strip() override;
  Rect offered_area(const Rect& monitor) override;
  Rect reserve_strip(const Rect& strip) override;

  Result<Geometry> window_rect() override;
  Result<void> set_window_rect(const Geometry& rect) override;
  Result<void> set_z_order(ZOrder order) override;
  bool is_zoomed() override;

  std::optional<Rect> primary_monitor() override;
  std::optional<Rect> nearest_work_area(const Geometry& rect) override;
  // Square corners and no border while docked.
  void set_docked_look(bool docked) override;

  Result<void> set_always_on_top(bool on_top) override;
  Result<void> set_resizable(bool resizable) override;
  Result<void> set_decorations(bool decorations) override;
  Result<void> set_shadow(bool shadow) override;

  Result<bool> saved_always_on_top() override { return saved_on_top_(); }
  Result<void> post_reflow() override;
  void emit_dock_state(const DockStatus& status) override;

  // What the shell asks every AppBar to pass on while it holds its strip:
  // its window was activated or deactivated (ABM_ACTIVATE), and it moved or
  // changed size (ABM_WINDOWPOSCHANGED).
  void tell_shell_activated(bool active);
  void tell_shell_moved();

 private:
  Result<void> change_style(LONG_PTR bits, bool on);

  HWND window_;
  DockMessages messages_;
  SavedOnTop saved_on_top_;
  EmitStatus emit_;
  AppBarCall appbar_call_;
  DockEvents* events_ = nullptr;
  bool subclassed_ = false;
};

}  // namespace kelo::dock
