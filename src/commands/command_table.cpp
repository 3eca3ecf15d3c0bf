#include "commands/command_table.h"

#include "commands/file_commands.h"
#include "commands/outline_on_disk.h"
#include "commands/save_window_state.h"
#include "shell/args.h"

namespace kelo {

namespace {

// The commands run only once the page exists, which is after set-up stored
// the paths; answering instead of crashing keeps a stray early call harmless.
Result<const StoragePaths*> paths_of(const HostState& state) {
  if (!state.storage) return fail("storage is not ready");
  return &state.storage->paths;
}

}  // namespace

shell::CommandTable kelo_command_table(HostState& state) {
  using nlohmann::json;
  shell::CommandTable table;

  table.add_sync("load_outline", [&state](const shell::CommandContext&, const json&) -> Result<json> {
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return load_outline(**paths, state.outline_on_disk);
  });
  table.add_sync("save_outline", [&state](const shell::CommandContext&, const json& args) -> Result<json> {
    auto contents = shell::Args("save_outline", args).string("contents");
    if (!contents) return contents.error();
    auto paths = paths_of(state);
    if (!paths) return paths.error();
    return save_outline(**paths, *contents, state.outline_on_disk);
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
