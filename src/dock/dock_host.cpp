#include "dock/dock_host.h"

#include <limits>

#include "commands/require_main_window.h"
#include "commands/run_on_window_thread.h"
#include "dock/dock_commands.h"
#include "shell/args.h"

namespace kelo::dock {
namespace {

using nlohmann::json;

// The dock's answers are JSON text with their keys in a fixed order; read
// back as an ordered value so the order reaches the page.
Result<nlohmann::ordered_json> as_json(const Result<std::string>& text) {
  if (!text) return text.error();
  return nlohmann::ordered_json::parse(*text);
}

// The command frame: the caller must be the main window, and the job runs
// on the UI thread, where the dock state lives, after any dock work that is
// running there already.
shell::CommandResult on_window_thread(HostState& host, const shell::CommandContext& caller,
                                      std::function<Result<std::string>()> job) {
  if (auto main = require_main_window(caller); !main) return main.error();
  if (!host.window_thread) return fail("Dock window thread stopped");
  Result<json> answered =
      run_on_window_thread_answering(*host.window_thread, [job = std::move(job)](WindowAnswer answer) {
        run_dock_job([job, answer = std::move(answer)] {
          Result<std::string> text = job();
          if (!text) return answer(text.error());
          answer(json(*text));  // carried as text, which keeps the dock's key order
        });
      });
  if (!answered) return answered.error();
  return as_json(answered->get<std::string>());
}

}  // namespace

void add_dock_commands(shell::CommandTable& table, HostState& host) {
  table.add_async("dock_status", [&host](const shell::CommandContext& caller, const json&) {
    return on_window_thread(host, caller, [] { return run_dock_status(); });
  });

  table.add_async("set_dock", [&host](const shell::CommandContext& caller, const json& args) -> shell::CommandResult {
    auto enabled = shell::Args("set_dock", args).boolean("enabled");
    if (!enabled) return enabled.error();
    return on_window_thread(host, caller, [on = *enabled] { return run_set_dock(on); });
  });

  table.add_async(
      "resize_dock", [&host](const shell::CommandContext& caller, const json& args) -> shell::CommandResult {
        shell::Args decoded("resize_dock", args);
        auto width = decoded.integer("width");
        if (!width) return width.error();
        if (*width < std::numeric_limits<std::int32_t>::min() || *width > std::numeric_limits<std::int32_t>::max()) {
          return decoded.invalid("width", "invalid value: integer `" + std::to_string(*width) + "`, expected i32");
        }
        auto finished = decoded.boolean("finished");
        if (!finished) return finished.error();
        return on_window_thread(
            host, caller, [w = static_cast<std::int32_t>(*width), f = *finished] { return run_resize_dock(w, f); });
      });
}

void attach_dock_to_host(HostState& host) {
  host.around_placement_save = [](const std::function<Result<void>()>& save) -> Result<void> {
    // Without a state the window is already gone (the exit event's save):
    // nothing is docked, so the placement is saved as it is.
    if (!get_dock_state()) return save();
    return run_save_placement(save);
  };
  host.exit_steps.emplace_back(dock_exit_cleanup);
}

}  // namespace kelo::dock
