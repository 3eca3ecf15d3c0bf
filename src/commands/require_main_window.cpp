/*
 * Refuses a command unless the calling window carries the main window's label.
 */
#include "commands/require_main_window.h"

namespace kelo {

Result<void> require_main_window(const shell::CommandContext& caller) {
  if (caller.window_label != kMainWindowLabel) return fail("Dock requires the main window");
  return {};
}

}  // namespace kelo
