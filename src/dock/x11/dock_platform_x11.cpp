#include "dock/x11/dock_platform_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dock/dock_state.h"
#include "dock/strut_area.h"

namespace kelo::dock {
namespace {

// How long a move may take the window manager before we go on without its answer.
constexpr gint64 kMoveWaitMicroseconds = 1'000'000;

// This backend's own (see the class): pins that may fail in a row before the
// window is left where the window manager insists on putting it, so the two
// never fight forever.
constexpr int kMaxPinsAgainstWindowManager = 3;

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Rect monitor_rect(GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  const std::int64_t s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return Rect{clamp32(r.x * s), clamp32(r.y * s), clamp32((std::int64_t{r.x} + r.width) * s),
              clamp32((std::int64_t{r.y} + r.height) * s)};
}

// A window property of 32-bit items; empty when absent or of another form.
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &actual_format, &count, &after,
                         &data) == Success &&
      data && actual_type == type && actual_format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool net_wm_supports(GtkWindow* window, const char* atom) {
  return gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(GTK_WIDGET(window)),
                                             gdk_atom_intern_static_string(atom));
}

// Runs `job` as dock work, after any that is running (see run_dock_job).
gboolean run_as_dock_job(std::function<void()> job) {
  run_dock_job(std::move(job));
  return G_SOURCE_REMOVE;
}

}  // namespace

X11DockPlatform::X11DockPlatform(shell::Window& window, int min_width, int min_height, SavedOnTop saved_on_top)
    : shell_window_(&window),
      window_(window.gtk_window()),
      min_width_(min_width),
      min_height_(min_height),
      saved_on_top_(std::move(saved_on_top)) {
  g_object_ref(window_);
}

X11DockPlatform::~X11DockPlatform() {
  if (pin_source_) g_source_remove(pin_source_);
  if (show_source_) g_source_remove(show_source_);
  if (press_target_) {
    g_signal_handlers_disconnect_by_data(press_target_, this);
    g_object_unref(press_target_);
  }
  // The deferred passes and restarts still queued.
  while (g_idle_remove_by_data(this)) {
  }
  if (connected_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
    gdk_window_remove_filter(gdk_get_default_root_window(), on_root_event, this);
  }
  g_object_unref(window_);
}

void X11DockPlatform::connect() {
  connected_ = true;
  GtkWidget* widget = GTK_WIDGET(window_);
  // Before GTK's own handler, which ends the emission.
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  // Before the web view's own handler, which takes the press.
  if (shell_window_ && shell_window_->web_view()) {
    press_target_ = GTK_WIDGET(shell_window_->web_view());
    g_object_ref(press_target_);
    g_signal_connect(press_target_, "button-press-event", G_CALLBACK(focus_dock_on_press), this);
  }
  g_signal_connect(widget, "button-press-event", G_CALLBACK(focus_dock_on_press), this);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(on_screen_changed), this);
  g_signal_connect(screen, "size-changed", G_CALLBACK(on_screen_changed), this);
  // Other struts appearing or going (the work area), and a new window manager.
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, on_root_event, this);
}

GdkWindow* X11DockPlatform::gdk_window() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
  return gtk_widget_get_window(widget);
}

int X11DockPlatform::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

std::optional<Geometry> X11DockPlatform::outer_rect() const {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return std::nullopt;
  GdkRectangle r;
  if (docked_look_) {
    // A dock window has no frame. GDK would count one from _NET_FRAME_EXTENTS,
    // which some window managers (mutter) leave behind from the framed window.
    // The size is the server's: GDK learns a toplevel's new size only from a
    // configure event it has handled, and a geometry pass handles none, so
    // waiting on GDK's size outlasted every pass that changed it.
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    GdkDisplay* display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(display);
    const Status got =
        XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &width, &height, &border, &depth);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!got) return std::nullopt;
    gdk_window_get_origin(gdk, &r.x, &r.y);
    return Geometry{clamp32(std::int64_t{r.x} * scale()), clamp32(std::int64_t{r.y} * scale()), clamp32(width),
                    clamp32(height)};
  } else {
    gdk_window_get_frame_extents(gdk, &r);
  }
  const std::int64_t s = scale();
  return Geometry{clamp32(r.x * s), clamp32(r.y * s), clamp32(r.width * s), clamp32(r.height * s)};
}

// ---- the strip ---------------------------------------------------------------

