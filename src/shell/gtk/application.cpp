#include "shell/gtk/application.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <signal.h>
#include <algorithm>

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <utility>

#include "shell/args.h"
#include "shell/gtk/bridge_message.h"
#include "shell/gtk/shell_operations.h"
#include "shell/page_response.h"
#include "shell/posix/termination_signals.h"

namespace kelo::shell {

namespace {

constexpr const char* kBridgeHandler = "kelo";
constexpr const char* kCloseRequested = "kelo://close-requested";
// Added to the page's address when it is loaded again after its web process
// ended, so that the page can tell the user.
constexpr const char* kPageEndedFragment = "#web-process-ended";
// A page that ends this often within a minute is not loaded again.
constexpr std::size_t kPageEndsPerMinute = 3;
// Shown in place of a page that is not loaded again, so the window does not
// look alive while keys go nowhere.
constexpr const char* kPageGivenUp =
    "表示処理が1分間に何度も異常終了したため、これ以上読み込みません。\n\n"
    "最後に保存した内容は outline.json に残っています。\n\n"
    "このウィンドウを閉じて、KELO をもう一度起動してください。";

// One bridge answer on its way back to the UI thread, where WebKit objects live.
struct ReplyJob {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  CommandResult result;
};

gboolean deliver_reply(gpointer data) {
  auto* job = static_cast<ReplyJob*>(data);
  if (job->result) {
    JSCValue* text = jsc_value_new_string(job->context, job->result->dump().c_str());
    webkit_script_message_reply_return_value(job->reply, text);
    g_object_unref(text);
  } else {
    // The reply takes a C string: a NUL inside the text would cut it short.
    std::string text;
    for (char c : job->result.message()) {
      if (c == '\0') {
        text += "\\u0000";
      } else {
        text += c;
      }
    }
    webkit_script_message_reply_return_error_message(job->reply, text.c_str());
  }
  return G_SOURCE_REMOVE;
}

void free_reply(gpointer data) {
  auto* job = static_cast<ReplyJob*>(data);
  webkit_script_message_reply_unref(job->reply);
  g_object_unref(job->context);
  delete job;
}

// Kills this process's WebKitWebProcess children. WebKit asks them to end
// through their connection, which a stopped or busy one never reads.
void end_web_processes() {
  GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
  if (!tasks) return;
  while (const char* task = g_dir_read_name(tasks)) {
    gchar* children_file = g_strdup_printf("/proc/self/task/%s/children", task);
    gchar* children = nullptr;
    if (g_file_get_contents(children_file, &children, nullptr, nullptr)) {
      gchar** pids = g_strsplit(g_strstrip(children), " ", -1);
      for (gchar** pid = pids; *pid && **pid; ++pid) {
        gchar* comm_file = g_strdup_printf("/proc/%s/comm", *pid);
        gchar* comm = nullptr;
        // The kernel keeps 15 characters of the name.
        if (g_file_get_contents(comm_file, &comm, nullptr, nullptr) &&
            std::string_view(g_strstrip(comm)) == "WebKitWebProces") {
          kill(static_cast<pid_t>(g_ascii_strtoll(*pid, nullptr, 10)), SIGKILL);
        }
        g_free(comm);
        g_free(comm_file);
      }
      g_strfreev(pids);
    }
    g_free(children);
    g_free(children_file);
  }
  g_dir_close(tasks);
}

}  // namespace

// ---- Window -----------------------------------------------------------------

void Window::set_always_on_top(bool on) {
  always_on_top_ = on;
  gtk_window_set_keep_above(window_, on);
}

void Window::unminimize() { gtk_window_deiconify(window_); }

void Window::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void Window::focus() {
  // A fresh server timestamp lets the window manager honour the request
  // instead of treating it as focus stealing.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(window_, time);
}

void Window::destroy() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void Window::web_process_ended(WebKitWebProcessTerminationReason reason) {
  // The page that listened for close requests is gone: until a new page
  // listens, the close button closes the window.
  listeners_.clear();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::cerr << app_.config_.product_name << ": the web process of window `" << label_ << "` "
            << (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed");
  if (app_.closing_signal_ != 0) {
    // The page's answer to the close request is lost with it: what it held
    // unsaved may be too, which the exit code must not hide.
    std::cerr << " while closing; closing the window (edits of at most the last 5 s may not be saved)\n";
    app_.exit_code_ = 128 + app_.closing_signal_;
    g_idle_add(
        +[](gpointer data) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(data));
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(window_));
    return;
  }
  const std::int64_t now = g_get_monotonic_time();
  std::erase_if(page_ends_, [&](std::int64_t t) { return now - t > 60 * G_USEC_PER_SEC; });
  page_ends_.push_back(now);
  if (page_ends_.size() > kPageEndsPerMinute) {
    std::cerr << " again; it is not reloaded any more (close the window and start KELO again)\n";
    show_page_given_up();
    return;
  }
  // The page loads outline.json again: what the last save wrote is what the user gets back.
  std::cerr << "; reloading the page from the saved outline\n";
  const std::string uri = page_uri_ + kPageEndedFragment;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void Window::show_page_given_up() {
  if (page_given_up_) return;
  page_given_up_ = true;
  // Kept while the window lives: the dock and the placement still ask it.
  g_object_ref(view_);
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  GtkWidget* text = gtk_label_new(kPageGivenUp);
  // Japanese breaks between any two characters.
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_margin_start(text, 24);
  gtk_widget_set_margin_end(text, 24);
  gtk_container_add(GTK_CONTAINER(window_), text);
  gtk_widget_show(text);
}

void Window::request_close() {
  if (has_listener(kCloseRequested)) {
    ask_page_to_close();
  } else {
    destroy();
  }
}

void Window::ask_page_to_close() {
  // The page takes the request by running its handler, and its close
  // sequence ends with the window; a page whose web process is stopped or
  // stuck never does, and must not keep the window open for good.
  if (!close_answer_source_) {
    close_answer_source_ = g_timeout_add_seconds(
        Application::kCloseAnswerSeconds,
        +[](gpointer data) -> gboolean {
          auto* win = static_cast<Window*>(data);
          win->close_answer_source_ = 0;
          win->app_.page_did_not_answer(*win);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // Told through the application, which outlives every window, and found by
  // the view, which the call keeps alive: WebKit may answer after the
  // window is gone, or never.
  emit(
      kCloseRequested, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer app) {
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(value);
        }
        static_cast<Application*>(app)->page_took_close_request(WEBKIT_WEB_VIEW(view));
      },
      &app_);
}

bool Window::has_listener(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; });
}

void Window::emit(std::string_view event, const nlohmann::ordered_json& payload, GAsyncReadyCallback delivered,
                  gpointer data) {
  if (!has_listener(event)) return;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  const std::string name(event);
  const std::string text = payload.dump();
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
  // WebKit only borrows the arguments, so the floating reference is ours to drop.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  // Calls the function bridge.js installed; a function call, not eval, so it
  // works under the page's content security policy.
  webkit_web_view_call_async_javascript_function(view_,
                                                 "const dispatch = window.__keloBridgeDispatch;"
                                                 "if (typeof dispatch === 'function') dispatch(name, payload);",
                                                 -1, arguments, nullptr, nullptr, nullptr, delivered, data);
  g_variant_unref(arguments);
}

std::uint64_t Window::add_listener(std::string event) {
  const auto id = next_listener_++;
  listeners_[id] = std::move(event);
  return id;
}

void Window::remove_listener(std::uint64_t id) { listeners_.erase(id); }

int Window::scale_factor() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

ObservedWindow Window::observe() const {
  ObservedWindow observed;
  int width = 0, height = 0, x = 0, y = 0;
  // The native window's own size is current inside configure handlers, where
  // gtk_window_get_size may still report the previous one.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native) {
    width = gdk_window_get_width(native);
    height = gdk_window_get_height(native);
    gdk_window_get_root_origin(native, &x, &y);
  } else {
    gtk_window_get_size(window_, &width, &height);
    gtk_window_get_position(window_, &x, &y);
  }
  const int scale = scale_factor();
  observed.width = std::int64_t{width} * scale;
  observed.height = std::int64_t{height} * scale;
  observed.x = std::int64_t{x} * scale;
  observed.y = std::int64_t{y} * scale;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkWindowState state = gdk_window_get_state(gdk);
    observed.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    observed.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }
  // The dock gives the window the dock type before it moves it to the strip
  // and the normal type back before it moves it to its free place.
  observed.docked = gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_DOCK;
  return observed;
}

