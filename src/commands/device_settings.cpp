/*
 * Turns DeviceSettings into JSON text and back through one field list, so reading and writing
 * agree on the key alwaysOnTop.
 */
#include "commands/device_settings.h"

#include <nlohmann/json.hpp>

namespace kelo {

const json::Record<DeviceSettings>& json_record(std::type_identity<DeviceSettings>) {
  // Static, so the reference handed out stays valid after the call.
  static const json::Record<DeviceSettings> record{"DeviceSettings",
                                                   {json::field("alwaysOnTop", &DeviceSettings::alwaysOnTop)}};
  return record;
}

Result<DeviceSettings> parse_device_settings(std::string_view text) { return json::read_strict<DeviceSettings>(text); }

std::string device_settings_file_text(const DeviceSettings& settings) { return json::write_record(settings).dump(2); }

}  // namespace kelo
