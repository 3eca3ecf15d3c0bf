/*
 * Stores window placement through the window-state facility, inside the host's
 * around_placement_save wrapper. The page command checks its caller first, then has the UI thread
 * do the save while the worker waits; a failed save is only logged.
 */
#include "commands/save_window_state.h"

#include <iostream>

#include "commands/require_main_window.h"
#include "commands/run_on_window_thread.h"

namespace kelo {

Result<void> save_placement(HostState& state) {
  if (!state.window_state) return fail("the window-state facility is not registered");
  return state.around_placement_save([&]() { return state.window_state->save(); });
}

void save_placement_or_log(HostState& state) {
  if (auto saved = save_placement(state); !saved) {
    std::cerr << "KELO: cannot save the window placement: " << saved.message() << "\n";
  }
}

Result<nlohmann::json> save_window_state(HostState& state, const shell::CommandContext& caller) {
  if (auto main = require_main_window(caller); !main) return main.error();
  if (!state.window_thread) return fail("the window thread is not running");
  // Capturing state by reference works because this call blocks until the job has answered or been
  // dropped.
  return run_on_window_thread(*state.window_thread, [&state]() -> Result<nlohmann::json> {
    // The placement is a convenience: failing to store it never keeps the
    // window from closing.
    save_placement_or_log(state);
    return nlohmann::json();
  });
}

}  // namespace kelo
