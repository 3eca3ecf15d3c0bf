/*
 * Decides how the dock answers events from the shell and the window. Apart from the reflow and the
 * window's destruction, the handlers do nothing, or let the event through, unless the dock is
 * active. Geometry changes are queued with post_reflow and applied once on_reflow runs. The
 * StateEvents methods forward to these functions with the state they hold, or read a field of it
 * directly.
 */
#include "dock/dock_events.h"

#include "dock/dock_strip.h"

namespace kelo::dock {

void on_reflow(DockWindowState& state) {
  // Cleared before the pass, so a change that arrives while the geometry is applied can queue
  // another one.
  state.reflow_posted = false;
  if (Result<void> r = apply_geometry(state); !r) fail_dock(state, r.message());
}

void on_shell_restarted(DockWindowState& state) {
  if (!state.active) return;
  give_back_strip(state);
  if (Result<void> r = claim_strip(state); !r) fail_dock(state, r.message());
}

void on_strip_notice(DockWindowState& state, StripNotice notice, bool flag) {
  if (!state.active) return;
  switch (notice) {
    case StripNotice::StateChanged:
    case StripNotice::PositionChanged: post_reflow(state); break;
    case StripNotice::FullScreenApp:
      // Out of the way of a full-screen window, back on top when it closes.
      (void)state.platform->set_z_order(flag ? ZOrder::Bottom : ZOrder::Top);
      break;
    case StripNotice::Other: break;
  }
}

void on_environment_changed(DockWindowState& state) {
  // Never recomputed inside the triggering event: one deferred pass serves
  // any number of changes that arrive before it.
  if (state.active) post_reflow(state);
}

std::optional<Geometry> pinned_rect(const DockWindowState& state) {
  // While positioning is set the dock is moving the window itself, and pinning would turn that
  // move back to the old rectangle.
  if (!state.active || state.positioning) return std::nullopt;
  return state.docked_rect;
}

bool drops_system_command(const DockWindowState& state, SystemCommand command) {
  // Minimize and Restore are dropped as well as moves and sizing; only Other passes while docked.
  return state.active && command != SystemCommand::Other;
}

HitArea filter_hit_test(const DockWindowState& state, HitArea found) {
  if (state.active && (found == HitArea::Caption || found == HitArea::SizingBorder)) {
    return HitArea::Client;
  }
  return found;
}

void on_window_destroyed(DockWindowState& state) { give_back_strip(state); }

void StateEvents::reflow() { on_reflow(state_); }
void StateEvents::shell_restarted() { on_shell_restarted(state_); }
void StateEvents::strip_notice(StripNotice notice, bool flag) { on_strip_notice(state_, notice, flag); }
void StateEvents::environment_changed() { on_environment_changed(state_); }
void StateEvents::window_closing() { on_window_destroyed(state_); }
bool StateEvents::docked() { return state_.active; }
std::optional<Geometry> StateEvents::docked_rect() { return state_.docked_rect; }
// The dock:: prefix is needed here and below: inside the class the plain name finds the member,
// which takes no state.
std::optional<Geometry> StateEvents::pinned_rect() { return dock::pinned_rect(state_); }
bool StateEvents::drops_system_command(SystemCommand command) { return dock::drops_system_command(state_, command); }
HitArea StateEvents::filter_hit_test(HitArea found) { return dock::filter_hit_test(state_, found); }

}  // namespace kelo::dock
