/*
 * Answers the page's calls for window, event and application data by name. A fixed table pairs
 * each granted name with a handler, and find_shell_operation is the only way in. A handler reads
 * and checks its arguments from the ShellCall, acts on the calling window or the application, and
 * answers the call once, with a value, JSON null or the argument's error. Read-only queries share
 * one wrapper that turns their result into the answer. Geometry is taken from GDK and reported in
 * physical pixels, so GDK's values are multiplied by a scale factor on the way out.
 */
#include "shell/gtk/shell_operations.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "shell/gtk/application.h"

namespace kelo::shell {

namespace {

using nlohmann::json;

json size_json(std::int64_t width, std::int64_t height) { return {{"width", width}, {"height", height}}; }
json position_json(std::int64_t x, std::int64_t y) { return {{"x", x}, {"y", y}}; }

// A monitor in physical pixels, or null.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  // GDK gives geometry in application pixels. A monitor of 1920 by 1080 at scale 2 is reported as
  // 3840 by 2160, and the 64-bit scale makes the products 64-bit too.
  const std::int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  // GDK may know no model, and a null pointer cannot become a JSON string, so the name is then
  // answered as JSON null.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", position_json(r.x * scale, r.y * scale)},
          {"size", size_json(r.width * scale, r.height * scale)},
          {"scaleFactor", scale}};
}

// Null until the GTK window is realized, so callers check it before asking GDK anything.
GdkWindow* native(Window& window) { return gtk_widget_get_window(GTK_WIDGET(window.gtk_window())); }

GdkWindowState window_state(Window& window) {
  GdkWindow* gdk = native(window);
  // Without a GDK window no state bit is set, so a query such as is_maximized answers false
  // instead of failing.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool has_state(Window& window, GdkWindowState bit) { return (window_state(window) & bit) != 0; }

// The answer for a query: its value as JSON.
template <typename Query>
void reply(ShellCall& call, Query query) {
  call.answer(json(query(call.window)));
}

// An event sent without a payload is delivered with null and not refused.
json payload(const ShellCall& call) { return call.raw_args.contains("payload") ? call.raw_args["payload"] : json(); }

void listen(ShellCall& call) {
  auto event = call.args.string("event");
  if (!event) return call.answer(event.error());
  // The id answered here is what the page later passes to unlisten as "eventId".
  call.answer(json(call.window.add_listener(*event)));
}

void unlisten(ShellCall& call) {
  auto id = call.args.integer("eventId");
  if (!id) return call.answer(id.error());
  call.window.remove_listener(static_cast<std::uint64_t>(*id));
  call.answer(json());
}

void emit(ShellCall& call) {
  auto event = call.args.string("event");
  if (!event) return call.answer(event.error());
  // Reaches every window whose page listens, the sender's included; emit_to picks out one window
  // by its label.
  call.app.emit(*event, payload(call));
  call.answer(json());
}

void emit_to(ShellCall& call) {
  auto target = call.args.string("target");
  if (!target) return call.answer(target.error());
  auto event = call.args.string("event");
  if (!event) return call.answer(event.error());
  // A label that names no window is not an error: nothing is delivered and the call is still
  // answered with null.
  if (Window* to = call.app.window(*target)) to->emit(*event, payload(call));
  call.answer(json());
}

// Closes without asking the page, unlike close. The reference taken for the idle callback keeps
// the GtkWindow pointer valid until the callback has run, even if the window goes away by another
// path first.
void destroy(ShellCall& call) {
  call.answer(json());
  // After the answer has left: the web view goes with the window.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        // Gives back the reference taken when the callback was queued; without it the window
        // object would leak.
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(call.window.gtk_window()));
}

void close(ShellCall& call) {
  // Answered first, because request_close may close the window at once when the page does not
  // listen for the request, and the web view that receives the answer would go with it.
  call.answer(json());
  call.window.request_close();
}

void set_always_on_top(ShellCall& call) {
  auto on = call.args.boolean("value");
  if (!on) return call.answer(on.error());
  // is_always_on_top reads the flag kept by Window and not GTK's state, so the change must go
  // through Window too.
  call.window.set_always_on_top(*on);
  call.answer(json());
}

void toggle_maximize(ShellCall& call) {
  // The choice rests on the state GDK last reported. Maximizing is a request to the window
  // manager, so the answer may leave before the change shows in is_maximized.
  if (has_state(call.window, GDK_WINDOW_STATE_MAXIMIZED)) {
    gtk_window_unmaximize(call.window.gtk_window());
  } else {
    gtk_window_maximize(call.window.gtk_window());
  }
  call.answer(json());
}

// What an X window can take; larger values would overflow GTK's ints.
constexpr std::int64_t kMaxCoordinate = 32767;

