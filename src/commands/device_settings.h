#pragma once

// The one device-local window setting and its file form.

#include <string>
#include <string_view>
#include <type_traits>

#include "common/result.h"
#include "json/strict_reader.h"

namespace kelo {

struct DeviceSettings {
  bool alwaysOnTop = false;
};

const json::Record<DeviceSettings>& json_record(std::type_identity<DeviceSettings>);

// Any JSON text of exactly this record; otherwise the reader's message.
Result<DeviceSettings> parse_device_settings(std::string_view text);

// "{\n  \"alwaysOnTop\": true\n}" — no final line break.
std::string device_settings_file_text(const DeviceSettings& settings);

}  // namespace kelo
