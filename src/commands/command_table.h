#pragma once

#include "commands/host_state.h"
#include "shell/command_table.h"

namespace kelo {

// The page's commands: the four file commands (synchronous, UI thread) and
// save_window_state (asynchronous). Arguments are decoded here, so a missing
// or mistyped one fails with the bridge's message before the command runs.
// The dock adds its three asynchronous commands to the same table.
shell::CommandTable kelo_command_table(HostState& state);

}  // namespace kelo
