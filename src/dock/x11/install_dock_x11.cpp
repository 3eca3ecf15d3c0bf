/*
 * Builds the X11 dock platform, hands it to a dock state in the slot, and then lets events flow to
 * it. The order matters: the state must be accepted before signals are connected, and the host is
 * attached last. Destroying the window undoes this by telling the platform and clearing the state.
 */
#include "dock/x11/install_dock_x11.h"

#include <gdk/gdkx.h>

#include "commands/file_commands.h"
#include "dock/dock_host.h"
#include "dock/dock_state.h"
#include "dock/x11/dock_platform_x11.h"

namespace kelo::dock {
namespace {

Result<bool> saved_always_on_top(const HostState& host) {
  if (!host.storage) return fail("storage is not ready");
  Result<DeviceSettings> settings = read_device_settings(host.storage->paths);
  if (!settings) return settings.error();
  return settings->alwaysOnTop;
}

void on_destroyed(GtkWidget*, gpointer platform) {
  static_cast<X11DockPlatform*>(platform)->window_destroyed();
  // The state goes with its window, and the platform with it (which
  // disconnects this handler).
  clear_dock_state();
}

}  // namespace

Result<void> install_dock(shell::Application&, shell::Window& main, const shell::WindowConfig& main_config,
                          const std::filesystem::path& dock_settings_path, HostState& host) {
  GtkWidget* widget = GTK_WIDGET(main.gtk_window());
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return fail("The main window is not an X11 window");

  // The lambda keeps a reference to `host`, which must therefore outlive the platform.
  auto platform = std::make_unique<X11DockPlatform>(main, main_config.min_width, main_config.min_height,
                                                    [&host] { return saved_always_on_top(host); });
  // Taken before `platform` is moved from; the signals below still need the object.
  X11DockPlatform& x11 = *platform;
  auto state = std::make_shared<DockWindowState>(std::move(platform), dock_settings_path);
  if (Result<void> put = put_dock_state(state); !put) return put;

  x11.connect();
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroyed), &x11);
  attach_dock_to_host(host);
  return {};
}

}  // namespace kelo::dock