// ---- Application -------------------------------------------------------------

Application::Application(AppConfig config, const AssetTable& page, CommandTable commands,
                         std::unique_ptr<SingleInstance> instance, SecondLaunchHandler on_second_launch)
    : config_(std::move(config)),
      page_(page),
      commands_(std::move(commands)),
      instance_(std::move(instance)),
      on_second_launch_(std::move(on_second_launch)),
      jobs_(std::make_unique<WindowJobQueue>([this] { g_main_context_invoke(nullptr, &Application::on_jobs, this); })) {
}

Application::~Application() {
  runner_.stop();
  if (handover_source_) g_source_remove(handover_source_);
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

gboolean Application::on_jobs(gpointer self) {
  static_cast<Application*>(self)->jobs_->run_pending();
  return G_SOURCE_REMOVE;
}

gboolean Application::on_handover(gint, GIOCondition, gpointer self) {
  auto* app = static_cast<Application*>(self);
  if (auto handover = app->instance_->accept_handover(); handover && app->on_second_launch_) {
    app->on_second_launch_(*app, *handover);
  }
  return G_SOURCE_CONTINUE;
}

void Application::set_web_data_folder(std::filesystem::path folder) { web_data_folder_ = std::move(folder); }

void Application::quit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

void Application::on_signal(int signal) {
  if (closing_signal_ != 0) return stop_now(signal);
  closing_signal_ = signal;
  if (windows_.empty()) return quit(exit_code_);  // also ends a start failure's dialog
  std::cerr << config_.product_name << ": " << strsignal(signal) << ": closing\n";
  signal_grace_source_ = g_timeout_add_seconds(
      kSignalGraceSeconds,
      +[](gpointer self) -> gboolean {
        auto* app = static_cast<Application*>(self);
        app->signal_grace_source_ = 0;
        app->stop_now(app->closing_signal_);
        return G_SOURCE_REMOVE;
      },
      this);
  // As the close button: the page saves and destroys its window, a window
  // without a listening page closes at once.
  std::vector<Window*> open;
  for (const auto& w : windows_) open.push_back(w.get());
  for (Window* w : open) w->request_close();
}

void Application::page_took_close_request(WebKitWebView* view) {
  for (const auto& w : windows_) {
    if (w->view_ == view && w->close_answer_source_) {
      g_source_remove(w->close_answer_source_);
      w->close_answer_source_ = 0;
    }
  }
}

void Application::page_did_not_answer(Window& window) {
  std::cerr << config_.product_name << ": the page of window `" << window.label()
            << "` did not answer the close request within " << kCloseAnswerSeconds
            << " s; closing without it (edits of at most the last 5 s may not be saved)\n";
  // The exit steps still run; the web process that could not answer is ended.
  quit(closing_signal_ != 0 ? 128 + closing_signal_ : 1);
}

void Application::stop_now(int signal) {
  std::cerr << config_.product_name << ": " << strsignal(signal) << ": ending without waiting for the window\n";
  quit(128 + signal);
}

void Application::watch_termination_signals() {
  // Default priority: keys the window has already received reach the page
  // before it is asked to close.
  signal_fd_ = open_termination_signal_fd();
  if (signal_fd_ >= 0) {
    signal_sources_.push_back(g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, signal_fd_, G_IO_IN,
        +[](gint fd, GIOCondition, gpointer self) -> gboolean {
          while (int signal = take_termination_signal(fd)) static_cast<Application*>(self)->on_signal(signal);
          return G_SOURCE_CONTINUE;
        },
        this, nullptr));
    return;
  }
  release_termination_signals();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct Caught {
      Application* app;
      int signal;
    };
    signal_sources_.push_back(g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signal,
        +[](gpointer data) -> gboolean {
          auto* caught = static_cast<Caught*>(data);
          caught->app->on_signal(caught->signal);
          return G_SOURCE_CONTINUE;
        },
        new Caught{this, signal}, +[](gpointer data) { delete static_cast<Caught*>(data); }));
  }
}

