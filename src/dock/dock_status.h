#pragma once

#include <optional>
#include <string>

namespace kelo::dock {

// What the page is told about the dock: the result of dock_status and set_dock
// and the payload of the "dock-state" event.
struct DockStatus {
  bool supported = true;
  // The AppBar is live right now.
  bool enabled = false;
  // The last dock failure message.
  std::optional<std::string> error;

  friend bool operator==(const DockStatus&, const DockStatus&) = default;
};

// {"supported":…,"enabled":…,"error":…} with the keys in that order.
std::string to_json_text(const DockStatus& status);

}  // namespace kelo::dock
