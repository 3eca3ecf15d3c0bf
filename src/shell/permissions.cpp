#include "shell/permissions.h"

#include <algorithm>
#include <array>

namespace kelo::shell {

namespace {
// The page's grant: events, the main window's few actions and its read-only
// queries, the application's name and version. No file, process, shell-open,
// HTTP or decoration-changing operation is in it.
constexpr std::array<std::string_view, 38> kPermitted = {
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:window|close", "plugin:window|destroy", "plugin:window|set_always_on_top",
    "plugin:window|set_position", "plugin:window|set_size", "plugin:window|toggle_maximize",
    "plugin:window|get_all_windows", "plugin:window|title", "plugin:window|theme", "plugin:window|scale_factor",
    "plugin:window|inner_position", "plugin:window|outer_position", "plugin:window|inner_size",
    "plugin:window|outer_size", "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|available_monitors", "plugin:window|monitor_from_point", "plugin:window|cursor_position",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier",
};
}  // namespace

bool is_shell_operation(std::string_view name) { return name.starts_with(kShellOperationPrefix); }

bool is_permitted_operation(std::string_view name) {
  return std::find(kPermitted.begin(), kPermitted.end(), name) != kPermitted.end();
}

}  // namespace kelo::shell
