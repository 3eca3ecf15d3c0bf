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

// What the safe write does when `target` is a symbolic link.
enum class LinkAtTarget {
  // The link is replaced by the new file; what it led to is not touched.
  replace,
  // The link stays and the file it finally leads to is replaced, its
  // temporary file in that file's folder (so the rename stays on one file
  // system). A link leading nowhere or to anything but a regular file is
  // refused. For a file the user may keep elsewhere, such as a synced folder.
  keep,
};

// Writes `bytes` to a new temporary file beside `target`, flushes it to disk,
// renames it over `target` and flushes the folder. On failure `target` is as
// it was and no temporary file remains. Nothing at `target` is ever written
// through: a link there is dealt with as `link` says.
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                              LinkAtTarget link = LinkAtTarget::replace);
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes, const TempNameSource& names);
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes, LinkAtTarget link,
                              const TempNameSource& names);

// A check the bytes must pass before they may replace the file. It runs on a
// thread kept for the checks while the file is written, so it may read only
// what the caller leaves alone until the write returns, and must make no
// storage call. Checks run there one at a time: one must never wait for another.
using WriteCheck = std::function<Result<void>()>;

// write_atomically, but only once `check` has passed: a failing check's error
// is the answer, whatever else failed, and leaves everything as it was. The
// answer and the files are those of running `check` first and writing after.
Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes, LinkAtTarget link,
                              const WriteCheck& check);

// Writes `bytes` to `target` as write_atomically does, but only where nothing
// is at `target` yet: something that appears there meanwhile wins, and the
// answer is false. True when the file was written.
Result<bool> write_new_file(const std::filesystem::path& target, std::string_view bytes);

// The whole file as UTF-8 text (a byte-order mark is kept); none when the
// file does not exist. A link is read through. Anything but a regular file (a
// FIFO, a socket, a device) is refused without waiting and left as it is.
Result<std::optional<std::string>> read_optional_text(const std::filesystem::path& path);

}  // namespace kelo