// Both coordinates are checked before the move, so a bad y leaves the window where it was. The
// limits are those of a signed 16-bit number, -32768 to 32767.
void set_position(ShellCall& call) {
  auto x = call.args.integer_in("x", -kMaxCoordinate - 1, kMaxCoordinate);
  if (!x) return call.answer(x.error());
  auto y = call.args.integer_in("y", -kMaxCoordinate - 1, kMaxCoordinate);
  if (!y) return call.answer(y.error());
  gtk_window_move(call.window.gtk_window(), static_cast<int>(*x), static_cast<int>(*y));
  call.answer(json());
}

void set_size(ShellCall& call) {
  auto width = call.args.integer_in("width", 0, kMaxCoordinate);
  if (!width) return call.answer(width.error());
  auto height = call.args.integer_in("height", 0, kMaxCoordinate);
  if (!height) return call.answer(height.error());
  // A size of 0 passes the check but GTK takes only positive sizes, so 0 by 600 becomes 1 by 600.
  gtk_window_resize(call.window.gtk_window(), static_cast<int>(std::max<std::int64_t>(1, *width)),
                    static_cast<int>(std::max<std::int64_t>(1, *height)));
  call.answer(json());
}

json outer_size(Window& window) {
  GdkRectangle frame{};
  // The frame extents include the window manager's title bar and borders, which inner_size leaves
  // out. Without a GDK window the frame stays zero and the answer is 0 by 0.
  if (GdkWindow* gdk = native(window)) gdk_window_get_frame_extents(gdk, &frame);
  return size_json(std::int64_t{frame.width} * window.scale_factor(),
                   std::int64_t{frame.height} * window.scale_factor());
}

json inner_position(Window& window) {
  int x = 0, y = 0;
  if (GdkWindow* gdk = native(window)) gdk_window_get_origin(gdk, &x, &y);
  return position_json(std::int64_t{x} * window.scale_factor(), std::int64_t{y} * window.scale_factor());
}

// "dark" when GTK draws dark widgets (the preference, or a theme named as
// dark), else "light".
json theme(Window&) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands over a copy of the theme name, so it is freed once the std::string holds
  // the text.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const std::string theme_name = name ? name : "";
  g_free(name);
  // The preference alone is enough. Otherwise the ending decides, with case respected:
  // "Adwaita-dark" and "Adwaita:dark" are dark, "Adwaita" is light.
  const bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return dark ? "dark" : "light";
}

GdkDisplay* display() { return gdk_display_get_default(); }

json current_monitor(Window& window) {
  GdkWindow* gdk = native(window);
  return monitor_json(gdk && display() ? gdk_display_get_monitor_at_window(display(), gdk) : nullptr);
}

json primary_monitor(Window&) {
  GdkDisplay* d = display();
  if (!d) return nullptr;
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  // X servers without RandR's primary output name none: the first stands in.
  if (!primary && gdk_display_get_n_monitors(d) > 0) primary = gdk_display_get_monitor(d, 0);
  // With no monitor at all the pointer is still null here, and monitor_json answers null.
  return monitor_json(primary);
}

json available_monitors(Window&) {
  json list = json::array();
  if (GdkDisplay* d = display()) {
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  }
  return list;
}

// The monitor holding a point given in physical pixels; null when none does.
void monitor_from_point(ShellCall& call) {
  auto x = call.args.integer_in("x", -kMaxCoordinate - 1, kMaxCoordinate);
  if (!x) return call.answer(x.error());
  auto y = call.args.integer_in("y", -kMaxCoordinate - 1, kMaxCoordinate);
  if (!y) return call.answer(y.error());
  GdkDisplay* d = display();
  // Testing the display in the loop condition lets a missing display fall through to the null
  // answer below.
  for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(d, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    const std::int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // The right and bottom edges are excluded, so neighbours never both claim a point. With two
    // 1920-wide monitors side by side at scale 1, x = 1919 is on the first and x = 1920 on the
    // second.
    if (*x >= r.x * scale && *x < (r.x + r.width) * scale && *y >= r.y * scale && *y < (r.y + r.height) * scale) {
      return call.answer(monitor_json(monitor));
    }
  }
  call.answer(json(nullptr));
}

// The pointer on the screen, physical pixels; null without a pointer.
json cursor_position(Window& window) {
  GdkDisplay* d = display();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return position_json(std::int64_t{x} * window.scale_factor(), std::int64_t{y} * window.scale_factor());
}

json all_windows(ShellCall& call) {
  json labels = json::array();
  for (const auto& label : call.app.window_labels()) labels.push_back(label);
  return labels;
}

struct Entry {
  std::string_view name;
  ShellOperation run;
};

