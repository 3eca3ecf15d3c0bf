#pragma once

#include "common/result.h"
#include "shell/command_table.h"

namespace kelo {

// The label of the one main window, which set-up creates.
inline constexpr const char* kMainWindowLabel = "main";

// The asynchronous commands act on the main window only: fails with
// "Dock requires the main window" when another window's page called.
Result<void> require_main_window(const shell::CommandContext& caller);

}  // namespace kelo
