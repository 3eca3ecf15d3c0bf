#pragma once

#include <windows.h>

#include <functional>

#include "dock/dock_platform.h"

namespace kelo::dock {

// The dock's registered window messages, obtained once at installation.
struct DockMessages {
  UINT callback = 0;         // "Brimmel.AppBar.Callback": the shell's ABN_ notifications
  UINT reflow = 0;           // "Brimmel.AppBar.Reflow": a deferred geometry pass
  UINT taskbar_created = 0;  // "TaskbarCreated": the shell restarted
};

// The dock on Windows: the shell's AppBar interface and the main window's
// Win32 calls. The window-shell requests (always on top, resizable,
// decorations, shadow) are carried out with Win32 directly.
class Win32DockPlatform final : public DockPlatform {
 public:
  using SavedOnTop = std::function<Result<bool>()>;
  using EmitStatus = std::function<void(const DockStatus&)>;

  Win32DockPlatform(HWND window, DockMessages messages, SavedOnTop saved_on_top, EmitStatus emit);

  HWND window() const { return window_; }
  const DockMessages& messages() const { return messages_; }

  bool dock_supported() override { return true; }  // every Windows shell takes AppBars
  bool pin_supported() override { return true; }   // and keeps topmost windows on top
  bool appbar_new() override;
  void appbar_remove() override;
  Rect appbar_query_pos(const Rect& proposed) override;
  Rect appbar_set_pos(const Rect& proposed) override;
  void appbar_activate(bool active) override;
  void appbar_window_pos_changed() override;

  Result<Geometry> window_rect() override;
  Result<void> set_window_rect(const Geometry& rect) override;
  Result<void> set_z_order(ZOrder order) override;
  bool is_zoomed() override;

  std::optional<Rect> primary_monitor() override;
  std::optional<Rect> nearest_work_area(const Geometry& rect) override;
  void set_corner_and_border(bool docked) override;

  Result<void> set_always_on_top(bool on_top) override;
  Result<void> set_resizable(bool resizable) override;
  Result<void> set_decorations(bool decorations) override;
  Result<void> set_shadow(bool shadow) override;

  Result<bool> saved_always_on_top() override { return saved_on_top_(); }
  Result<void> post_reflow() override;
  void emit_dock_state(const DockStatus& status) override;

 private:
  Result<void> change_style(LONG_PTR bits, bool on);

  HWND window_;
  DockMessages messages_;
  SavedOnTop saved_on_top_;
  EmitStatus emit_;
};

}  // namespace kelo::dock
