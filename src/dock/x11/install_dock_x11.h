#pragma once

#include <filesystem>

#include "commands/host_state.h"
#include "common/result.h"
#include "shell/gtk/application.h"

namespace kelo::dock {

// Installs the dock on the main window (X11): creates its state in this
// thread's slot and feeds the window's events to the dock's handlers. The
// dock itself is restored later, when the page first asks for its status.
// Matches the set-up step's DockInstaller.
Result<void> install_dock(shell::Application& app, shell::Window& main, const shell::WindowConfig& main_config,
                          const std::filesystem::path& dock_settings_path, HostState& host);

}  // namespace kelo::dock
