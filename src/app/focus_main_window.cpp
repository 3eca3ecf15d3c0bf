#include "app/focus_main_window.h"

#include "app/app_config.h"

namespace kelo {

void focus_main_window(shell::Application& app, const shell::Handover&) {
  shell::Window* main = app.window(kMainWindowLabel);
  if (!main) return;
  main->unminimize();
  main->show();
  main->focus();
}

}  // namespace kelo
