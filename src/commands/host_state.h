#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/outline_on_disk.h"
#include "commands/unsaved_outline.h"
#include "common/result.h"
#include "shell/window_state.h"
#include "shell/window_thread.h"
#include "storage/storage_paths.h"

namespace kelo {

// The exit code of a KELO that ended with edits outline.json does not hold.
inline constexpr int kExitOutlineUnsaved = 3;

// Items given on the command line (kelo --add TEXT, kelo --new-item), this
// launch's or a later one's, that the page has not taken yet.
struct AddedItems {
  std::vector<std::string> texts;  // new last top-level items, in order
  bool new_item = false;           // an empty one to open in the editor
};

// What the commands share with start-up. Filled on the UI thread by
// setup_application before any page exists, read by the commands afterwards.
struct HostState {
  std::optional<ResolvedStorage> storage;
  // The version of outline.json the page last loaded or saved.
  OutlineOnDisk outline_on_disk;
  // The page's latest refused save, written to a recovery file at exit.
  UnsavedOutline unsaved_outline;
  // Set at exit when the page held edits that did not reach outline.json
  // (kept in a recovery file or not): the process then ends with
  // kExitOutlineUnsaved unless it already ends with another failure.
  bool outline_unsaved_at_exit = false;
  // What start-up could not do and the user must hear of in the window
  // (a single-instance guard that could not be taken), in English; the page
  // adds its own words.
  std::vector<std::string> start_warnings;
  AddedItems added_items;
  std::shared_ptr<shell::WindowStateFacility> window_state;
  shell::WindowThread* window_thread = nullptr;

  // Runs on the UI thread around every save of the placement. The dock
  // replaces it so that the free window's placement is the one saved
  // (release the dock, save, dock again after a failed save).
  std::function<Result<void>(const std::function<Result<void>()>& save)> around_placement_save =
      [](const std::function<Result<void>()>& save) { return save(); };

  // Run on the UI thread at exit, after the placement is saved (the dock's
  // clean-up goes here).
  std::vector<std::function<void()>> exit_steps;
};

}  // namespace kelo
