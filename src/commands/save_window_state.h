#pragma once

#include <nlohmann/json.hpp>

#include "commands/host_state.h"
#include "common/result.h"
#include "shell/command_table.h"

namespace kelo {

// Saves every followed window's size and position through the window-state
// facility. UI thread only.
Result<void> save_placement(HostState& state);

// The same where the window must close whatever happens (the command, the
// exit): a failure goes to stderr as "KELO: cannot save the window
// placement: …". UI thread only.
void save_placement_or_log(HostState& state);

// The page command: from a worker, checks the caller is the main window and
// saves the placement on the UI thread. Answers null, also when the save
// fails: that goes to stderr, as the window must still close.
Result<nlohmann::json> save_window_state(HostState& state, const shell::CommandContext& caller);

}  // namespace kelo