bool X11DockPlatform::dock_supported() {
  // Tiling managers and some compositors keep no work area: a strut there
  // would reserve nothing, so the dock is not offered at all.
  return net_wm_supports(window_, "_NET_WM_STRUT_PARTIAL") && net_wm_supports(window_, "_NET_WORKAREA");
}

bool X11DockPlatform::pin_supported() {
  // A window manager that does not list the above state (sway's XWayland)
  // keeps nothing on top, and without one nothing does.
  return net_wm_supports(window_, "_NET_WM_STATE_ABOVE");
}

bool X11DockPlatform::begin_strip() { return gdk_window() && dock_supported(); }

void X11DockPlatform::release_strip() {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return;
  gdk_property_delete(gdk, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"));
  gdk_property_delete(gdk, gdk_atom_intern_static_string("_NET_WM_STRUT"));
}

Rect X11DockPlatform::without_other_struts(Rect area) const {
  GdkDisplay* gdk_display = gtk_widget_get_display(GTK_WIDGET(window_));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window root = DefaultRootWindow(display);
  GdkWindow* own = gdk_window();
  const Window self = own ? GDK_WINDOW_XID(own) : None;
  const ScreenSize screen{DisplayWidth(display, DefaultScreen(display)),
                          DisplayHeight(display, DefaultScreen(display))};
  const Atom partial_atom = XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False);
  const Atom strut_atom = XInternAtom(display, "_NET_WM_STRUT", False);

  std::vector<Strut> struts;
  gdk_x11_display_error_trap_push(gdk_display);  // clients may vanish while we look
  for (unsigned long client : cardinals(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
    if (client == self) continue;
    const auto as_values = [](const std::vector<unsigned long>& items) {
      std::vector<std::int64_t> values;
      values.reserve(items.size());
      for (unsigned long item : items) values.push_back(static_cast<std::int64_t>(item & 0xffffffffUL));
      return values;
    };
    if (std::vector<std::int64_t> v = as_values(cardinals(display, client, partial_atom, XA_CARDINAL));
        v.size() >= 12) {
      Strut strut;
      std::copy_n(v.begin(), 12, strut.begin());
      struts.push_back(strut);
    } else if (v = as_values(cardinals(display, client, strut_atom, XA_CARDINAL)); v.size() >= 4) {
      struts.push_back(whole_edge_strut(std::span<const std::int64_t, 4>(v.data(), 4), screen));
    }
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return free_area(area, struts, screen);
}

Rect X11DockPlatform::offered_area(const Rect& monitor) { return without_other_struts(monitor); }

Rect X11DockPlatform::reserve_strip(const Rect& strip) {
  if (!gdk_window() || strip.right <= 0 || strip.bottom <= strip.top) return Rect{};
  write_strut(strip);
  return strip;
}

void X11DockPlatform::write_strut(const Rect& strip) {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return;
  const Strut strut = left_strip_strut(strip);
  gulong partial[12];
  std::transform(strut.begin(), strut.end(), partial, [](std::int64_t v) { return static_cast<gulong>(v); });
  const gulong whole[4] = {partial[0], partial[1], partial[2], partial[3]};
  const GdkAtom cardinal = gdk_atom_intern_static_string("CARDINAL");
  gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"), cardinal, 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(partial), 12);
  gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_STRUT"), cardinal, 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(whole), 4);
}

// ---- the window --------------------------------------------------------------

Result<Geometry> X11DockPlatform::window_rect() {
  std::optional<Geometry> outer = outer_rect();
  if (!outer) return fail("The main window has no native window");
  return *outer;
}

void X11DockPlatform::fix_size_hints(int inner_width, int inner_height) {
  // Equal minimum and maximum: the window manager offers no resizing and
  // GTK still lets us set the size (a non-resizable GTK window would not).
  GdkGeometry hints{};
  hints.min_width = hints.max_width = inner_width;
  hints.min_height = hints.max_height = inner_height;
  set_size_hints(hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void X11DockPlatform::mark_user_position() {
  // A window mapped without a position of the user's own is placed by the
  // window manager's rules: openbox showed the new dock at 629,0 first, and
  // kwin once put the undocked window at 630,80 and kept it there. Told the
  // window manager only, with the size hints last sent; GTK keeps its own
  // without the mark.
  if (GdkWindow* gdk = gdk_window()) {
    gdk_window_set_geometry_hints(gdk, &size_hints_, static_cast<GdkWindowHints>(size_hints_mask_ | GDK_HINT_USER_POS));
  }
}

void X11DockPlatform::set_size_hints(const GdkGeometry& hints, GdkWindowHints mask) {
  size_hints_ = hints;
  size_hints_mask_ = mask;
  gtk_window_set_geometry_hints(window_, nullptr, const_cast<GdkGeometry*>(&hints), mask);
  // GTK hands its hints to the window manager only on its next layout pass,
  // after the move we are about to ask for: the window manager would hold
  // the window to the old size meanwhile, so they go out now as well.
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gtk_widget_get_realized(widget)) {
    gdk_window_set_geometry_hints(gtk_widget_get_window(widget), &hints, mask);
  }
}

Result<void> X11DockPlatform::set_window_rect(const Geometry& rect) {
  if (!gdk_window()) return fail("The main window has no native window");
  const int s = scale();
  const Frame f = gtk_window_get_decorated(window_) ? frame_ : Frame{};
  const int inner_width = std::max(1, (rect.width - f.left - f.right) / s);
  const int inner_height = std::max(1, (rect.height - f.top - f.bottom) / s);
  const bool hidden = withdrawn_for_type_;
  if (!resizable_) fix_size_hints(inner_width, inner_height);
  if (hidden) mark_user_position();
  gtk_window_resize(window_, inner_width, inner_height);
  GtkWidget* widget = GTK_WIDGET(window_);
  if (hidden) {
    // Withdrawn for a change of type: placed and sized first (GTK would
    // resize it only after the map), then shown where it belongs.
    gdk_window_move_resize(gtk_widget_get_window(widget), rect.x / s, rect.y / s, inner_width, inner_height);
    show_again();
  } else if (docked_look_) {
    // A dock is configured directly: window managers grant a dock's own
    // requests, and some (mutter) ignore move-resize messages for docks.
    gdk_window_move_resize(gtk_widget_get_window(widget), rect.x / s, rect.y / s, inner_width, inner_height);
  } else {
    move_frame(rect.x, rect.y, inner_width * s, inner_height * s);
  }
  // A shown dock is resized without waiting: window managers that resize in
  // step with the client's drawing (_NET_WM_SYNC_REQUEST, mutter) would not
  // answer while the UI thread waits, and a dock's own requests are granted.
  // Configure events pin it should anything else move it meanwhile.
  if (docked_look_ && !hidden) return {};
  if (hidden && !docked_look_ && wait_until([&] { return is_viewable(); }) && outer_rect() != rect) {
    // A window manager places a window it maps by its own rules (openbox
    // keeps it inside the screen): a free window that hung past an edge is
    // asked for again as the user's own move, which it grants.
    move_frame(rect.x, rect.y, inner_width * s, inner_height * s);
  }
  // A withdrawn window already has its new geometry before it is mapped:
  // it has arrived once it is shown there.
  const bool arrived = wait_until([&] { return (!hidden || is_viewable()) && outer_rect() == rect; });
  if (hidden && arrived) take_focus();
  // Not there yet (the window manager placed it elsewhere): try again once
  // this pass is over, as for a move by anyone else.
  if (!arrived && !pin_source_) pin_source_ = g_idle_add(on_pin, this);
  return {};
}

void X11DockPlatform::move_frame(std::int32_t x, std::int32_t y, int inner_width, int inner_height) {
  GdkWindow* gdk = gdk_window();
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_MOVERESIZE_WINDOW"))) {
    gtk_window_move(window_, x / scale(), y / scale());
    return;
  }
  // Asked of the window manager rather than configured directly: some window
  // managers (openbox) re-place a window whose plain configure request asks
  // for (0, 0), which is exactly where the dock goes.
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk);
  event.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
  event.xclient.format = 32;
  constexpr long kNorthWest = NorthWestGravity;
  constexpr long kAllFields = (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11);
  // Sent as the user's own request (source 2): the dock places the window
  // where the user asked for it, and openbox applies placement rules to
  // requests marked as the application's.
  constexpr long kUserRequest = 2L << 12;
  event.xclient.data.l[0] = kNorthWest | kAllFields | kUserRequest;
  event.xclient.data.l[1] = x;
  event.xclient.data.l[2] = y;
  event.xclient.data.l[3] = inner_width;
  event.xclient.data.l[4] = inner_height;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

bool X11DockPlatform::wait_until(const std::function<bool()>& done) {
  // Waits on the X connection alone: no other event source is dispatched,
  // so no other dock work, command or window event can run inside a
  // geometry pass. GDK handles the events that arrive meanwhile afterwards.
  GdkWindow* gdk = gdk_window();
  if (!gdk) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const gint64 deadline = g_get_monotonic_time() + kMoveWaitMicroseconds;
  for (;;) {
    if (done()) return true;
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return false;
    XFlush(display);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, static_cast<int>(std::min<gint64>(left / 1000 + 1, 10))) > 0) {
      XEventsQueued(display, QueuedAfterReading);  // into Xlib's queue, for GDK later
    }
  }
}

