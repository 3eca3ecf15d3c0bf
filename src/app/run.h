#pragma once

#include <functional>
#include <string>

#include "app/setup_application.h"
#include "commands/host_state.h"
#include "shell/assets.h"
#include "shell/command_table.h"

namespace kelo {

struct StartOptions {
  const shell::AssetTable* page = nullptr;
  DockInstaller install_dock;
  // Commands beyond the file commands and save_window_state (the dock's,
  // a test build's probe command).
  std::function<void(shell::CommandTable&, HostState&)> extra_commands;
  // Test builds only: the page's console on stdout.
  bool console_to_stdout = false;
  std::string start_page = "index.html";
};

// The process: single instance, the carried context (built on a thread with
// an 8 MiB stack), set-up, the event loop and the exit event. Answers the
// process exit code: 0 for a normal exit and for a second launch that handed
// over, 2 when a running instance did not take the hand-over or the command
// line is refused, 101 when the context cannot be built, 1 when start-up
// failed. --help, --version and --print answer without a display.
int run(int argc, char** argv, const StartOptions& options);

}  // namespace kelo
