#pragma once

#include "commands/host_state.h"
#include "shell/command_line.h"
#include "shell/gtk/application.h"
#include "shell/single_instance.h"

namespace kelo {

// Told to the page when items from the command line wait for it (no payload:
// the page takes them with take_added_items).
inline constexpr const char* kAddedItemsEvent = "added-items";

// Brings the main window forward: un-minimise, show, focus.
void focus_main_window(shell::Application& app);

// The items a launch gives on its command line (--add, --new-item), kept for
// the page to take.
void keep_added_items(HostState& state, const shell::LaunchOptions& options);

// A second launch handed over: its items go to the page, which is told of
// them, and the main window comes forward unless the launch only added items
// (shell::LaunchOptions::raises_window). Its folder is not used.
void take_second_launch(shell::Application& app, HostState& state, const shell::Handover& second_launch);

}  // namespace kelo