bool X11DockPlatform::is_viewable() const {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return false;
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  const Status got = XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &attributes);
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  return got && attributes.map_state == IsViewable;
}

bool X11DockPlatform::withdrawn() const {
  // The window manager drops WM_STATE (or sets it to withdrawn) once it has
  // let go of the window; only then does a new type take effect on the next map.
  GdkWindow* gdk = gdk_window();
  if (!gdk) return true;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  std::vector<unsigned long> state = cardinals(display, GDK_WINDOW_XID(gdk), wm_state, wm_state);
  return state.empty() || state[0] == WithdrawnState;
}

void X11DockPlatform::set_docked_look(bool docked) {
  // The docked look on X11 is a dock window: window managers leave docks
  // unframed, where they are put and out of their own struts, but change a
  // window's type only while it is unmapped.
  const GdkWindowTypeHint type = docked ? GDK_WINDOW_TYPE_HINT_DOCK : GDK_WINDOW_TYPE_HINT_NORMAL;
  docked_look_ = docked;
  if (gtk_window_get_type_hint(window_) == type) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk = gdk_window();
  if (gdk && gtk_widget_get_mapped(widget) && gdk_window_is_visible(gdk)) {
    if (docked) remember_workspace();
    // Withdrawn below GTK, which keeps the window mapped meanwhile. GTK's
    // own hide forgets the configure requests it still waits for but not the
    // frozen updates each of them holds: a request the window manager had
    // not answered yet (kwin under load) left the window frozen for good,
    // never drawing and never handling another event. The web view also
    // keeps its picture this way, to draw at once when the window is back.
    gdk_window_hide(gdk);
    withdrawn_for_type_ = true;
    (void)wait_until([&] { return withdrawn(); });
  }
  gtk_window_set_type_hint(window_, type);
  // GTK passes the type on to its window only while that is unmapped for GTK.
  if (gdk) gdk_window_set_type_hint(gdk, type);
  if (!docked) leave_every_workspace();
  // Shown again by the move that follows; should none follow, once this pass ends.
  if (withdrawn_for_type_ && !show_source_) {
    show_source_ = g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* p = static_cast<X11DockPlatform*>(self);
          p->show_source_ = 0;
          if (p->withdrawn_for_type_) {
            p->show_again();
            p->take_focus();
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void X11DockPlatform::show_again() {
  withdrawn_for_type_ = false;
  if (GdkWindow* gdk = gdk_window()) gdk_window_show(gdk);
}

void X11DockPlatform::remember_workspace() {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const std::vector<unsigned long> desktop =
      cardinals(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL);
  free_workspace_ = desktop.empty() ? std::nullopt : std::optional<unsigned long>(desktop[0]);
  free_sticky_ = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_STICKY) != 0;
}

void X11DockPlatform::leave_every_workspace() {
  // A dock belongs to every workspace, and GDK learned that from the window
  // manager: unless the free window was sticky itself, it is told otherwise
  // before it maps again (GDK writes the workspace state from its own).
  if (free_sticky_) {
    gtk_window_stick(window_);
  } else {
    gtk_window_unstick(window_);
    workspace_to_restore_ = free_workspace_;
  }
}

void X11DockPlatform::return_to_workspace() {
  const std::optional<unsigned long> workspace = std::exchange(workspace_to_restore_, std::nullopt);
  GdkWindow* gdk = gdk_window();
  // 0xFFFFFFFF is "every workspace", which unsticking has taken care of.
  if (!workspace || *workspace == 0xFFFFFFFFul || !gdk) return;
  // Mapped without a workspace of its own, the window is on the current
  // one: the window manager is asked only when the user has switched.
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const std::vector<unsigned long> current =
      cardinals(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL);
  if (!current.empty() && current[0] == *workspace) return;
  gdk_x11_window_move_to_desktop(gdk, static_cast<guint32>(*workspace));
}

void X11DockPlatform::take_focus() {
  if (!docked_look_) {
    // Back on the workspace it was on before it docked, should the user
    // have switched meanwhile.
    return_to_workspace();
    gtk_window_present(window_);
    return;
  }
  // A dock window gets no focus from the window manager; it takes it itself,
  // with the server's time of now: the window manager moved the focus on
  // when the window was withdrawn, after the click that changed the mode, and
  // the X server ignores a focus change older than the last one.
  (void)wait_until([&] { return is_viewable(); });
  if (GdkWindow* gdk = gdk_window()) activate(gdk_x11_get_server_time(gdk));
}

void X11DockPlatform::activate(guint32 time) {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* xdisplay = GDK_WINDOW_XDISPLAY(gdk);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(xdisplay, GDK_WINDOW_XID(gdk), RevertToParent, time);
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = GDK_WINDOW_XID(gdk);
  activate.xclient.message_type = XInternAtom(xdisplay, "_NET_ACTIVE_WINDOW", False);
  activate.xclient.format = 32;
  constexpr long kUserRequest = 2;
  activate.xclient.data.l[0] = kUserRequest;
  activate.xclient.data.l[1] = static_cast<long>(time);
  XSendEvent(xdisplay, DefaultRootWindow(xdisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &activate);
  XFlush(xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean X11DockPlatform::focus_dock_on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* p = static_cast<X11DockPlatform*>(self);
  if (!p->docked_look_ || event->type != GDK_BUTTON_PRESS) return FALSE;
  // Window managers do not focus a dock on a click: the dock asks for the
  // focus itself, with the click's own time (kwin honours only this), and
  // asks the window manager to make it the active window as the user's own
  // request (mutter applies its focus-stealing rules to a request marked as
  // the application's and then hands the focus back to the window it last
  // activated); then the page handles the click as usual.
  p->activate(event->time);
  return FALSE;
}

Result<void> X11DockPlatform::set_z_order(ZOrder order) {
  GdkWindow* gdk = gdk_window();
  if (!gdk) return fail("The main window has no native window");
  // The always-on-top band is the window manager's "above" state, set by
  // set_always_on_top; here only the place within the band changes.
  if (order == ZOrder::Top) gdk_window_raise(gdk);
  if (order == ZOrder::Bottom) gdk_window_lower(gdk);
  return {};
}

bool X11DockPlatform::is_zoomed() { return gtk_window_is_maximized(window_); }

std::optional<Rect> X11DockPlatform::primary_monitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
  if (!monitor) return std::nullopt;
  // A strut can reserve only a strip that starts at the screen's left edge.
  std::vector<Rect> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_rect(m));
  }
  return dock_monitor(monitor_rect(monitor), monitors);
}

std::optional<Rect> X11DockPlatform::nearest_work_area(const Geometry& rect) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<Rect> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_rect(monitor));
  }
  const std::optional<std::size_t> nearest = nearest_monitor(rect, monitors);
  // Computed from the other windows' struts rather than read from the window
  // manager's work area, which may still count our own strip just after it
  // was given back.
  if (!nearest) return std::nullopt;
  return without_other_struts(monitors[*nearest]);
}

