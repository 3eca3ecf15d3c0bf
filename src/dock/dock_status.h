#pragma once

#include <optional>
#include <string>

namespace kelo::dock {

// What the page is told about the dock: the result of dock_status and set_dock
// and the payload of the "dock-state" event.
struct DockStatus {
  bool supported = true;
  // The window is docked, its strip held, right now.
  bool enabled = false;
  // The last dock failure message.
  std::optional<std::string> error;
  // The window manager can keep the window above others (the pinned mode).
  bool pin_supported = true;
  // dock-settings.json says docked: the user's choice, kept where it cannot be given.
  bool saved_enabled = false;

  friend bool operator==(const DockStatus&, const DockStatus&) = default;
};

// {"supported":…,"pinSupported":…,"enabled":…,"savedEnabled":…,"error":…}
// with the keys in that order.
std::string to_json_text(const DockStatus& status);

}  // namespace kelo::dock
