#include "dock/dock_state.h"

namespace kelo::dock {
namespace {

thread_local std::shared_ptr<DockWindowState> slot;

}  // namespace

Result<std::shared_ptr<DockWindowState>> get_dock_state() {
  if (!slot) return fail("Dock window is unavailable");
  return slot;
}

Result<void> put_dock_state(std::shared_ptr<DockWindowState> state) {
  if (slot) return fail("Dock subclass already installed");
  slot = std::move(state);
  return {};
}

void clear_dock_state() { slot.reset(); }

}  // namespace kelo::dock