Result<void> X11DockPlatform::set_always_on_top(bool on_top) {
  if (shell_window_) {
    shell_window_->set_always_on_top(on_top);
  } else {
    gtk_window_set_keep_above(window_, on_top);
  }
  return {};
}

Result<void> X11DockPlatform::set_resizable(bool resizable) {
  resizable_ = resizable;
  if (resizable) {
    GdkGeometry hints{};
    hints.min_width = min_width_;
    hints.min_height = min_height_;
    set_size_hints(hints, GDK_HINT_MIN_SIZE);
  } else {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    fix_size_hints(width, height);
  }
  return {};
}

Result<void> X11DockPlatform::set_decorations(bool decorations) {
  gtk_window_set_decorated(window_, decorations);
  return {};
}

Result<void> X11DockPlatform::post_reflow() {
  g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* p = static_cast<X11DockPlatform*>(self);
        return run_as_dock_job([p] {
          if (p->events_) p->events_->reflow();
        });
      },
      this);
  return {};
}

void X11DockPlatform::window_destroyed() {
  shell_window_ = nullptr;
  if (events_) events_->window_closing();
}

void X11DockPlatform::emit_dock_state(const DockStatus& status) {
  if (shell_window_) shell_window_->emit("dock-state", nlohmann::ordered_json::parse(to_json_text(status)));
}

