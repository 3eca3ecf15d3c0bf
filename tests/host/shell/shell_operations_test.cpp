/*
 * Checks which shell operations can be found by name: find_shell_operation must return an entry
 * for the granted names and null for the rest.
 */
#include "shell/gtk/shell_operations.h"

#include <gtest/gtest.h>

namespace kelo::shell {
namespace {

TEST(ShellOperations, OnlyTheGrantedOperationsExist) {
  struct Case {
    const char* name;
    bool granted;
  };
  // Near misses belong here as well as plain refusals: a trailing space, capital letters or a
  // missing "plugin:" must each turn a granted name into an unknown one.
  const Case cases[] = {
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:event|emit", true},
      {"plugin:window|destroy", true},
      {"plugin:window|set_always_on_top", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|theme", true},
      {"plugin:window|current_monitor", true},
      {"plugin:window|primary_monitor", true},
      {"plugin:window|monitor_from_point", true},
      {"plugin:window|cursor_position", true},
      {"plugin:app|version", true},
      {"plugin:window|set_decorations", false},
      {"plugin:window|set_fullscreen", false},
      {"plugin:window|create", false},
      {"plugin:shell|open", false},
      {"plugin:fs|read_file", false},
      {"plugin:http|fetch", false},
      {"plugin:webview|print", false},
      {"plugin:window|destroy ", false},
      {"PLUGIN:window|destroy", false},
      {"window|destroy", false},
      {"save_outline", false},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run lists all the wrong names.
    EXPECT_EQ(find_shell_operation(c.name) != nullptr, c.granted) << c.name;
  }
}

}  // namespace
}  // namespace kelo::shell
