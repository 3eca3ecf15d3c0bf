/*
 * Switches the dock on and off, resizes it and undocks it around a placement save, keeping the
 * settings in memory, the settings file and the window in step. Status and switching go through
 * ensure_loaded first, so the file is read before the settings are used; resizing instead needs a
 * dock that is already active. The run_ functions fetch the shared dock state, answer its error
 * when there is none, and otherwise pass the work on to the functions that take a state.
 */
#include "dock/dock_commands.h"

#include "dock/dock_strip.h"

namespace kelo::dock {
namespace {

constexpr const char* kDockUnsupported = "This window manager cannot reserve a strip of the screen for Dock";

// Joins the failure that stopped docking with that of the restore after it, as "A; restore: B"; a
// restore that worked leaves the message as it was.
Error with_restore_error(std::string message, const Result<void>& restored) {
  if (!restored) message += "; restore: " + restored.message();
  return Error{std::move(message)};
}

}  // namespace

Result<DockStatus> ensure_loaded(DockWindowState& state) {
  if (state.loaded) {
    // Something may have put the window above others again while docked.
    if (state.active) {
      if (Result<void> r = state.platform->set_always_on_top(false); !r) {
        fail_dock(state, r.message());
      }
    }
    return status_snapshot(state);
  }

  Result<DockSettings> read = read_dock_settings(state.settings_path);
  if (!read) return read.error();
  state.settings = *read;
  // Set before docking is tried, so a failed claim does not make the next call read the file
  // again.
  state.loaded = true;

  // On a desktop that cannot dock the file keeps `enabled`, so the window
  // docks again once the user is back on one that can.
  if (state.settings.enabled && state.platform->dock_supported()) {
    // The granted width may differ from the stored one; the file is left as is.
    if (Result<void> r = claim_strip(state); !r) fail_dock(state, r.message());
  }
  return status_snapshot(state);
}

Result<DockStatus> dock_status(DockWindowState& state) { return ensure_loaded(state); }

Result<DockStatus> set_dock(DockWindowState& state, bool enabled) {
  if (Result<DockStatus> loaded = ensure_loaded(state); !loaded) return loaded.error();
  // Both must match. On a desktop that cannot dock, the settings may say enabled while nothing is
  // active; switching off then still has to clear the file.
  if (enabled == state.active && enabled == state.settings.enabled) return status_snapshot(state);

  const DockSettings previous = state.settings;

  if (!enabled) {
    DockSettings next = previous;
    next.enabled = false;
    // The file goes first: when it cannot be written, the strip, the window and the settings in
    // memory are still untouched.
    if (Result<void> r = write_dock_settings(state.settings_path, next); !r) return r.error();
    give_back_strip(state);
    state.settings = next;
    if (Result<void> restored = restore_floating(state); !restored) {
      fail_dock(state, restored.message());
      return status_snapshot(state);
    }
    state.last_error.reset();
    return status_snapshot(state);
  }

  // Support, zoom and the window's rectangle are checked before the settings or the strip change,
  // so these failures need no undoing.
  if (!state.platform->dock_supported()) return fail(kDockUnsupported);
  if (state.platform->is_zoomed()) return fail("Restore the floating window before enabling Dock");
  Result<Geometry> outer = state.platform->window_rect();
  if (!outer) return outer.error();

  state.settings.floating = *outer;
  // A stored width of 1 or more is kept; with a stored 0 and a window 400 wide, 400 is asked for.
  state.settings.width = previous.width >= 1 ? previous.width : outer->width;
  state.settings.enabled = true;

  Result<void> docked = claim_strip(state);
  // Written only once the strip is claimed, so a refused claim leaves the file alone. A failed
  // write is undone below just like a failed claim.
  if (docked) docked = persist_settings(state);
  if (docked) {
    state.last_error.reset();
    return status_snapshot(state);
  }

  give_back_strip(state);
  // Runs before the previous settings return, while state.settings still holds the floating
  // rectangle recorded above.
  const Result<void> restored = restore_floating(state);
  state.settings = previous;
  return with_restore_error(docked.message(), restored);
}

Result<void> resize_dock(DockWindowState& state, std::int32_t width, bool finished) {
  if (width <= 0 || !state.active) {
    return fail("Resizing requires an active Dock and a positive physical width");
  }
  const std::int32_t old_width = state.settings.width;
  state.settings.width = width;
  if (Result<void> r = apply_geometry(state); !r) {
    state.settings.width = old_width;
    fail_dock(state, r.message());
    return r;
  }
  // What is kept is what the shell granted, never merely what was asked.
  if (state.docked_rect) state.settings.width = state.docked_rect->width;
  // Compares the granted width with the one before the call. Going from 400 to 450 sets dirty; a
  // last call that stays at 450 changes nothing, but still writes because dirty was kept.
  if (state.settings.width != old_width) state.dirty = true;

  if (finished && state.dirty) {
    if (Result<void> r = persist_settings(state); !r) return r;  // stays dirty for the next write
    state.dirty = false;
  }
  return {};
}

Result<void> save_placement_undocked(DockWindowState& state, const std::function<Result<void>()>& save_placement) {
  const bool was_active = state.active;
  Result<void> outcome;
  if (was_active) {
    if (state.dirty) {
      // Nothing is undocked when the width cannot be kept: the page keeps the window open.
      if (Result<void> r = persist_settings(state); !r) return r;
      state.dirty = false;
    }
    give_back_strip(state);
    outcome = restore_floating(state);
  }
  if (outcome) outcome = save_placement();

  // Also reached when restore_floating failed, in which case save_placement was not called. A
  // failure to dock again goes to fail_dock, and the caller still gets the first error.
  if (!outcome && was_active) {
    if (Result<void> r = claim_strip(state); !r) fail_dock(state, r.message());
  }
  return outcome;
}

Result<std::string> run_dock_status() {
  Result<std::shared_ptr<DockWindowState>> state = get_dock_state();
  if (!state) return state.error();
  Result<DockStatus> status = dock_status(**state);
  if (!status) return status.error();
  return to_json_text(*status);
}

Result<std::string> run_set_dock(bool enabled) {
  Result<std::shared_ptr<DockWindowState>> state = get_dock_state();
  if (!state) return state.error();
  Result<DockStatus> status = set_dock(**state, enabled);
  if (!status) return status.error();
  return to_json_text(*status);
}

Result<std::string> run_resize_dock(std::int32_t width, bool finished) {
  Result<std::shared_ptr<DockWindowState>> state = get_dock_state();
  if (!state) return state.error();
  if (Result<void> r = resize_dock(**state, width, finished); !r) return r.error();
  // Success has no value to carry, but the command bridge parses the answer as JSON, so it is the
  // text null.
  return std::string("null");
}

Result<void> run_save_placement(const std::function<Result<void>()>& save_placement) {
  Result<std::shared_ptr<DockWindowState>> state = get_dock_state();
  if (!state) return state.error();
  // The caller waits for this answer, so it cannot queue behind other dock work.
  if (dock_job_running()) return fail("Dock is busy; try again");
  Result<void> outcome;
  // The outcome is captured by reference and returned right after, so the job has to finish within
  // this call.
  run_dock_job([&] { outcome = save_placement_undocked(**state, save_placement); });
  return outcome;
}

void dock_exit_cleanup() {
  // Without a state there is no strip to give back, so that error is dropped.
  if (Result<std::shared_ptr<DockWindowState>> state = get_dock_state()) {
    give_back_strip(**state);
  }
}

}  // namespace kelo::dock