// ---- events --------------------------------------------------------------------

gboolean X11DockPlatform::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* p = static_cast<X11DockPlatform*>(self);
  const std::optional<Geometry> outer = p->outer_rect();
  if (!outer) return FALSE;

  GdkWindow* gdk = p->gdk_window();
  if (gtk_window_get_decorated(p->window_) && gdk) {
    // Remember the frame, to turn outer rectangles into inner sizes later.
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int s = p->scale();
    const std::int64_t right = (std::int64_t{x} + gdk_window_get_width(gdk)) * s;
    const std::int64_t bottom = (std::int64_t{y} + gdk_window_get_height(gdk)) * s;
    const Frame f{x * s - outer->x, static_cast<int>(std::int64_t{outer->x} + outer->width - right), y * s - outer->y,
                  static_cast<int>(std::int64_t{outer->y} + outer->height - bottom)};
    if (f.left >= 0 && f.right >= 0 && f.top >= 0 && f.bottom >= 0) p->frame_ = f;
  }

  if (!p->events_) return FALSE;
  const std::optional<Geometry> pin = p->events_->pinned_rect();
  if (!pin || *pin == *outer) {
    p->pin_attempts_ = 0;
  } else if (!p->pin_source_ && p->pin_attempts_ < kMaxPinsAgainstWindowManager) {
    // Moved or resized by someone else while docked: put it back, outside
    // this event so the move can wait for the window manager.
    p->pin_source_ = g_idle_add(on_pin, p);
  }
  return FALSE;
}

