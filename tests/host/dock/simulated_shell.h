#pragma once

// A desktop shell and main window in memory, for driving the dock logic the
// way a real platform does: calls that move the window ask the dock's events
// synchronously, posted reflows wait until delivered, and any call can be
// made to fail.

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dock/dock_platform.h"
#include "dock/strut_area.h"

namespace kelo::dock {

// Readable rectangles in test failures.
inline void PrintTo(const Geometry& g, std::ostream* out) {
  *out << "{" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << "}";
}
inline void PrintTo(const Rect& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << " .. " << r.right << ", " << r.bottom << "}";
}

}  // namespace kelo::dock

namespace kelo::dock::testing {

struct Monitor {
  Rect bounds;
  Rect work;
};

// What the simulated desktop holds; lives in the test so it can be inspected
// after the state has taken ownership of the platform.
struct Desktop {
  std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};  // primary first
  std::int32_t others_on_left = 0;   // width held by other docks on the primary's left edge
  std::int32_t max_grant_width = 0;  // when positive, the shell grants at most this width
  bool grant_empty = false;          // the shell shrinks every request to nothing
  bool refuse_new = false;
  bool monitor_unavailable = false;
  bool can_dock = true;           // the window manager reserves strips
  bool can_pin = true;            // the window manager keeps windows above others
  std::set<std::string> failing;  // names of calls that fail

  Geometry window{0, 24, 340, 780};
  bool zoomed = false;
  bool on_top = false;
  bool decorations = true;
  bool resizable = true;
  bool shadow = true;
  bool docked_corners = false;
  ZOrder z = ZOrder::NotTopmost;
  bool saved_on_top = false;  // alwaysOnTop in device-settings.json

  bool shell_registered = false;
  Rect reserved;  // what the shell reserves for our strip

  std::vector<std::string> calls;
  int posted = 0;
  std::vector<DockStatus> events;

  // The dock's events, given by the state as it takes the platform.
  DockEvents* dock = nullptr;
  // Runs inside set_window_rect before the move lands, like a window message
  // delivered synchronously during the move.
  std::function<void()> during_move;

  // The root window: the box around every monitor.
  ScreenSize screen() const {
    ScreenSize size;
    for (const Monitor& m : monitors) {
      size.width = std::max<std::int64_t>(size.width, m.bounds.right);
      size.height = std::max<std::int64_t>(size.height, m.bounds.bottom);
    }
    return size;
  }

  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

  // Delivers every posted reflow, as the event loop would.
  void run_posted() {
    while (posted > 0) {
      --posted;
      dock->reflow();
    }
  }
};

class SimulatedShell : public DockPlatform {
 public:
  explicit SimulatedShell(Desktop& desktop) : d_(desktop) {}

  void set_events(DockEvents& events) override { d_.dock = &events; }

  bool dock_supported() override { return d_.can_dock; }
  bool pin_supported() override { return d_.can_pin; }
  bool begin_strip() override {
    log("begin_strip");
    if (d_.refuse_new) return false;
    d_.shell_registered = true;
    return true;
  }
  void release_strip() override {
    log("release_strip");
    d_.shell_registered = false;
    d_.reserved = {};
  }
  Rect offered_area(const Rect& monitor) override {
    log("offered_area");
    // Other docks' strips, reserved the way X11 panels reserve them.
    std::vector<Strut> others;
    if (d_.others_on_left > 0) {
      others.push_back(left_strip_strut({monitor.left, monitor.top, monitor.left + d_.others_on_left, monitor.bottom}));
    }
    return free_area(monitor, others, d_.screen());
  }
  Rect reserve_strip(const Rect& strip) override {
    log("reserve_strip");
    Rect granted = strip;
    if (d_.max_grant_width > 0) granted.right = std::min(granted.right, granted.left + d_.max_grant_width);
    if (d_.grant_empty) granted.right = granted.left;
    d_.reserved = granted;
    return granted;
  }

  Result<Geometry> window_rect() override {
    if (auto f = check("window_rect"); !f) return f.error();
    return d_.window;
  }
  Result<void> set_window_rect(const Geometry& rect) override {
    if (auto f = check("set_window_rect"); !f) return f;
    Geometry target = rect;
    if (d_.dock) {
      if (auto pin = d_.dock->pinned_rect()) target = *pin;
    }
    if (d_.during_move) d_.during_move();
    d_.window = target;
    return {};
  }
  Result<void> set_z_order(ZOrder order) override {
    if (auto f = check("set_z_order"); !f) return f;
    d_.z = order;
    return {};
  }
  bool is_zoomed() override {
    log("is_zoomed");
    return d_.zoomed;
  }

  std::optional<Rect> primary_monitor() override {
    log("primary_monitor");
    if (d_.monitor_unavailable) return std::nullopt;
    return d_.monitors.front().bounds;
  }
  std::optional<Rect> nearest_work_area(const Geometry& rect) override {
    log("nearest_work_area");
    if (d_.monitor_unavailable) return std::nullopt;
    std::vector<Rect> bounds;
    for (const Monitor& m : d_.monitors) bounds.push_back(m.bounds);
    const std::optional<std::size_t> nearest = nearest_monitor(rect, bounds);
    if (!nearest) return std::nullopt;
    return d_.monitors[*nearest].work;
  }
  void set_docked_look(bool docked) override {
    log("set_docked_look");
    d_.docked_corners = docked;
  }

  Result<void> set_always_on_top(bool on_top) override {
    if (auto f = check("set_always_on_top"); !f) return f;
    d_.on_top = on_top;
    return {};
  }
  Result<void> set_resizable(bool resizable) override {
    if (auto f = check("set_resizable"); !f) return f;
    d_.resizable = resizable;
    return {};
  }
  Result<void> set_decorations(bool decorations) override {
    if (auto f = check("set_decorations"); !f) return f;
    d_.decorations = decorations;
    return {};
  }
  Result<void> set_shadow(bool shadow) override {
    if (auto f = check("set_shadow"); !f) return f;
    d_.shadow = shadow;
    return {};
  }
  Result<bool> saved_always_on_top() override {
    if (auto f = check("saved_always_on_top"); !f) return f.error();
    return d_.saved_on_top;
  }
  Result<void> post_reflow() override {
    if (auto f = check("post_reflow"); !f) return f;
    ++d_.posted;
    return {};
  }
  void emit_dock_state(const DockStatus& status) override {
    log("emit_dock_state");
    d_.events.push_back(status);
  }

 private:
  void log(const std::string& call) { d_.calls.push_back(call); }
  Result<void> check(const std::string& call) {
    log(call);
    if (d_.failing.contains(call)) return fail(call + " failed (os error 5)");
    return {};
  }

  Desktop& d_;
};

}  // namespace kelo::dock::testing
