#include "app/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_config.h"
#include "app/focus_main_window.h"
#include "commands/command_table.h"
#include "commands/print_outline.h"
#include "commands/save_window_state.h"
#include "shell/command_line.h"
#include "shell/gtk/application.h"
#include "shell/posix/termination_signals.h"
#include "storage/user_folders.h"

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

// The program's name in its messages, as desktop programs name themselves.
std::string program_name(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "kelo";
  return std::filesystem::path(argv[0]).filename().string();
}

// kelo --print: the stored outline on stdout, without a window or a display.
int print_outline(const std::string& program) {
  auto folders = current_user_folders(process_environment());
  if (!folders) {
    std::cerr << program << ": " << folders.message() << "\n";
    return 1;
  }
  auto markdown = stored_outline_markdown(*folders);
  if (!markdown) {
    std::cerr << program << ": cannot read " << stored_outline_path(*folders).string() << ": " << markdown.message()
              << "\n";
    return 1;
  }
  std::cout << *markdown << std::flush;
  if (!std::cout) {
    std::cerr << program << ": cannot write to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv, const StartOptions& options) {
  // What the command line asks, before anything that needs a display or
  // another KELO.
  const std::string program = program_name(argc, argv);
  auto launch = shell::parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (!launch) {
    std::cerr << program << ": " << launch.message() << "\nTry '" << program << " --help' for more information.\n";
    return shell::kUsageExit;
  }
  switch (launch->mode) {
    case shell::LaunchOptions::Mode::help: std::cout << shell::usage_text(program) << std::flush; return 0;
    case shell::LaunchOptions::Mode::version: std::cout << "KELO " << kelo_app_config().version << "\n"; return 0;
    case shell::LaunchOptions::Mode::print: return print_outline(program);
    case shell::LaunchOptions::Mode::start: break;
  }
  // A text the page would not take is refused here, where the user can see why.
  for (const std::string& text : launch->add) {
    if (auto usable = shell::check_added_text(text); !usable) {
      std::cerr << program << ": " << usable.message() << "\n";
      return shell::kUsageExit;
    }
  }
  const shell::Handover self = this_launch(argc, argv);
  // A running KELO drops a hand-over it cannot take whole, unread.
  if (auto fits = shell::check_handover_size(self); !fits) {
    std::cerr << program << ": " << fits.message() << "\n";
    return shell::kUsageExit;
  }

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

  auto instance = shell::acquire_single_instance(carried.config.identifier, self);
  if (std::optional<int> exit_code = shell::launch_exit_code(instance, std::cerr)) return *exit_code;
  const std::string guard_missing = instance ? std::string() : instance.message();
  std::unique_ptr<shell::SingleInstance> guard;
  if (instance) guard = std::move(*instance);

  // Placement and docking need global coordinates, which Wayland does not give.
  gdk_set_allowed_backends("x11");
  // GTK sees no option of ours (nor takes a text given to --add for one of its own).
  std::string gtk_name = argc > 0 && argv[0] != nullptr ? argv[0] : program;
  int gtk_argc = 1;
  char* gtk_args[] = {gtk_name.data(), nullptr};
  char** gtk_argv = gtk_args;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    std::cerr << "error while building KELO: cannot open the display\n";
    return 1;
  }

  HostState state;
  keep_added_items(state, *launch);
  // Without the guard a second launch opens a second window on the same
  // outline: the user must know.
  if (!guard_missing.empty()) state.start_warnings.push_back("single instance unavailable: " + guard_missing);
  shell::CommandTable commands = kelo_command_table(state);
  if (options.extra_commands) options.extra_commands(commands, state);
  shell::Application app(carried.config, *carried.page, std::move(commands), std::move(guard),
                         [&state](shell::Application& a, const shell::Handover& second_launch) {
                           take_second_launch(a, state, second_launch);
                         });
  app.set_console_to_stdout(options.console_to_stdout);

  shell::WindowConfig main_window = carried.main_window;
  // Started to take an item from a launcher or a shortcut: the focus stays where it is.
  main_window.focus = launch->raises_window();
  const int code =
      app.run([&](shell::Application& a) { return setup_application(a, state, options.install_dock, main_window); },
              [&](shell::Application&) {
                save_placement_or_log(state);
                for (auto& step : state.exit_steps) step();
              });
  // Edits outline.json does not hold make the exit a failure, wherever they were kept.
  return code == 0 && state.outline_unsaved_at_exit ? kExitOutlineUnsaved : code;
}

}  // namespace kelo
