#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/args.h"
#include "shell/command_table.h"

namespace kelo::shell {

class Application;
class Window;

// Shell operations travel over the bridge under reserved names beginning
// with this prefix, e.g. "plugin:window|destroy".
inline constexpr std::string_view kShellOperationPrefix = "plugin:";

// One call of a shell operation from a window's page.
struct ShellCall {
  Application& app;
  Window& window;
  const Args& args;
  const nlohmann::json& raw_args;
  std::function<void(CommandResult)> answer;
};

using ShellOperation = void (*)(ShellCall&);

// The operation named `name` (with its prefix), or null. The table behind it
// is the page's whole grant: an operation is named, granted and implemented
// in one place, and a name outside it is refused before anything reads its
// arguments.
ShellOperation find_shell_operation(std::string_view name);

}  // namespace kelo::shell
