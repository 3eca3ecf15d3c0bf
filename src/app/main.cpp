/*
 * Starts KELO with its built-in page and the dock; inside kelo::run the dock's commands are added
 * first, its installation follows during set-up.
 */
#include "app/run.h"
#include "dock/dock_host.h"
#include "dock/x11/install_dock_x11.h"
#include "shell/assets.h"

namespace kelo::generated {
extern const shell::AssetTable kelo_page;
}

int main(int argc, char** argv) {
  kelo::StartOptions options;
  options.page = &kelo::generated::kelo_page;
  options.install_dock = kelo::dock::install_dock;
  options.extra_commands = kelo::dock::add_dock_commands;
  return kelo::run(argc, argv, options);
}
