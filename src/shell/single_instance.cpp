#include "shell/single_instance.h"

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

}  // namespace kelo::shell