int Application::run(SetupStep setup, const ExitHandler& on_exit) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  if (instance_ && instance_->listen_handle() >= 0) {
    handover_source_ = g_unix_fd_add(instance_->listen_handle(), G_IO_IN, &Application::on_handover, this);
  }
  struct Start {
    Application* app;
    SetupStep setup;
  };
  watch_termination_signals();
  auto* start = new Start{this, std::move(setup)};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (auto result = s->setup(*s->app); !result) {
          std::cerr << "error while setting up " << s->app->config_.product_name << ": " << result.message() << "\n";
          s->app->setup_failed_ = true;
          s->app->exit_code_ = 1;
          // No window of ours stays open after a failed start; a person who
          // started KELO from a menu sees why in a dialog, which ends it.
          s->app->show_start_failure(result.message());
          while (!s->app->windows_.empty()) s->app->windows_.back()->destroy();
        }
        return G_SOURCE_REMOVE;
      },
      start, [](gpointer data) { delete static_cast<Start*>(data); });
  g_main_loop_run(loop_);
  for (guint source : signal_sources_) g_source_remove(source);
  signal_sources_.clear();
  if (signal_fd_ >= 0) close(signal_fd_);
  signal_fd_ = -1;
  if (signal_grace_source_) g_source_remove(signal_grace_source_);
  signal_grace_source_ = 0;
  // Jobs still waiting for the UI thread can no longer run: dropping them
  // answers their callers, so the workers can be joined.
  jobs_->close();
  // Also after a signal ended the loop: the placement and the dock's screen
  // area are the exit steps' to save and release.
  if (!setup_failed_ && on_exit) on_exit(*this);
  // A window still open here (a signal ended the loop) has a web process
  // that may be stopped or busy and would not notice that KELO is gone.
  if (!windows_.empty()) end_web_processes();
  runner_.stop();
  return exit_code_;
}

