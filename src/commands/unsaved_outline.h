#pragma once

// Edits the page could not save to outline.json. Every save_outline carries
// the page's whole text, so the host keeps the latest one it refused. When
// KELO has to end with it still unsaved (a signal, a close forced after the
// grace time), that text goes to a recovery file beside outline.json, or in
// the local data folder when that folder takes no file, and a note there
// tells the next start where.

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "storage/storage_paths.h"

namespace kelo {

struct UnsavedOutline {
  std::mutex mutex;
  // The text of the latest refused save; none once a later save succeeded.
  std::optional<std::string> contents;
};

// Whether a refused text is held.
bool holds_text(UnsavedOutline& unsaved);

// Holds `contents` after a refused save, forgets what was held after a saved one.
void note_save_outcome(UnsavedOutline& unsaved, std::string_view contents, bool saved);

// Writes `contents` to a new "outline (unsaved YYYY-MM-DD HHMMSS).json" (for
// the local time `when`) beside outline.json, or in the local data folder when
// that fails, with the safe write and never over an existing file (" 2", " 3"…
// while a name is taken). Answers the file's path; fails with both reasons.
Result<std::filesystem::path> write_unsaved_copy(const ResolvedStorage& storage, std::string_view contents,
                                                 std::time_t when);

// The exit's part: a held text is written as write_unsaved_copy does, then
// forgotten, and the note for the next start left in the local data folder
// (best effort: without it the copy is still there and logged). Answers none
// when no text was held, else the copy's path or why it could not be written.
Result<std::optional<std::filesystem::path>> keep_unsaved_outline(const ResolvedStorage& storage,
                                                                  UnsavedOutline& unsaved, std::time_t when);

// For the page's start: {"path": …} naming the copy the last exit wrote, or
// null. Told once: the note goes. A copy removed since is not told.
Result<nlohmann::json> take_unsaved_copy_notice(const ResolvedStorage& storage);

// The note's place: the local data folder / "unsaved-copy.json".
std::filesystem::path unsaved_copy_note_path(const ResolvedStorage& storage);

}  // namespace kelo
