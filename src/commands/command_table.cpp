#include "commands/command_table.h"

#include <ctime>
#include <iostream>
#include <utility>

#include "commands/file_commands.h"
#include "commands/outline_on_disk.h"
#include "commands/save_window_state.h"
#include "commands/unsaved_outline.h"
#include "json/debug_text.h"
#include "shell/args.h"

namespace kelo {

namespace {

// The commands run only once the page exists, which is after set-up stored
// the paths; answering instead of crashing keeps a stray early call harmless.
Result<const StoragePaths*> paths_of(const HostState& state) {
  if (!state.storage) return fail("storage is not ready");
  return &state.storage->paths;
}

// The exit step that keeps what the page could not save.
void keep_unsaved_outline_at_exit(HostState& state) {
  if (!state.storage) return;
  auto kept = keep_unsaved_outline(*state.storage, state.unsaved_outline, std::time(nullptr));
  if (kept && !kept.value()) return;
  state.outline_unsaved_at_exit = true;
  if (kept) {
    std::cerr << "KELO: outline.json could not be saved; the unsaved outline was written to "
              << json::debug_quoted(kept.value()->string()) << "\n";
  } else {
    std::cerr << "KELO: outline.json could not be saved, and " << kept.message()
              << "; the edits since its last save are lost\n";
  }
}

// Items from the command line that no page took: said, since they are not in
// outline.json (the page could not load it, say).
void report_untaken_items(const HostState& state) {
  for (const std::string& text : state.added_items.texts) {
    std::cerr << "KELO: the item " << json::debug_quoted(text) << " given with --add did not reach the outline\n";
  }
}

}  // namespace

shell::CommandTable kelo_command_table(HostState& state) {
  using nlohmann::json;
  shell::CommandTable table;
  state.exit_steps.emplace_back([&state] { keep_unsaved_outline_at_exit(state); });
  state.exit_steps.emplace_back([&state] { report_untaken_items(state); });

  table.add_sync("load_outline", [&state](const shell::CommandContext&, const json& args) -> Result<json> {
    // {"pending": true}: another program's version, which the page may still decline.
    bool pending = false;
    if (args.is_object() && args.contains("pending")) {
      auto value = shell::Args("load_outline", args).boolean("pending");
      if (!value) return value.error();
      pending = *value;
    }
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return load_outline(**paths, state.outline_on_disk, pending ? LoadFor::other_version : LoadFor::start);
  });
  table.add_sync("accept_loaded_outline", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    return accept_loaded_outline(state.outline_on_disk);
  });
  table.add_sync("save_outline", [&state](const shell::CommandContext&, const json& args) -> Result<json> {
    auto contents = shell::Args("save_outline", args).string("contents");
    if (!contents) return contents.error();
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    // Writing back the version already there (a page loaded again after its
    // web process ended saves it first) leaves the refused edits as unsaved as
    // they were. Asked only with a text held: it compares the whole outline.
    const bool written_back = holds_text(state.unsaved_outline) && is_last_known_text(state.outline_on_disk, *contents);
    Result<json> saved = save_outline(**paths, *contents, state.outline_on_disk);
    if (!(saved && written_back)) note_save_outcome(state.unsaved_outline, *contents, saved.ok());
    return saved;
  });
  table.add_sync("unsaved_copy", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    if (!state.storage) return fail("storage is not ready");
    return take_unsaved_copy_notice(*state.storage);
  });
  table.add_sync("start_warnings", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    return json(state.start_warnings);
  });
  table.add_sync("take_added_items", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    AddedItems taken = std::exchange(state.added_items, {});
    return json{{"texts", std::move(taken.texts)}, {"newItem", taken.new_item}};
  });
  table.add_sync("outline_changed_on_disk", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return outline_changed_on_disk(**paths, state.outline_on_disk);
  });
  table.add_sync("load_settings", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return load_settings(**paths);
  });
  table.add_sync("save_settings", [&state](const shell::CommandContext&, const json& args) -> Result<json> {
    shell::Args decoded("save_settings", args);
    auto value = decoded.value("settings");
    if (!value) return value.error();
    // The strict reader decides, so its message names the fault exactly.
    auto settings = parse_device_settings(value->dump());
    if (!settings) return decoded.invalid("settings", settings.message());
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return save_settings(**paths, *settings);
  });
  table.add_async("save_window_state", [&state](const shell::CommandContext& caller, const json&) {
    return save_window_state(state, caller);
  });
  return table;
}

}  // namespace kelo
