#pragma once

// KELO's command-line options, read the way desktop programs read theirs:
// long options, "--name=value" or "--name value", "--" ending the options.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kelo::shell {

// The exit code of a command line KELO does not take (an unknown option, a
// text it refuses), as for any program that was called wrongly.
inline constexpr int kUsageExit = 2;

struct LaunchOptions {
  enum class Mode {
    start,    // start KELO, or hand this launch over to the running one
    help,     // print the usage and exit
    version,  // print the version and exit
    print,    // print the stored outline and exit
  };
  Mode mode = Mode::start;
  // Texts to add as new last top-level items, in the order given.
  std::vector<std::string> add;
  // Bring the window to the front.
  bool show = false;
  // Open an empty new last top-level item in the editor.
  bool new_item = false;

  // Whether this launch brings the window forward: asked to, or a plain
  // launch; an item added from a launcher or a shortcut leaves the focus
  // where it is.
  bool raises_window() const { return show || new_item || add.empty(); }
};

// Reads `args` (without the program path). --help and --version answer
// whatever else is given, as their first one asks; any other fault is an
// error whose message names the option.
Result<LaunchOptions> parse_command_line(const std::vector<std::string>& args);

// Nothing when `text` can become an item added from the command line; else
// why not: empty (or only spaces and line breaks), or not UTF-8.
Result<void> check_added_text(std::string_view text);

// The usage text for --help; `program` as the user called it.
std::string usage_text(std::string_view program);

}  // namespace kelo::shell
