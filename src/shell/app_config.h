#pragma once

#include <string>

namespace kelo::shell {

// One window the application creates, in logical pixels.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // path under the page origin, e.g. "index.html"
  int x = 0;
  int y = 0;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
};

// What the program carries about itself; there is no configuration file.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
};

// The page origin: the custom scheme and its one host.
inline constexpr const char* kPageScheme = "kelo";
inline constexpr const char* kPageOrigin = "kelo://localhost";

}  // namespace kelo::shell
