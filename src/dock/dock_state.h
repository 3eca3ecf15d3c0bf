#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "dock/dock_platform.h"
#include "dock/dock_settings.h"
#include "dock/geometry.h"

namespace kelo::dock {

struct DockWindowState;

// The platform's events, each handled for one dock state by the handlers of
// dock_events.h.
class StateEvents final : public DockEvents {
 public:
  explicit StateEvents(DockWindowState& state) : state_(state) {}

  void reflow() override;
  void shell_restarted() override;
  void strip_notice(StripNotice notice, bool flag) override;
  void environment_changed() override;
  void window_closing() override;
  bool docked() override;
  std::optional<Geometry> docked_rect() override;
  std::optional<Geometry> pinned_rect() override;
  bool drops_system_command(SystemCommand command) override;
  HitArea filter_hit_test(HitArea found) override;

 private:
  DockWindowState& state_;
};

// Everything the dock knows about the main window. One per main window, owned
// by the UI thread's slot; touched only on that thread. Taking the platform,
// it gives it the state's events.
struct DockWindowState {
  DockWindowState(std::unique_ptr<DockPlatform> platform_in, std::filesystem::path settings_path_in)
      : platform(std::move(platform_in)), settings_path(std::move(settings_path_in)) {
    platform->set_events(events);
  }
  DockWindowState(const DockWindowState&) = delete;
  DockWindowState& operator=(const DockWindowState&) = delete;

  // Declared first, so it outlives the platform that reports to it.
  StateEvents events{*this};
  std::unique_ptr<DockPlatform> platform;
  std::filesystem::path settings_path;  // dock-settings.json
  DockSettings settings;
  std::optional<std::string> last_error;
  // The rectangle last granted by the shell while docked; the window is pinned to it.
  std::optional<Geometry> docked_rect;

  bool loaded = false;         // dock-settings.json has been read successfully
  bool registered = false;     // the shell has accepted the strip (begin_strip)
  bool active = false;         // the window is docked; every docked behaviour keys on this
  bool positioning = false;    // a geometry pass is running (re-entrancy guard)
  bool dirty = false;          // the width changed since it was last written
  bool reflow_posted = false;  // a deferred geometry pass is queued
};

// The UI thread's slot. At most one state per thread; the commands find the
// state here, the platform's events reach it through its StateEvents.
Result<std::shared_ptr<DockWindowState>> get_dock_state();
// Fails with "Dock subclass already installed" when the slot is taken.
Result<void> put_dock_state(std::shared_ptr<DockWindowState> state);
void clear_dock_state();

// Dock work on the UI thread runs one job at a time, in the order posted: a
// job started while another runs (from a window event or a command delivered
// while a platform call waits for the desktop) runs right after it, never
// inside it. Every entry into the dock from outside goes through here.
void run_dock_job(std::function<void()> job);
// Whether a dock job is running now (so a caller that needs an answer at once
// knows it would nest).
bool dock_job_running();

}  // namespace kelo::dock
