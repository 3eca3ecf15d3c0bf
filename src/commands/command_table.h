#pragma once

#include "commands/host_state.h"
#include "shell/command_table.h"

namespace kelo {

// The page's commands: the four file commands (synchronous, UI thread) and
// save_window_state (asynchronous). Arguments are decoded here, so a missing
// or mistyped one fails with the bridge's message before the command runs.
// The dock adds its three asynchronous commands to the same table.
// save_outline keeps the text of a refused save; an exit step added to
// `state` writes it to a recovery file should KELO end with it unsaved, and
// unsaved_copy tells the next start's page where that file is.
// start_warnings answers what start-up could not do, for the page to say.
// take_added_items answers, once, the items given on the command line
// ({"texts": [...], "newItem": bool}); those no page took are named on stderr
// at exit.
shell::CommandTable kelo_command_table(HostState& state);

}  // namespace kelo
