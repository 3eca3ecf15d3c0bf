#pragma once

// Whole-file replacement that never leaves a torn file, and the read that
// tells a missing file from a failure.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelo {

// Names of temporary files: ".tmp" + 6 random ASCII letters or digits.
using TempNameSource = std::function<std::string()>;
TempNameSource random_temp_names();

// How many names a temporary file creation tries before giving up.
inline constexpr int kTempNameAttempts = 65536;

// Writes `bytes` to a new temporary file beside `target`, flushes it to disk,
// renames it over `target` and flushes the folder. On failure `target` is as
// it was and no temporary file remains.
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes);
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                              const TempNameSource& names);

// The whole file as UTF-8 text (a byte-order mark is kept); none when the
// file does not exist.
Result<std::optional<std::string>> read_optional_text(const std::filesystem::path& path);

}  // namespace kelo
