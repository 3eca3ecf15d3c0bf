#pragma once

// The current user's base folders for device-local and roaming data.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelo {

struct UserFolders {
  std::filesystem::path local;    // device-local application data
  std::filesystem::path roaming;  // application data that follows the user
};

// Looks up an environment variable; tests pass their own.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

EnvironmentLookup process_environment();

// Linux: local = $XDG_STATE_HOME (default ~/.local/state), roaming =
// $XDG_DATA_HOME (default ~/.local/share); relative values are ignored.
Result<UserFolders> current_user_folders(const EnvironmentLookup& environment);

}  // namespace kelo
