#include "app/focus_main_window.h"

#include <iostream>

#include "commands/require_main_window.h"
#include "json/debug_text.h"

namespace kelo {

void focus_main_window(shell::Application& app) {
  shell::Window* main = app.window(kMainWindowLabel);
  if (!main) return;
  main->unminimize();
  main->show();
  main->focus();
}

void keep_added_items(HostState& state, const shell::LaunchOptions& options) {
  for (const std::string& text : options.add) {
    // The launch checked its texts; one that is not UTF-8 could not even reach the page.
    if (auto usable = shell::check_added_text(text); !usable) {
      std::cerr << "KELO: the item " << json::debug_quoted(text) << " was not added: " << usable.message() << "\n";
      continue;
    }
    state.added_items.texts.push_back(text);
  }
  if (options.new_item) state.added_items.new_item = true;
}

void take_second_launch(shell::Application& app, HostState& state, const shell::Handover& second_launch) {
  const std::vector<std::string> args(second_launch.args.begin() + (second_launch.args.empty() ? 0 : 1),
                                      second_launch.args.end());
  auto options = shell::parse_command_line(args);
  // A launch that could not have handed these over (an older KELO's, say) just brings the window forward.
  if (!options || options->mode != shell::LaunchOptions::Mode::start) {
    focus_main_window(app);
    return;
  }
  if (options->raises_window()) focus_main_window(app);
  if (options->add.empty() && !options->new_item) return;
  keep_added_items(state, *options);
  app.emit(kAddedItemsEvent, nullptr);
}

}  // namespace kelo
