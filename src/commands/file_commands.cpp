#include "commands/file_commands.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "storage/safe_write.h"

namespace kelo {

namespace {

Error too_large(std::string_view what, std::uintmax_t size) {
  return fail(std::string(what) + " is too large: " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kOutlineMaxBytes) + " bytes (" + std::to_string(kOutlineMaxBytes / (1024 * 1024)) +
              " MiB) KELO can open");
}

}  // namespace

Result<nlohmann::json> load_outline(const StoragePaths& paths) {
  // Checked before reading, so a huge file is not even read into memory; the
  // read itself refuses anything that is not a regular file.
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(paths.outline_path, ec); !ec && size > kOutlineMaxBytes) {
    return too_large("outline.json", size);
  }
  // Readers take no lock: the safe write only ever shows a whole file.
  Result<std::optional<std::string>> text = read_optional_text(paths.outline_path);
  if (!text) return text.error();
  if (!text.value()) return nlohmann::json(nullptr);
  // It may have grown between the two looks.
  if (text.value()->size() > kOutlineMaxBytes) return too_large("outline.json", text.value()->size());
  if (Result<void> valid = validate_outline_text(*text.value()); !valid) return valid.error();
  return nlohmann::json(std::move(*text.value()));
}

Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents) {
  if (contents.size() > kOutlineMaxBytes) return too_large("the outline", contents.size());
  auto guard = paths.write_lock.lock();
  if (!guard) {
    // A text the check refuses is refused as such, lock or no lock.
    if (Result<void> valid = validate_outline_text(contents); !valid) return valid.error();
    return guard.error();
  }
  // Stored exactly as the page wrote it. A link at outline.json is the user's
  // own (the file kept in a synced folder): the file it leads to is replaced.
  // The check runs while the file is written and flushed, which mostly waits
  // on the disk; the file is replaced only once the check has passed.
  auto check = [contents] { return validate_outline_text(contents); };
  if (Result<void> written = write_atomically(paths.outline_path, contents, LinkAtTarget::keep, check); !written) {
    return written.error();
  }
  return nlohmann::json(nullptr);
}

Result<DeviceSettings> read_device_settings(const StoragePaths& paths) {
  Result<std::optional<std::string>> text = read_optional_text(paths.device_settings_path);
  if (!text) return text.error();
  if (!text.value()) return DeviceSettings{};
  return parse_device_settings(*text.value());
}

Result<nlohmann::json> load_settings(const StoragePaths& paths) {
  Result<DeviceSettings> settings = read_device_settings(paths);
  if (!settings) return settings.error();
  return nlohmann::json{{"alwaysOnTop", settings->alwaysOnTop}};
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
