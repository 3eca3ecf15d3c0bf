/*
 * Moves the main window between floating and docked, keeping the shell's strip, the window's look
 * and the flags of the state in step. claim_strip registers, changes the look and ends in
 * apply_geometry, which negotiates the rectangle and can be run again on its own. give_back_strip
 * and restore_floating undo this in two halves, and fail_dock chains them and reports the outcome.
 * Claiming, placing and restoring stop at the first failing step and leave the earlier ones done,
 * so cleaning up is the caller's part.
 */
#include "dock/dock_strip.h"

#include <cstdint>

namespace kelo::dock {
namespace {

// Clears the re-entrancy guard on every way out of a geometry pass.
class PositioningGuard {
 public:
  explicit PositioningGuard(DockWindowState& state) : state_(state) { state_.positioning = true; }
  ~PositioningGuard() { state_.positioning = false; }
  PositioningGuard(const PositioningGuard&) = delete;
  PositioningGuard& operator=(const PositioningGuard&) = delete;

 private:
  DockWindowState& state_;
};

}  // namespace

DockStatus status_snapshot(const DockWindowState& state) {
  return DockStatus{state.platform->dock_supported(), state.active, state.last_error, state.platform->pin_supported(),
                    state.settings.enabled};
}

Result<void> persist_settings(DockWindowState& state) {
  return write_dock_settings(state.settings_path, state.settings);
}

Result<void> claim_strip(DockWindowState& state) {
  DockPlatform& platform = *state.platform;
  if (!state.registered) {
    if (!platform.begin_strip()) return fail("Windows Shell refused AppBar registration");
  }
  // Set before the steps that can fail, so that give_back_strip still sees `registered` and
  // releases the strip. apply_geometry also does nothing unless `active` is set.
  state.registered = true;
  state.active = true;

  if (auto r = platform.set_always_on_top(false); !r) return r;
  if (auto r = platform.set_z_order(ZOrder::NotTopmost); !r) return r;
  if (auto r = platform.set_resizable(false); !r) return r;
  if (auto r = platform.set_decorations(false); !r) return r;
  set_docked_style(state, true);
  return apply_geometry(state);
}

Result<void> apply_geometry(DockWindowState& state) {
  if (!state.active || state.positioning) return {};
  // Made only after the check above: a nested call returns there and so cannot lower the flag of
  // the pass around it.
  PositioningGuard guard(state);
  DockPlatform& platform = *state.platform;

  const std::int32_t requested = state.settings.width;
  const std::optional<Rect> monitor = platform.primary_monitor();
  if (!monitor) return fail("Monitor information unavailable");

  const Rect offered = platform.offered_area(*monitor);
  const std::optional<Geometry> area = to_geometry(offered);
  if (!area || !edges_fit(*area) || requested <= 0) return fail("Invalid Dock geometry");

  const std::int32_t width = clamp_dock_width(requested, area->width);
  const Geometry proposed{area->x, area->y, width, area->height};

  std::optional<Geometry> granted;
  // An unchanged proposal makes no new reservation; a repeated pass then costs only the queries
  // and the comparison below.
  if (state.docked_rect && *state.docked_rect == proposed) {
    granted = proposed;  // the shell already holds this strip for us
  } else {
    granted = to_geometry(platform.reserve_strip(to_rect(proposed)));
  }
  if (!granted || !edges_fit(*granted)) return fail("Windows returned an empty AppBar rectangle");

  // Stored before the move, so whoever asks for the docked rectangle during it gets the new one.
  // The granted width replaces the requested one: 1200 cut to 960 stays 960 in later passes.
  state.docked_rect = granted;
  state.settings.width = granted->width;

  Result<Geometry> current = platform.window_rect();
  if (!current) return current.error();
  if (*current == *granted) return {};
  return platform.set_window_rect(*granted);
}

void give_back_strip(DockWindowState& state) {
  // Remembered first because the flags are cleared before the release; a call back into the dock
  // during the release already finds it undocked.
  const bool was_registered = state.registered;
  state.docked_rect.reset();
  state.registered = false;
  state.active = false;
  if (was_registered) state.platform->release_strip();
}

void set_docked_style(DockWindowState& state, bool docked) {
  (void)state.platform->set_shadow(!docked);  // a missing shadow is cosmetic
  state.platform->set_docked_look(docked);
}

Result<void> restore_floating(DockWindowState& state) {
  DockPlatform& platform = *state.platform;
  if (auto r = platform.set_decorations(true); !r) return r;
  if (auto r = platform.set_resizable(true); !r) return r;
  set_docked_style(state, false);

  // Without a saved rectangle the window stays where it is and only regains its floating look.
  if (state.settings.floating) {
    const Geometry floating = *state.settings.floating;
    const std::optional<Rect> work = platform.nearest_work_area(floating);
    const std::optional<Geometry> area = work ? to_geometry(*work) : std::nullopt;
    if (!area) return fail("Monitor information unavailable");
    if (auto r = platform.set_window_rect(restored_floating(floating, *area)); !r) return r;
  }

  Result<bool> saved_on_top = platform.saved_always_on_top();
  if (!saved_on_top) return saved_on_top.error();
  // The saved choice stays in the file for a desktop that can keep a window on top.
  const bool on_top = *saved_on_top && platform.pin_supported();
  if (auto r = platform.set_always_on_top(on_top); !r) return r;
  return platform.set_z_order(on_top ? ZOrder::Topmost : ZOrder::NotTopmost);
}

void fail_dock(DockWindowState& state, const std::string& message) {
  give_back_strip(state);
  std::string full = message;
  if (Result<void> restored = restore_floating(state); !restored) {
    // The first cause stays in front: "A" becomes "A; restore: B".
    full += "; restore: " + restored.message();
  }
  state.last_error = full;
  // settings.enabled is not touched here, so the page can be told that the dock is off now but
  // still the saved choice.
  state.platform->emit_dock_state(status_snapshot(state));
}

void post_reflow(DockWindowState& state) {
  if (!state.active || state.reflow_posted) return;
  // Raised before the call so that a nested request is dropped, and lowered on failure, since no
  // queued pass will come.
  state.reflow_posted = true;
  if (Result<void> posted = state.platform->post_reflow(); !posted) {
    state.reflow_posted = false;
    fail_dock(state, posted.message());
  }
}

}  // namespace kelo::dock
