#pragma once

#include "commands/host_state.h"
#include "shell/command_table.h"

namespace kelo::dock {

// Adds `dock_status`, `set_dock` and `resize_dock` as asynchronous commands:
// arguments decoded first, then the main-window check, then the dock work as
// one job on the UI thread.
void add_dock_commands(shell::CommandTable& table, HostState& host);

// Makes every save of the window placement store the free window's placement
// (undocking around it) and gives the strip back at exit.
void attach_dock_to_host(HostState& host);

}  // namespace kelo::dock
