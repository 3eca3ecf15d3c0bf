// libFuzzer target: any bytes given to the host's outline check must give a
// verdict (never a crash, a hang or a sanitizer report), and a text it
// accepts must be JSON any reader accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/outline_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kelo::Result<void> verdict = kelo::validate_outline_text(text);
  if (verdict.ok()) {
    if (!nlohmann::json::accept(text)) std::abort();
    return 0;
  }
  const std::string& message = verdict.message();
  bool host_rule = message == "Invalid document metadata" || message == "Invalid or duplicate node ID" ||
                   message == "Maximum depth is 3";
  if (!host_rule && message.find(" at line ") == std::string::npos) std::abort();
  return 0;
}
