#pragma once

#include <string_view>

namespace kelo::shell {

// Shell operations travel over the bridge under reserved names beginning
// with this prefix, e.g. "plugin:window|destroy".
inline constexpr std::string_view kShellOperationPrefix = "plugin:";

bool is_shell_operation(std::string_view name);

// Whether the page may call this shell operation at all. Anything not listed
// is refused before the shell looks at it.
bool is_permitted_operation(std::string_view name);

}  // namespace kelo::shell
