#include "app/app_config.h"

#include <string>

#include "app/content_security_policy.h"
#include "commands/require_main_window.h"
#include "storage/storage_paths.h"

namespace kelo {

shell::AppConfig kelo_app_config() {
  shell::AppConfig config;
  config.product_name = "KELO";
  config.version = KELO_VERSION;
  config.identifier = std::string(kAppIdentifier);
  // Only the carried page: no inline script, no network; inline styles allowed.
  // The bridge is a message handler, not a connection, so connect-src needs
  // nothing beyond the page's own origin.
  config.content_security_policy = kContentSecurityPolicy;
  return config;
}

shell::WindowConfig main_window_config() {
  shell::WindowConfig window;
  window.label = kMainWindowLabel;
  window.title = "KELO";
  window.page = "index.html";
  window.x = 0;
  window.y = 24;
  window.width = 340;
  window.height = 780;
  window.min_width = 260;
  window.min_height = 300;
  window.resizable = true;
  window.decorations = true;
  window.visible = true;
  window.focus = true;
  window.always_on_top = false;
  return window;
}

}  // namespace kelo