WebKitWebContext* Application::web_context() {
  if (context_) return context_;
  WebKitWebsiteDataManager* data = nullptr;
  if (!web_data_folder_.empty()) {
    const std::string base = web_data_folder_.string();
    const std::string cache = (web_data_folder_ / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  } else {
    context_ = webkit_web_context_new_ephemeral();
  }
  // One small local page: no need for WebKit's browser-sized caches.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(
      context_, kPageScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* app = static_cast<Application*>(self);
        PageResponse page = serve_page_request(app->page_, webkit_uri_scheme_request_get_uri(request),
                                               app->config_.content_security_policy);
        const gsize size = page.body.size();
        GBytes* bytes = g_bytes_new(page.body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : page.headers) {
          soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      this, nullptr);
  return context_;
}

Window* Application::window(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label_ == label) return w.get();
  }
  return nullptr;
}

std::vector<std::string> Application::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label_);
  return labels;
}

std::vector<ScreenRect> Application::monitors() const {
  std::vector<ScreenRect> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    result.push_back({std::int64_t{r.x} * scale, std::int64_t{r.y} * scale, std::int64_t{r.width} * scale,
                      std::int64_t{r.height} * scale});
  }
  return result;
}

void Application::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  for (const auto& w : windows_) w->emit(event, payload);
}

void Application::restore_placement(Window& window, const WindowConfig& config) {
  gtk_window_move(window.window_, config.x, config.y);
  gtk_window_set_default_size(window.window_, config.width, config.height);
  if (!window_state_) return;
  auto stored = window_state_->stored(window.label_);
  if (!stored) return;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!primary && display && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  const int scale = primary ? std::max(1, gdk_monitor_get_scale_factor(primary)) : 1;
  if (auto position = restored_position(*stored, monitors())) {
    gtk_window_move(window.window_, position->x / scale, position->y / scale);
  }
  if (stored->width > 0 && stored->height > 0) {
    gtk_window_set_default_size(window.window_, static_cast<int>(stored->width / static_cast<unsigned>(scale)),
                                static_cast<int>(stored->height / static_cast<unsigned>(scale)));
  }
}

void Application::track_placement(Window& window) {
  auto follow = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    auto* w = static_cast<Window*>(data);
    if (auto* facility = w->app_.window_state()) facility->observe(w->label(), w->observe());
    return FALSE;
  };
  g_signal_connect(window.window_, "configure-event", G_CALLBACK(follow), &window);
  g_signal_connect_after(window.window_, "window-state-event", G_CALLBACK(follow), &window);
}

void Application::window_destroyed(Window* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == window; });
  if (it == windows_.end()) return;
  std::unique_ptr<Window> gone = std::move(*it);
  windows_.erase(it);
  if (gone->close_answer_source_) g_source_remove(gone->close_answer_source_);
  if (gone->page_given_up_) g_object_unref(gone->view_);
  g_object_unref(gone->content_);
  if (windows_.empty() && !start_failure_) quit(exit_code_);
}

void Application::show_start_failure(const std::string& reason) {
  start_failure_ = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                          "%s を起動できません", config_.product_name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(start_failure_), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(start_failure_), config_.product_name.c_str());
  g_signal_connect(start_failure_, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer self) {
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     auto* app = static_cast<Application*>(self);
                     app->start_failure_ = nullptr;
                     app->quit(app->exit_code_);
                   }),
                   this);
  gtk_widget_show(start_failure_);
}

