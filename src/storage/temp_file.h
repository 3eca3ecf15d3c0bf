#pragma once

// The temporary file of a safe write or a take-over, shared by both.

#include <filesystem>

#include "common/result.h"
#include "storage/file_system.h"
#include "storage/safe_write.h"

namespace kelo {

struct TempFile {
  std::filesystem::path path;
  os::File file;
};

// Creates a new temporary file in `folder`, drawing names from `names` until
// one is free (at most kTempNameAttempts times).
Result<TempFile> create_temp_file(const std::filesystem::path& folder, const TempNameSource& names);

// "\"path\" is not a regular file (a FIFO)", or for a link that led to it
// "\"path\" leads to \"destination\", which is not a regular file (…)".
std::string not_a_regular_file(const std::filesystem::path& path, const std::filesystem::path& destination,
                               os::FileType type);

// Why create_folders could not make `folder`. The system says only "File
// exists" when a symbolic link on the way leads nowhere; that link is named
// instead.
Error folder_not_made(const std::filesystem::path& folder, const os::OsError& error);

// The folder a file lives in; empty when `path` has none.
std::filesystem::path parent_folder(const std::filesystem::path& path);

}  // namespace kelo
