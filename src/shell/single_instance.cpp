#include "shell/single_instance.h"

#include <ostream>

namespace kelo::shell {

std::string encode_handover(const Handover& handover) {
  std::string text = handover.cwd;
  for (const auto& arg : handover.args) {
    text += '|';
    text += arg;
  }
  return text;
}

Handover decode_handover(std::string_view text) {
  Handover handover;
  auto bar = text.find('|');
  handover.cwd = std::string(text.substr(0, bar));
  while (bar != std::string_view::npos) {
    text.remove_prefix(bar + 1);
    bar = text.find('|');
    handover.args.emplace_back(text.substr(0, bar));
  }
  return handover;
}

std::optional<int> launch_exit_code(const Result<std::unique_ptr<SingleInstance>>& acquired, std::ostream& errors) {
  if (!acquired) {
    // Without the guard KELO still runs; it just cannot be found by a second launch.
    errors << "single instance unavailable: " << acquired.message() << "\n";
    return std::nullopt;
  }
  if ((*acquired)->handed_over()) return 0;
  if (std::string reason = (*acquired)->handover_refused(); !reason.empty()) {
    errors << "KELO is already running, but " << reason << "\n";
    return kHandoverRefusedExit;
  }
  return std::nullopt;
}

}  // namespace kelo::shell
