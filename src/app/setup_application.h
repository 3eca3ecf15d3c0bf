#pragma once

#include <filesystem>
#include <functional>

#include "commands/host_state.h"
#include "common/result.h"
#include "shell/gtk/application.h"

namespace kelo {

// The dock's installation on the main window, given that window's
// configuration and the path of dock-settings.json; filled in by the dock.
// Runs on the UI thread as the last step of set-up; a failure ends start-up.
using DockInstaller =
    std::function<Result<void>(shell::Application& app, shell::Window& main, const shell::WindowConfig& main_config,
                               const std::filesystem::path& dock_settings_path, HostState& state)>;

// Set-up, once, when the event loop starts: storage, the window-state
// facility, the main window with the page at its restored placement, then
// the dock. Stops at the first failure.
Result<void> setup_application(shell::Application& app, HostState& state, const DockInstaller& install_dock,
                               const shell::WindowConfig& main_window);

}  // namespace kelo
