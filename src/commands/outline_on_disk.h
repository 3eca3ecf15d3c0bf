#pragma once

// Other writers of outline.json: a sync tool, an editor, KELO on another
// machine. The host remembers which version of the file it last read or wrote;
// a save that finds another version on disk first keeps that one beside it
// under a dated name, and the page can ask whether the file changed so that,
// with nothing of its own pending, it loads the new version. Such a version
// becomes the host's record only once the page says it shows it: a page that
// took an edit meanwhile keeps its own, and the next save keeps the other.
//
// A writer may rewrite the file in place (truncated, then written): a text
// that is not a whole outline, or a file whose status moved during the read,
// is read again until it holds still, for a fraction of a second. A writer
// that still has the old file open and writes after a save replaced it
// writes into a file nobody reads any more; nothing here can see that.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "storage/file_system.h"
#include "storage/storage_paths.h"

namespace kelo {

// The wall clock in nanoseconds since the Unix epoch, the scale of file
// times: it tells how long a file has been left alone. Tests set their own.
using WallClock = std::function<std::int64_t()>;
std::int64_t system_wall_clock();

// A file's status, and what its age says about trusting it.
struct FileStamp {
  os::FileStatus status;
  // Left alone long enough that the status's times would show any later write.
  bool settled = false;
  // Not written for a moment: a writer that truncated it would have gone on by now.
  bool quiet = false;
  bool operator==(const FileStamp& other) const { return status == other.status; }
};

// One version of outline.json as the host read it.
struct KnownVersion {
  std::optional<std::string> content;  // the text; none when there was no file
  std::optional<FileStamp> stamp;      // taken before the text was read; none: compare contents
};

// What the host last read from or wrote to outline.json. One per process.
struct OutlineOnDisk {
  std::mutex mutex;
  bool known = false;                               // false until the first load or save
  std::optional<std::string> content;               // that text, compared byte for byte; none when there was no file
  std::optional<FileStamp> stamp;                   // taken before that text was read; none: compare contents
  std::optional<std::filesystem::path> unreported;  // another version kept aside, not yet told to the page
  std::optional<KnownVersion> offered;              // loaded for the page, not yet taken by it
  WallClock clock = system_wall_clock;              // file ages, and the dates of kept copies
};

enum class LoadFor {
  start,          // the page starts from it: it is the host's record at once
  other_version,  // the page may show it: it becomes the record on accept_loaded_outline
};

// load_outline, remembering the version read.
Result<nlohmann::json> load_outline(const StoragePaths& paths, OutlineOnDisk& seen, LoadFor use = LoadFor::start);

// The page shows the version last loaded for LoadFor::other_version: from now
// on that is what a save compares the file with. Fails when no such load is
// waiting (none was made, or a save or another load came since).
Result<nlohmann::json> accept_loaded_outline(OutlineOnDisk& seen);

// save_outline, after keeping a version that another program put there since
// the last load or save as "outline (conflict YYYY-MM-DD HHMMSS).json" beside
// it. Answers null, or {"otherVersion": path of the kept file} the first time
// a save succeeds after keeping one. When that copy cannot be written the
// save fails and outline.json is left as it is. A version that replaces the
// kept one while it is being copied is kept too, before the page's text
// replaces it; one that keeps changing fails the save.
Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents, OutlineOnDisk& seen);

// Whether `contents` is the text the host last read from or wrote to outline.json.
bool is_last_known_text(OutlineOnDisk& seen, std::string_view contents);

// null while outline.json holds what the host last read or wrote (or is gone);
// else a short text naming the version now on disk, the same for the same content.
Result<nlohmann::json> outline_changed_on_disk(const StoragePaths& paths, OutlineOnDisk& seen);

// "outline (conflict 2026-12-15 203015).json" beside `outline` for the local
// time `when`; " 2", " 3"… before the extension while that name is taken.
std::filesystem::path conflict_copy_path(const std::filesystem::path& outline, std::time_t when);

// The same with another word than "conflict": "outline (unsaved 2026-12-15 203015).json".
std::filesystem::path dated_copy_path(const std::filesystem::path& outline, std::string_view kind, std::time_t when);

}  // namespace kelo
