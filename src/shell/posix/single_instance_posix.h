#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "shell/single_instance.h"

namespace kelo::shell::posix {

// How long and how much one hand-over may take. A second launch writes a few
// hundred bytes at once; anything slower or bigger is dropped.
struct HandoverLimits {
  std::chrono::milliseconds read_time{3000};
  std::size_t max_bytes = kMaxHandoverBytes;
};

// Makes sure `folder` exists (missing parts created 0700) and that only we
// can change what is in it: a real folder, not a link, owned by us, writable
// by nobody else (such bits of our own folder are removed).
Result<void> make_private_folder(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR when it is set to a folder of ours that only we can
// enter; nothing otherwise.
std::optional<std::filesystem::path> private_runtime_folder();

// The guard at explicit paths. The lock file must lie in a private folder;
// the socket goes to `socket_path`, or to a fresh private folder under /tmp
// when that path is too long for a Unix socket. The holder writes the path it
// listens on into the lock file, where a second launch reads it.
Result<std::unique_ptr<SingleInstance>> acquire_at(const std::filesystem::path& lock_path,
                                                   const std::filesystem::path& socket_path, const Handover& self,
                                                   HandoverLimits limits = {});

}  // namespace kelo::shell::posix
