#include "app/setup_application.h"

namespace kelo {

Result<void> setup_application(shell::Application& app, HostState& state, const DockInstaller& install_dock,
                               const shell::WindowConfig& main_window) {
  auto storage = resolve_storage(app.config().identifier);
  if (!storage) return storage.error();
  state.storage = std::move(*storage);
  const auto& local = state.storage->local_data_folder;

  // A missing or damaged window-state.json just means nothing is restored.
  state.window_state =
      std::make_shared<shell::WindowStateFacility>(local / "window-state.json", state.storage->roaming_data_folder);
  app.set_window_state(state.window_state);
  state.window_thread = &app.window_thread();

  // The page's local storage (the theme) lives with the other device files.
  app.set_web_data_folder(local / "webview");
  auto main = app.create_window(main_window);
  if (!main) return main.error();

  if (install_dock) {
    if (auto installed = install_dock(app, **main, main_window, local / "dock-settings.json", state); !installed) {
      return installed.error();
    }
  }
  return {};
}

}  // namespace kelo
