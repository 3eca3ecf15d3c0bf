#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "dock/geometry.h"

namespace kelo::dock {

inline constexpr const char* kInvalidDockSettings = "Invalid device-local Dock settings";

// What is remembered about the dock on this device (dock-settings.json).
struct DockSettings {
  // The dock was on when last changed; it is restored at start.
  bool enabled = false;
  // Dock width in physical pixels as last granted by the shell; 0 = none chosen yet.
  std::int32_t width = 0;
  // The window's outer rectangle just before it was docked.
  std::optional<Geometry> floating;

  friend bool operator==(const DockSettings&, const DockSettings&) = default;
};

// The rules that guard both reading and writing the file.
bool is_valid(const DockSettings& settings);

// The file text: keys in a fixed order, two-space indentation, no final line break.
std::string format_dock_settings(const DockSettings& settings);

// Strict reading of the file text: the JSON reader's messages for malformed or
// foreign text, kInvalidDockSettings for a value that breaks a rule.
Result<DockSettings> parse_dock_settings(std::string_view text);

// A missing file gives the defaults and is not created.
Result<DockSettings> read_dock_settings(const std::filesystem::path& path);

// Validates first (an invalid value leaves the file alone), then replaces the
// file through the safe write.
Result<void> write_dock_settings(const std::filesystem::path& path, const DockSettings& settings);

}  // namespace kelo::dock
