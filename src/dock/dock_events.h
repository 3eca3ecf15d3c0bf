#pragma once

#include <optional>

#include "dock/dock_platform.h"
#include "dock/dock_state.h"
#include "dock/geometry.h"

namespace kelo::dock {

// How the docked window answers the events every platform reports. They
// arrive through the state's DockEvents (StateEvents), which the platform is
// given when the state takes it; the platform translates its own events (Win32
// from its window procedure, X11 from GDK events) and applies the answers.

// The deferred geometry pass queued by post_reflow has arrived.
void on_reflow(DockWindowState& state);

// The shell restarted and forgot the strip: reserve it again from scratch.
void on_shell_restarted(DockWindowState& state);

// `flag` is the notice's argument (for FullScreenApp: a full-screen window
// opened rather than closed).
void on_strip_notice(DockWindowState& state, StripNotice notice, bool flag);

// Display, resolution, scale, work area or system settings changed.
void on_environment_changed(DockWindowState& state);

// The rectangle a move or resize by anyone but the dock must be turned into,
// or nothing when the window may go where it was asked.
std::optional<Geometry> pinned_rect(const DockWindowState& state);

// True when the command must be dropped because the window is docked.
bool drops_system_command(const DockWindowState& state, SystemCommand command);

// While docked the caption and borders act as client area, so the window
// cannot be dragged or resized from them.
HitArea filter_hit_test(const DockWindowState& state, HitArea found);

// The window is going away (or the session ends): give the strip back.
void on_window_destroyed(DockWindowState& state);

}  // namespace kelo::dock
