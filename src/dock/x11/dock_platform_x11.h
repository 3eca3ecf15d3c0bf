#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "dock/dock_platform.h"
#include "shell/gtk/application.h"

namespace kelo::dock {

// The dock on an X11 desktop. While docked the main window is a dock window
// (_NET_WM_WINDOW_TYPE_DOCK), which every window manager leaves unframed and
// where it was put, and it reserves its strip with _NET_WM_STRUT_PARTIAL (and
// _NET_WM_STRUT), so the window manager keeps other windows out of it. Window
// moves are made synchronous here (bounded waits on the X connection for the
// window manager's answer, dispatching nothing else), because the dock's
// rules assume the window is where it was put when a call returns.
//
// Two behaviours are this backend's own: they work around window managers,
// not dock rules, and no other desktop needs them. A docked window that the
// window manager moved or resized is put back from its configure events, as
// X11 reports moves only after the fact (Win32 corrects a move before it
// lands), at most kMaxPinsAgainstWindowManager times in a row so the two never
// fight forever. And a dock window, which window managers never focus, takes
// the keyboard focus itself on a press (focus_dock_on_press).
class X11DockPlatform final : public DockPlatform {
 public:
  using SavedOnTop = std::function<Result<bool>()>;

  // `min_width`/`min_height`: the floating window's minimum size, logical pixels.
  X11DockPlatform(shell::Window& window, int min_width, int min_height, SavedOnTop saved_on_top);
  ~X11DockPlatform() override;
  X11DockPlatform(const X11DockPlatform&) = delete;
  X11DockPlatform& operator=(const X11DockPlatform&) = delete;

  // Starts reporting the window's and the screen's events to the dock.
  void connect();
  // The window is being destroyed: the shell's window object is gone (only
  // the GTK window may be touched now), and the dock is told.
  void window_destroyed();

  void set_events(DockEvents& events) override { events_ = &events; }

  bool dock_supported() override;
  bool pin_supported() override;
  bool begin_strip() override;
  void release_strip() override;
  // The part of the monitor that other windows' struts leave free.
  Rect offered_area(const Rect& monitor) override;
  // Writes the strut; the window manager follows the window's moves itself.
  Rect reserve_strip(const Rect& strip) override;

  Result<Geometry> window_rect() override;
  Result<void> set_window_rect(const Geometry& rect) override;
  Result<void> set_z_order(ZOrder order) override;
  bool is_zoomed() override;

  // The primary monitor when it holds the screen's left edge, else one that does.
  std::optional<Rect> primary_monitor() override;
  std::optional<Rect> nearest_work_area(const Geometry& rect) override;
  // The docked look: a dock window while docked, a normal one otherwise.
  void set_docked_look(bool docked) override;

  Result<void> set_always_on_top(bool on_top) override;
  Result<void> set_resizable(bool resizable) override;
  Result<void> set_decorations(bool decorations) override;
  Result<void> set_shadow(bool) override { return {}; }  // shadows belong to the window manager's frame

  Result<bool> saved_always_on_top() override { return saved_on_top_(); }
  Result<void> post_reflow() override;
  void emit_dock_state(const DockStatus& status) override;

 private:
  // Decoration sizes around the inner window, physical pixels.
  struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
  };

  GdkWindow* gdk_window() const;
  int scale() const;
  std::optional<Geometry> outer_rect() const;
  void fix_size_hints(int inner_width, int inner_height);
  void set_size_hints(const GdkGeometry& hints, GdkWindowHints mask);
  // Maps the withdrawn window where it was put, not where the window manager
  // would place it.
  void mark_user_position();
  // Moves the frame's top-left to (x, y) with the given inner size, physical pixels.
  void move_frame(std::int32_t x, std::int32_t y, int inner_width, int inner_height);
  // The part of `area` that other windows' struts leave free.
  Rect without_other_struts(Rect area) const;
  // Waits (bounded) until `done` holds, reading the X connection only;
  // answers whether it held.
  bool wait_until(const std::function<bool()>& done);
  bool is_viewable() const;
  bool withdrawn() const;
  // Maps the window withdrawn for a change of type again.
  void show_again();
  // Keyboard focus for the window just shown (a dock window asks the X server itself).
  void take_focus();
  // Gives the docked window the keyboard focus and asks the window manager
  // to make it the active window, as the user's own request at that time.
  void activate(guint32 time);
  void remember_workspace();
  void leave_every_workspace();
  void return_to_workspace();
  void write_strut(const Rect& strip);

  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_screen_changed(GdkScreen*, gpointer self);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_pin(gpointer self);
  static gboolean focus_dock_on_press(GtkWidget*, GdkEventButton* event, gpointer self);

  shell::Window* shell_window_;
  GtkWindow* window_;
  int min_width_;
  int min_height_;
  SavedOnTop saved_on_top_;
  DockEvents* events_ = nullptr;
  bool resizable_ = true;
  // The size hints last sent, to send again with the position marked as the user's.
  GdkGeometry size_hints_{};
  GdkWindowHints size_hints_mask_{};
  Frame frame_;
  bool docked_look_ = false;
  // Unmapped (GTK still has it mapped) until the new type is shown.
  bool withdrawn_for_type_ = false;
  // The free window's workspace (_NET_WM_DESKTOP) and stickiness, taken as
  // it docks and given back as it undocks.
  std::optional<unsigned long> free_workspace_;
  bool free_sticky_ = false;
  std::optional<unsigned long> workspace_to_restore_;
  GtkWidget* press_target_ = nullptr;  // the web view, which sees the clicks
  guint show_source_ = 0;
  guint pin_source_ = 0;
  int pin_attempts_ = 0;
  bool connected_ = false;
};

}  // namespace kelo::dock
