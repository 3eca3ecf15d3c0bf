// KELO as a test build: the real start-up with a probe page carried beside
// the real page, the page's console on stdout and one extra command through
// which the probe reports. Start page from argv[1] ("probe/index.html" or
// "index.html").
#include <cstdio>
#include <iostream>

#include "app/run.h"
#include "dock/dock_host.h"
#include "dock/x11/install_dock_x11.h"
#include "shell/args.h"
#include "shell/assets.h"

namespace kelo::generated {
extern const shell::AssetTable probe_page;
}

int main(int argc, char** argv) {
  kelo::StartOptions options;
  options.page = &kelo::generated::probe_page;
  options.console_to_stdout = true;
  // The start page is the probe's own argument, not one of KELO's options.
  if (argc > 1) {
    options.start_page = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  options.install_dock = kelo::dock::install_dock;
  options.extra_commands = [](kelo::shell::CommandTable& table, kelo::HostState& host) {
    kelo::dock::add_dock_commands(table, host);
    table.add_sync("probe_report",
                   [](const kelo::shell::CommandContext&, const nlohmann::json& args) -> kelo::Result<nlohmann::json> {
                     auto text = kelo::shell::Args("probe_report", args).string("text");
                     if (!text) return text.error();
                     std::cout << "PROBE " << *text << std::endl;
                     return nlohmann::json();
                   });
  };
  return kelo::run(argc, argv, options);
}
