#pragma once

#include <string>

#include "common/result.h"
#include "dock/dock_state.h"
#include "dock/dock_status.h"

namespace kelo::dock {

// The status the page sees: `enabled` is whether the strip is held now.
DockStatus status_snapshot(const DockWindowState& state);

// Validates and writes the state's current settings.
Result<void> persist_settings(DockWindowState& state);

// Begin the strip if needed, switch to the docked look, then apply_geometry.
// A failure after the shell accepted the strip leaves `registered`/`active`
// set: callers give the strip back.
Result<void> claim_strip(DockWindowState& state);

// Negotiate the strip with the shell and move the window there. Re-entrant
// calls (from window events during the move) do nothing.
Result<void> apply_geometry(DockWindowState& state);

// Forget the strip, clear `registered` and `active`, give the strip back.
void give_back_strip(DockWindowState& state);

// Floating look, the floating rectangle fitted onto its monitor, and
// always-on-top as the device settings say now. Does not touch the flags.
Result<void> restore_floating(DockWindowState& state);

// Shadow, corners and border for the docked or floating look; never fails.
void set_docked_style(DockWindowState& state, bool docked);

// A dock that broke on its own: undock, restore, record and tell the page.
void fail_dock(DockWindowState& state, const std::string& message);

// Queue one deferred geometry pass; any number of calls before it runs give one.
void post_reflow(DockWindowState& state);

}  // namespace kelo::dock
