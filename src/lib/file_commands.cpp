#include "lib/file_commands.h"

#include "storage/safe_write.h"

namespace kelo {

Result<nlohmann::json> load_outline(const StoragePaths& paths) {
  // Readers take no lock: the safe write only ever shows a whole file.
  Result<std::optional<std::string>> text = read_optional_text(paths.outline_path);
  if (!text) return text.error();
  if (!text.value()) return nlohmann::json(nullptr);
  if (Result<void> valid = validate_outline_text(*text.value()); !valid) return valid.error();
  return nlohmann::json(std::move(*text.value()));
}

Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents) {
  if (Result<void> valid = validate_outline_text(contents); !valid) return valid.error();
  auto guard = paths.write_lock.lock();
  if (!guard) return guard.error();
  // Stored exactly as the page wrote it.
  if (Result<void> written = write_atomically(paths.outline_path, contents); !written) return written.error();
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> load_settings(const StoragePaths& paths) {
  Result<std::optional<std::string>> text = read_optional_text(paths.device_settings_path);
  if (!text) return text.error();
  DeviceSettings settings;
  if (text.value()) {
    // A damaged or foreign file is reported, never silently replaced by the default.
    Result<DeviceSettings> parsed = parse_device_settings(*text.value());
    if (!parsed) return parsed.error();
    settings = parsed.value();
  }
  return nlohmann::json{{"alwaysOnTop", settings.alwaysOnTop}};
}

Result<nlohmann::json> save_settings(const StoragePaths& paths, const DeviceSettings& settings) {
  auto guard = paths.write_lock.lock();
  if (!guard) return guard.error();
  if (Result<void> written = write_atomically(paths.device_settings_path, device_settings_file_text(settings));
      !written) {
    return written.error();
  }
  return nlohmann::json(nullptr);
}

}  // namespace kelo
