#include "dock/dock_events.h"

#include "dock/dock_strip.h"

namespace kelo::dock {

void on_reflow(DockWindowState& state) {
  state.reflow_posted = false;
  if (Result<void> r = apply_geometry(state); !r) fail_dock(state, r.message());
}

void on_shell_restarted(DockWindowState& state) {
  if (!state.active) return;
  give_back_strip(state);
  if (Result<void> r = claim_strip(state); !r) fail_dock(state, r.message());
}

void on_appbar_notice(DockWindowState& state, AppBarNotice notice, bool flag) {
  if (!state.active) return;
  switch (notice) {
    case AppBarNotice::StateChanged:
    case AppBarNotice::PositionChanged:
      post_reflow(state);
      break;
    case AppBarNotice::FullScreenApp:
      // Out of the way of a full-screen window, back on top when it closes.
      (void)state.platform->set_z_order(flag ? ZOrder::Bottom : ZOrder::Top);
      break;
    case AppBarNotice::Other:
      break;
  }
}

void on_environment_changed(DockWindowState& state) {
  // Never recomputed inside the triggering event: one deferred pass serves
  // any number of changes that arrive before it.
  if (state.active) post_reflow(state);
}

std::optional<Geometry> pinned_rect(const DockWindowState& state) {
  if (!state.active || state.positioning) return std::nullopt;
  return state.docked_rect;
}

bool drops_system_command(const DockWindowState& state, SystemCommand command) {
  return state.active && command != SystemCommand::Other;
}

HitArea filter_hit_test(const DockWindowState& state, HitArea found) {
  if (state.active && (found == HitArea::Caption || found == HitArea::SizingBorder)) {
    return HitArea::Client;
  }
  return found;
}

void on_window_destroyed(DockWindowState& state) { give_back_strip(state); }

}  // namespace kelo::dock
