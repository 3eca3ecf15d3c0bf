#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "shell/single_instance.h"

namespace kelo::shell::posix {

// Where the lock file and the socket live: $XDG_RUNTIME_DIR, or else a private
// folder /tmp/{identifier}-{uid} that must be ours, 0700 and not a link.
Result<std::filesystem::path> instance_folder(std::string_view identifier);

// The guard at explicit paths (tests use their own folder).
Result<std::unique_ptr<SingleInstance>> acquire_at(const std::filesystem::path& lock_path,
                                                   const std::filesystem::path& socket_path, const Handover& self);

}  // namespace kelo::shell::posix
