/*
 * Keeps outline text that could not be saved from being lost. Each save outcome sets or clears the
 * text held in memory; when asked, the held text goes into a dated file beside the outline, or
 * else into the local data folder, and a small note records where. A later call consumes that note
 * and answers the path. The mutex guards the held text, while the note is the only link between
 * writing a copy and reporting it.
 */
#include "commands/unsaved_outline.h"

#include <system_error>
#include <type_traits>
#include <utility>

#include "commands/outline_on_disk.h"
#include "json/debug_text.h"
#include "json/strict_reader.h"
#include "storage/file_system.h"
#include "storage/safe_write.h"

namespace kelo {

namespace {

// What the note for the next start holds.
struct UnsavedCopyNote {
  std::string path;
};

const json::Record<UnsavedCopyNote>& json_record(std::type_identity<UnsavedCopyNote>) {
  static const json::Record<UnsavedCopyNote> record{"UnsavedCopyNote", {json::field("path", &UnsavedCopyNote::path)}};
  return record;
}

// Names that turn up taken between the look and the write are passed over;
// this many in a row means something keeps making them.
constexpr int kNameAttempts = 16;

// A new dated copy named after `outline` in its folder, never over anything there.
Result<std::filesystem::path> write_dated_copy(const std::filesystem::path& outline, std::string_view contents,
                                               std::time_t when) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The name is worked out afresh each round, so one taken since the last look gives way to the
    // next: after "(unsaved 2026-12-15 203015)" comes "(unsaved 2026-12-15 203015 2)".
    const std::filesystem::path copy = dated_copy_path(outline, "unsaved", when);
    Result<bool> written = write_new_file(copy, contents);
    if (!written) return written.error();
    if (written.value()) return copy;
  }
  return fail("every dated name is taken in " + json::debug_quoted(outline.parent_path().string()));
}

}  // namespace

bool holds_text(UnsavedOutline& unsaved) {
  std::lock_guard lock(unsaved.mutex);
  return unsaved.contents.has_value();
}

void note_save_outcome(UnsavedOutline& unsaved, std::string_view contents, bool saved) {
  std::lock_guard lock(unsaved.mutex);
  if (saved) {
    unsaved.contents.reset();
  } else {
    // Replaces any text held before, so only the latest failed save is kept.
    unsaved.contents.emplace(contents);
  }
}

std::filesystem::path unsaved_copy_note_path(const ResolvedStorage& storage) {
  return storage.local_data_folder / "unsaved-copy.json";
}

Result<std::filesystem::path> write_unsaved_copy(const ResolvedStorage& storage, std::string_view contents,
                                                 std::time_t when) {
  const std::filesystem::path& outline = storage.paths.outline_path;
  Result<std::filesystem::path> beside = write_dated_copy(outline, contents, when);
  if (beside) return beside;
  Result<std::filesystem::path> local =
      write_dated_copy(storage.local_data_folder / outline.filename(), contents, when);
  if (local) return local;
  return fail("no recovery file could be written beside outline.json (" + beside.message() + ") nor in " +
              json::debug_quoted(storage.local_data_folder.string()) + " (" + local.message() + ")");
}

Result<std::optional<std::filesystem::path>> keep_unsaved_outline(const ResolvedStorage& storage,
                                                                  UnsavedOutline& unsaved, std::time_t when) {
  // Held through the disk writes, so no save outcome can swap the text between copying it and
  // clearing it.
  std::lock_guard lock(unsaved.mutex);
  if (!unsaved.contents) return std::optional<std::filesystem::path>();
  Result<std::filesystem::path> copy = write_unsaved_copy(storage, *unsaved.contents, when);
  if (!copy) return copy.error();
  // Cleared only once a copy exists: after a failure the text stays held for another try, and
  // after success a second call writes nothing.
  unsaved.contents.reset();
  // Failing to write the note does not fail the call, since the copy is already on disk and its
  // path is still returned.
  const std::string note = json::write_record(UnsavedCopyNote{copy->string()}).dump(2);
  (void)write_atomically(unsaved_copy_note_path(storage), note);
  return std::optional<std::filesystem::path>(std::move(copy).value());
}

Result<nlohmann::json> take_unsaved_copy_notice(const ResolvedStorage& storage) {
  const std::filesystem::path note_path = unsaved_copy_note_path(storage);
  Result<std::optional<std::string>> text = read_optional_text(note_path);
  if (!text) return text.error();
  if (!text.value()) return nlohmann::json(nullptr);
  // Told at most once, whatever the note says.
  if (os::OsError error = os::remove_file(note_path); error && error.kind != os::ErrorKind::not_found) {
    return fail("cannot remove " + json::debug_quoted(note_path.string()) + ": " + error.message());
  }
  // Parsed from the text read before the removal, so a malformed note fails once and the next call
  // answers null.
  Result<UnsavedCopyNote> note = json::read_strict<UnsavedCopyNote>(*text.value());
  if (!note) return fail(json::debug_quoted(note_path.string()) + ": " + note.message());
  std::error_code ec;
  // A copy moved or deleted since then is not reported; with the error code, a failed look also
  // counts as no file instead of throwing.
  if (!std::filesystem::is_regular_file(note->path, ec)) return nlohmann::json(nullptr);
  return nlohmann::json{{"path", note->path}};
}

}  // namespace kelo
