#pragma once

#include "shell/app_config.h"

namespace kelo {

// KELO's carried configuration: product, version, identifier, the page's
// content security policy and the one main window.
shell::AppConfig kelo_app_config();
shell::WindowConfig main_window_config();

}  // namespace kelo
