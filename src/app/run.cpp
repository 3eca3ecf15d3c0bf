#include "app/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "app/app_config.h"
#include "app/focus_main_window.h"
#include "commands/command_table.h"
#include "commands/save_window_state.h"
#include "shell/gtk/application.h"
#include "shell/posix/termination_signals.h"

namespace kelo {

namespace {

// What the program carries: configuration and page, checked before use.
struct CarriedContext {
  shell::AppConfig config;
  shell::WindowConfig main_window;
  const shell::AssetTable* page = nullptr;
};

Result<CarriedContext> build_context(const StartOptions& options) {
  CarriedContext context{kelo_app_config(), main_window_config(), options.page};
  context.main_window.page = options.start_page;
  if (!context.page) return fail("no page is carried");
  const auto* document = shell::find_asset(*context.page, "/" + context.main_window.page);
  if (!document) return fail("the carried page has no /" + context.main_window.page);
  if (auto text = shell::decompress_asset(*document); !text) return text.error();
  return context;
}

// Builds the context on its own thread with an 8 MiB stack, as the main
// thread's stack is kept small on the platforms where it is fixed.
std::optional<Result<CarriedContext>> build_context_on_big_stack(const StartOptions& options) {
  struct Job {
    const StartOptions* options;
    std::optional<Result<CarriedContext>> result;
  } job{&options, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        j->result = build_context(*j->options);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

shell::Handover this_launch(int argc, char** argv) {
  shell::Handover self;
  std::error_code ec;
  self.cwd = std::filesystem::current_path(ec).string();
  for (int i = 0; i < argc; ++i) self.args.emplace_back(argv[i]);
  return self;
}

}  // namespace

int run(int argc, char** argv, const StartOptions& options) {
  // Before the first thread: every thread and web process keeps them blocked.
  shell::hold_termination_signals();
  auto context = build_context_on_big_stack(options);
  if (!context) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::abort();
  }
  if (!*context) {
    std::cerr << "KELO cannot start: " << context->message() << "\n";
    return 101;
  }
  CarriedContext carried = std::move(context->value());

  auto instance = shell::acquire_single_instance(carried.config.identifier, this_launch(argc, argv));
  if (std::optional<int> exit_code = shell::launch_exit_code(instance, std::cerr)) return *exit_code;
  const std::string guard_missing = instance ? std::string() : instance.message();
  std::unique_ptr<shell::SingleInstance> guard;
  if (instance) guard = std::move(*instance);

  // Placement and docking need global coordinates, which Wayland does not give.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while building KELO: cannot open the display\n";
    return 1;
  }

  HostState state;
  // Without the guard a second launch opens a second window on the same
  // outline: the user must know.
  if (!guard_missing.empty()) state.start_warnings.push_back("single instance unavailable: " + guard_missing);
  shell::CommandTable commands = kelo_command_table(state);
  if (options.extra_commands) options.extra_commands(commands, state);
  shell::Application app(carried.config, *carried.page, std::move(commands), std::move(guard), focus_main_window);
  app.set_console_to_stdout(options.console_to_stdout);

  const shell::WindowConfig main_window = carried.main_window;
  const int code = app.run(
      [&](shell::Application& a) { return setup_application(a, state, options.install_dock, main_window); },
      [&](shell::Application&) {
        if (auto saved = save_placement(state); !saved) {
          std::cerr << "cannot save the window placement: " << saved.message() << "\n";
        }
        for (auto& step : state.exit_steps) step();
      });
  // Edits outline.json does not hold make the exit a failure, wherever they were kept.
  return code == 0 && state.outline_unsaved_at_exit ? kExitOutlineUnsaved : code;
}

}  // namespace kelo
