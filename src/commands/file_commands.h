#pragma once

// The page's four file commands. Each takes the decoded arguments and answers
// a JSON value or an error text; they do not depend on the window. KELO's
// command table (command_table.cpp) decodes the arguments and calls them on
// the UI thread.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/device_settings.h"
#include "commands/outline_check.h"
#include "common/result.h"
#include "storage/storage_paths.h"

namespace kelo {

// The largest outline.json KELO opens or writes: about 90,000 items of
// everyday length. A bound keeps a stray huge file from holding the window
// for long; at this size the page still starts within about two seconds
// (docs/performance.md).
inline constexpr std::uintmax_t kOutlineMaxBytes = 16 * 1024 * 1024;

// null when outline.json does not exist; else its checked text as a JSON
// string. A file larger than kOutlineMaxBytes is refused and left as it is.
Result<nlohmann::json> load_outline(const StoragePaths& paths);

// Checks `contents` and stores it byte for byte; answers null. Contents
// larger than kOutlineMaxBytes are refused, so KELO never writes a file it
// would not open again.
Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents);

// The settings as device-settings.json holds them now; the defaults when it
// does not exist. A damaged or foreign file is an error, never the defaults.
Result<DeviceSettings> read_device_settings(const StoragePaths& paths);

// {"alwaysOnTop": …} as read_device_settings has it.
Result<nlohmann::json> load_settings(const StoragePaths& paths);

// Stores `settings` in its file form; answers null.
Result<nlohmann::json> save_settings(const StoragePaths& paths, const DeviceSettings& settings);

}  // namespace kelo
