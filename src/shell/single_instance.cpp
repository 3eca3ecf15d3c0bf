#include "shell/single_instance.h"

#include <ostream>

namespace kelo::shell {

namespace {

// A bar inside the folder or an argument (an item's text given to --add) is
// sent as the bytes FF FD, and a byte FF as FF FE. FF is never part of UTF-8,
// so a UTF-8 text without a bar is sent, and read, exactly as it is.
constexpr char kEscape = '\xFF';
constexpr char kEscapedBar = '\xFD';
constexpr char kEscapedEscape = '\xFE';

void append_escaped(std::string& text, std::string_view part) {
  for (char c : part) {
    if (c == '|') {
      text += kEscape;
      text += kEscapedBar;
    } else if (c == kEscape) {
      text += kEscape;
      text += kEscapedEscape;
    } else {
      text += c;
    }
  }
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string text;
  append_escaped(text, handover.cwd);
  for (const auto& arg : handover.args) {
    text += '|';
    append_escaped(text, arg);
  }
  return text;
}

Handover decode_handover(std::string_view text) {
  Handover handover;
  std::string* part = &handover.cwd;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEscape && i + 1 < text.size() && (text[i + 1] == kEscapedBar || text[i + 1] == kEscapedEscape)) {
      *part += text[++i] == kEscapedBar ? '|' : kEscape;
    } else if (c == '|') {
      part = &handover.args.emplace_back();
    } else {
      *part += c;
    }
  }
  return handover;
}

Result<void> check_handover_size(const Handover& handover) {
  // The text goes with a closing NUL.
  const std::size_t bytes = encode_handover(handover).size() + 1;
  if (bytes <= kMaxHandoverBytes) return {};
  return fail("the command line is too long to hand to a running KELO: " + std::to_string(bytes) +
              " bytes, more than " + std::to_string(kMaxHandoverBytes));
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