// Wraps an expression over `window` in a handler that answers its value. The fixed json return
// type lets strings, numbers, booleans and null pass alike. GTK's gboolean is an int, so entries
// compare it with FALSE to answer true or false and not 1 or 0. A comma outside parentheses would
// split the macro argument.
#define KELO_QUERY(expression) \
  [](ShellCall& call) { reply(call, []([[maybe_unused]] Window& window) -> json { return expression; }); }

// The grant: events, the main window's few actions and its read-only queries,
// the application's name and version. No file, process, shell-open, HTTP or
// decoration-changing operation is in it.
const std::array kOperations = {
    Entry{"plugin:event|emit", emit},
    Entry{"plugin:event|emit_to", emit_to},
    Entry{"plugin:event|listen", listen},
    Entry{"plugin:event|unlisten", unlisten},
    Entry{"plugin:window|close", close},
    Entry{"plugin:window|destroy", destroy},
    Entry{"plugin:window|set_always_on_top", set_always_on_top},
    Entry{"plugin:window|set_position", set_position},
    Entry{"plugin:window|set_size", set_size},
    Entry{"plugin:window|toggle_maximize", toggle_maximize},
    Entry{"plugin:window|get_all_windows", [](ShellCall& call) { call.answer(all_windows(call)); }},
    Entry{"plugin:window|title", KELO_QUERY(gtk_window_get_title(window.gtk_window()))},
    Entry{"plugin:window|theme", KELO_QUERY(theme(window))},
    Entry{"plugin:window|scale_factor", KELO_QUERY(window.scale_factor())},
    Entry{"plugin:window|inner_position", KELO_QUERY(inner_position(window))},
    Entry{"plugin:window|outer_position", KELO_QUERY(position_json(window.observe().x, window.observe().y))},
    Entry{"plugin:window|inner_size", KELO_QUERY(size_json(window.observe().width, window.observe().height))},
    Entry{"plugin:window|outer_size", KELO_QUERY(outer_size(window))},
    Entry{"plugin:window|current_monitor", KELO_QUERY(current_monitor(window))},
    Entry{"plugin:window|primary_monitor", KELO_QUERY(primary_monitor(window))},
    Entry{"plugin:window|available_monitors", KELO_QUERY(available_monitors(window))},
    Entry{"plugin:window|monitor_from_point", monitor_from_point},
    Entry{"plugin:window|cursor_position", KELO_QUERY(cursor_position(window))},
    Entry{"plugin:window|is_always_on_top", KELO_QUERY(window.always_on_top())},
    Entry{"plugin:window|is_closable", KELO_QUERY(gtk_window_get_deletable(window.gtk_window()) != FALSE)},
    Entry{"plugin:window|is_decorated", KELO_QUERY(gtk_window_get_decorated(window.gtk_window()) != FALSE)},
    Entry{"plugin:window|is_enabled", KELO_QUERY(gtk_widget_get_sensitive(GTK_WIDGET(window.gtk_window())) != FALSE)},
    Entry{"plugin:window|is_focused", KELO_QUERY(gtk_window_is_active(window.gtk_window()) != FALSE)},
    Entry{"plugin:window|is_fullscreen", KELO_QUERY(has_state(window, GDK_WINDOW_STATE_FULLSCREEN))},
    Entry{"plugin:window|is_maximizable", KELO_QUERY(gtk_window_get_resizable(window.gtk_window()) != FALSE)},
    Entry{"plugin:window|is_maximized", KELO_QUERY(has_state(window, GDK_WINDOW_STATE_MAXIMIZED))},
    Entry{"plugin:window|is_minimizable", KELO_QUERY(true)},
    Entry{"plugin:window|is_minimized", KELO_QUERY(has_state(window, GDK_WINDOW_STATE_ICONIFIED))},
    Entry{"plugin:window|is_resizable", KELO_QUERY(gtk_window_get_resizable(window.gtk_window()) != FALSE)},
    Entry{"plugin:window|is_visible", KELO_QUERY(gtk_widget_get_visible(GTK_WIDGET(window.gtk_window())) != FALSE)},
    Entry{"plugin:app|version", [](ShellCall& call) { call.answer(json(call.app.config().version)); }},
    Entry{"plugin:app|name", [](ShellCall& call) { call.answer(json(call.app.config().product_name)); }},
    Entry{"plugin:app|identifier", [](ShellCall& call) { call.answer(json(call.app.config().identifier)); }},
};

#undef KELO_QUERY

}  // namespace

// Names must match exactly, and the first match wins if a name is entered twice. Null means the
// name is not granted, so the caller must check before running the result.
ShellOperation find_shell_operation(std::string_view name) {
  for (const auto& entry : kOperations) {
    if (entry.name == name) return entry.run;
  }
  return nullptr;
}

}  // namespace kelo::shell