gboolean X11DockPlatform::on_pin(gpointer self) {
  auto* p = static_cast<X11DockPlatform*>(self);
  p->pin_source_ = 0;
  return run_as_dock_job([p] {
    if (!p->events_) return;
    const std::optional<Geometry> pin = p->events_->pinned_rect();
    if (pin && p->outer_rect() != pin && p->pin_attempts_ < kMaxPinsAgainstWindowManager) {
      ++p->pin_attempts_;
      (void)p->set_window_rect(*pin);
    }
  });
}

gboolean X11DockPlatform::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* p = static_cast<X11DockPlatform*>(self);
  DockEvents* events = p->events_;
  if (!events) return FALSE;
  const auto entered = [&](GdkWindowState flag) {
    return (event->changed_mask & flag) && (event->new_window_state & flag);
  };
  // The window manager has already acted; undo what a docked window refuses.
  if (entered(GDK_WINDOW_STATE_MAXIMIZED) && events->drops_system_command(SystemCommand::Maximize)) {
    gtk_window_unmaximize(p->window_);
  }
  if (entered(GDK_WINDOW_STATE_FULLSCREEN) && events->drops_system_command(SystemCommand::Maximize)) {
    gtk_window_unfullscreen(p->window_);
  }
  if (entered(GDK_WINDOW_STATE_ICONIFIED) && events->drops_system_command(SystemCommand::Minimize)) {
    gtk_window_deiconify(p->window_);
  }
  return FALSE;
}

void X11DockPlatform::on_screen_changed(GdkScreen*, gpointer self) {
  if (DockEvents* events = static_cast<X11DockPlatform*>(self)->events_) events->environment_changed();
}

void X11DockPlatform::on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  if (DockEvents* events = static_cast<X11DockPlatform*>(self)->events_) events->environment_changed();
}

GdkFilterReturn X11DockPlatform::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  auto* p = static_cast<X11DockPlatform*>(self);
  if (!p->events_) return GDK_FILTER_CONTINUE;
  Display* display = event->xproperty.display;
  if (event->xproperty.atom == XInternAtom(display, "_NET_WORKAREA", False)) {
    p->events_->strip_notice(StripNotice::PositionChanged, false);
  } else if (event->xproperty.atom == XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False)) {
    // A new window manager: reserve the strip again, once the current event is handled.
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* platform = static_cast<X11DockPlatform*>(data);
          return run_as_dock_job([platform] {
            if (platform->events_) platform->events_->shell_restarted();
          });
        },
        p);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace kelo::dock
