// libFuzzer target: any bytes given to the device settings reader must give
// settings or a placed reader message; accepted settings survive a round trip
// through their file form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/device_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kelo::Result<kelo::DeviceSettings> settings = kelo::parse_device_settings(text);
  if (!settings.ok()) {
    if (settings.message().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  auto again = kelo::parse_device_settings(kelo::device_settings_file_text(settings.value()));
  if (!again.ok() || again.value().alwaysOnTop != settings.value().alwaysOnTop) std::abort();
  return 0;
}
