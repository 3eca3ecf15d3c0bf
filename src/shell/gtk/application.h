#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/command_table.h"
#include "shell/single_instance.h"
#include "shell/task_runner.h"
#include "shell/window_state.h"
#include "shell/window_thread.h"

namespace kelo::shell {

class Application;

// A native window with its web view showing the carried page. Lives on the
// UI thread from creation until its GTK window is destroyed.
class Window {
 public:
  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  void set_always_on_top(bool on);
  bool always_on_top() const { return always_on_top_; }
  void unminimize();
  void show();
  void focus();
  // Closes now, without asking the page.
  void destroy();
  // What the window manager's close button does: the page is asked when it
  // listens for "kelo://close-requested", else the window closes.
  void request_close();

  // Delivers an event to the page when it listens for it; `delivered`, if
  // given, is WebKit's answer once the page's handlers have run.
  void emit(std::string_view event, const nlohmann::ordered_json& payload, GAsyncReadyCallback delivered = nullptr,
            gpointer data = nullptr);
  bool has_listener(std::string_view event) const;
  // Listeners the page registers for host events; the id names one for removal.
  std::uint64_t add_listener(std::string event);
  void remove_listener(std::uint64_t id);

  // Current inner size and outer position in physical pixels.
  ObservedWindow observe() const;
  int scale_factor() const;

 private:
  friend class Application;
  Window(Application& app, std::string label) : app_(app), label_(std::move(label)) {}
  void web_process_ended(WebKitWebProcessTerminationReason reason);
  // Sends the close request to the listening page, which must take it
  // within Application::kCloseAnswerSeconds.
  void ask_page_to_close();
  // In place of a page that keeps ending: a notice that says so.
  void show_page_given_up();

  Application& app_;
  std::string label_;
  std::string page_uri_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool always_on_top_ = false;
  // When the page's web process ended lately (monotonic µs): a page that
  // keeps ending is not reloaded for ever.
  std::vector<std::int64_t> page_ends_;
  bool page_given_up_ = false;
  // Runs out when the page has not taken a close request.
  guint close_answer_source_ = 0;
  std::uint64_t next_listener_ = 1;
  std::map<std::uint64_t, std::string> listeners_;
};

// The window shell: carried configuration and page, the command table, the
// windows, the event loop and the jobs handed to the UI thread.
class Application {
 public:
  static constexpr guint kSignalGraceSeconds = 4;
  // A page that has not taken a close request by then is not answering
  // (stopped or stuck): the window closes without it.
  static constexpr guint kCloseAnswerSeconds = 5;

  using SetupStep = std::function<Result<void>(Application&)>;
  using ExitHandler = std::function<void(Application&)>;
  using SecondLaunchHandler = std::function<void(Application&, const Handover&)>;

  Application(AppConfig config, const AssetTable& page, CommandTable commands, std::unique_ptr<SingleInstance> instance,
              SecondLaunchHandler on_second_launch);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs `setup` once the loop has started, then the loop until the last
  // window is gone, then `on_exit`. Returns the process exit code; a failed
  // set-up closes every window, writes the failure to stderr, shows it in a
  // dialog and returns 1 once that is closed.
  // SIGTERM, SIGINT and SIGHUP ask every window to close as its close button
  // does; a second signal, or kSignalGraceSeconds without the windows gone,
  // ends the loop at once (on_exit still runs) with 128 + the signal. A page
  // that does not take a close request within kCloseAnswerSeconds, or whose
  // web process ends while closing, makes the exit code non-zero.
  int run(SetupStep setup, const ExitHandler& on_exit);

  const AppConfig& config() const { return config_; }

  // Where the web view keeps the page's local storage; set before the first window.
  void set_web_data_folder(std::filesystem::path folder);
  // Console messages of the page to stdout (test builds).
  void set_console_to_stdout(bool on) { console_to_stdout_ = on; }
  // Restores windows as they are created and follows their moves.
  void set_window_state(std::shared_ptr<WindowStateFacility> facility) { window_state_ = std::move(facility); }
  WindowStateFacility* window_state() const { return window_state_.get(); }

  Result<Window*> create_window(const WindowConfig& config);
  Window* window(std::string_view label) const;

  // Delivers an event to every window whose page listens for it.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);

  // Any thread: runs a job on the UI thread.
  WindowThread& window_thread() { return *jobs_; }

  // Present monitors, physical pixels.
  std::vector<ScreenRect> monitors() const;
  std::vector<std::string> window_labels() const;

 private:
  friend class Window;
  struct Call;

  WebKitWebContext* web_context();
  void on_bridge_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void restore_placement(Window& window, const WindowConfig& config);
  void track_placement(Window& window);
  void window_destroyed(Window* window);
  void quit(int code);

  void watch_termination_signals();
  void on_signal(int signal);
  void stop_now(int signal);
  void page_did_not_answer(Window& window);
  void page_took_close_request(WebKitWebView* view);
  void show_start_failure(const std::string& reason);

  static gboolean on_jobs(gpointer self);
  static gboolean on_handover(gint fd, GIOCondition condition, gpointer self);

  AppConfig config_;
  const AssetTable& page_;
  CommandTable commands_;
  std::unique_ptr<SingleInstance> instance_;
  SecondLaunchHandler on_second_launch_;
  std::filesystem::path web_data_folder_;
  bool console_to_stdout_ = false;
  std::shared_ptr<WindowStateFacility> window_state_;
  std::unique_ptr<WindowJobQueue> jobs_;
  TaskRunner runner_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool setup_failed_ = false;
  guint handover_source_ = 0;
  // Set once a signal asked the windows to close.
  int closing_signal_ = 0;
  guint signal_grace_source_ = 0;
  std::vector<guint> signal_sources_;
  int signal_fd_ = -1;
  // The dialog of a start that failed; closing it ends KELO.
  GtkWidget* start_failure_ = nullptr;
};

}  // namespace kelo::shell