Result<Window*> Application::create_window(const WindowConfig& config) {
  if (window(config.label)) return fail("a window labelled `" + config.label + "` already exists");
  auto owned = std::unique_ptr<Window>(new Window(*this, config.label));
  Window& w = *owned;

  w.content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content_, kBridgeHandler, nullptr);
  g_signal_connect(w.content_, "script-message-with-reply-received::kelo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->app_.on_bridge_message(*win, value, reply);
                     return TRUE;
                   }),
                   &w);
  // The page's bridge reads its window's label from here.
  const std::string label_script =
      "Object.defineProperty(window, '__keloWindowLabel', {value: " + nlohmann::json(config.label).dump() + "});";
  WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content_, script);
  webkit_user_script_unref(script);
  const std::string guard = bridge_guard_script(kBridgeHandler);
  WebKitUserScript* guard_script =
      webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content_, guard_script);
  webkit_user_script_unref(guard_script);

  w.view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager", w.content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w.view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, console_to_stdout_);
  // One light page of text draws fast enough without GL compositing, and
  // leaving it out spares the web process its GL setup: about 50 MiB of PSS
  // and a faster first frame (docs/performance.md).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page never leaves its origin: links, drops of files and window.open
  // elsewhere are refused.
  g_signal_connect(
      w.view_, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string origin = std::string(kPageOrigin) + "/";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && std::string_view(uri).starts_with(origin)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }),
      nullptr);

  w.window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window_, config.title.c_str());
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(w.window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(w.window_, config.resizable);
  gtk_window_set_decorated(w.window_, config.decorations);
  gtk_window_set_accept_focus(w.window_, TRUE);
  gtk_window_set_focus_on_map(w.window_, config.focus);
  w.set_always_on_top(config.always_on_top);
  // GDK tells the window manager about "above" only for a window it knows to
  // be mapped; asked between the map request and its notification (the dock
  // shows the window again and pins it in one pass), the request stays in GDK.
  // Every map repeats it, now to a window the window manager holds.
  g_signal_connect(w.window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     gtk_window_set_keep_above(win->window_, win->always_on_top_);
                     return FALSE;
                   }),
                   &w);
  restore_placement(w, config);
  gtk_container_add(GTK_CONTAINER(w.window_), GTK_WIDGET(w.view_));

  g_signal_connect(w.window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     if (!win->has_listener(kCloseRequested)) return FALSE;
                     win->ask_page_to_close();
                     return TRUE;  // the page destroys the window when it is done
                   }),
                   &w);
  g_signal_connect(w.window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->app_.window_destroyed(win);
                   }),
                   &w);
  track_placement(w);

  windows_.push_back(std::move(owned));
  g_signal_connect(w.view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     static_cast<Window*>(data)->web_process_ended(reason);
                   }),
                   &w);
  w.page_uri_ = std::string(kPageOrigin) + "/" + config.page;
  webkit_web_view_load_uri(w.view_, w.page_uri_.c_str());
  gtk_widget_show(GTK_WIDGET(w.view_));
  if (config.visible) {
    gtk_widget_show(GTK_WIDGET(w.window_));
    if (config.focus) w.focus();
  }
  return &w;
}

void Application::on_bridge_message(Window& window, JSCValue* value, WebKitScriptMessageReply* webkit_reply) {
  webkit_script_message_reply_ref(webkit_reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);

  // Read straight from the JavaScript value, bounded as it is walked.
  Result<nlohmann::json> read = read_bridge_message(value);
  nlohmann::json message = read ? std::move(read.value()) : nlohmann::json();
  std::string name = message.is_object() && message.contains("cmd") && message["cmd"].is_string()
                         ? message["cmd"].get<std::string>()
                         : std::string();
  Reply reply(name, [webkit_reply, js](CommandResult result) {
    // Sync commands answer on the UI thread at once; async ones from a worker.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply,
                               new ReplyJob{webkit_reply, js, std::move(result)}, free_reply);
  });
  if (!read) {
    reply.send(fail("invalid bridge message: " + read.message()));
    return;
  }
  if (name.empty()) {
    reply.send(fail("invalid bridge message: expected {cmd, args}"));
    return;
  }
  nlohmann::json args = message.value("args", nlohmann::json::object());
  if (!args.is_object()) {
    reply.send(fail("invalid args for command `" + printable_name(name) + "`: expected an object"));
    return;
  }
  if (name.starts_with(kShellOperationPrefix)) {
    ShellOperation operation = find_shell_operation(name);
    if (!operation) {
      reply.send(fail(printable_name(name) + " not allowed"));
      return;
    }
    const Args decoded(name, args);
    ShellCall call{*this, window, decoded, args, [&](CommandResult result) { reply.send(std::move(result)); }};
    operation(call);
    return;
  }
  commands_.dispatch(name, CommandContext{window.label()}, args, reply, runner_);
}

}  // namespace kelo::shell
