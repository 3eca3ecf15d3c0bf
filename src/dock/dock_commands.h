#pragma once

#include <cstdint>
#include <functional>

#include "common/result.h"
#include "dock/dock_state.h"
#include "dock/dock_status.h"

namespace kelo::dock {

// Reads dock-settings.json on first use and docks again if it says so; while
// docked, re-asserts that the window is not kept above. A read failure is an
// error and is retried by the next call; a failure to dock is not (it goes
// through fail_dock and shows in the status).
Result<DockStatus> ensure_loaded(DockWindowState& state);

Result<DockStatus> dock_status(DockWindowState& state);

// Switches the dock on or off. A failure leaves either the state as it was or
// the window undocked and floating with the previous settings back.
Result<DockStatus> set_dock(DockWindowState& state, bool enabled);

// Moves the dock live to `width`; writes the file only when `finished` and the
// width changed at some point since the last write.
Result<void> resize_dock(DockWindowState& state, std::int32_t width, bool finished);

// The dock's part in saving the window placement at close: while docked, the
// window is undocked first so the floating placement is what `save_placement`
// stores, and docked again if saving fails. dock-settings.json keeps `enabled`.
Result<void> save_placement_undocked(DockWindowState& state, const std::function<Result<void>()>& save_placement);

// The same operations on the UI thread's dock state, answering JSON text for
// the command bridge ("Dock window is unavailable" without a state).
Result<std::string> run_dock_status();
Result<std::string> run_set_dock(bool enabled);
Result<std::string> run_resize_dock(std::int32_t width, bool finished);
Result<void> run_save_placement(const std::function<Result<void>()>& save_placement);

// The event loop is ending: give the strip back. Nothing is written.
void dock_exit_cleanup();

}  // namespace kelo::dock
