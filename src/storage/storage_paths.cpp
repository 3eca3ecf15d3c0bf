/*
 * Turns an identifier and the user's base folders into the paths the host uses, and guards writes
 * with a lock that remembers a failed writer. resolve_storage forms both data folders, first
 * copies the legacy files when the identifier is the product's, and then creates the local folder.
 * Each copy skips a target that is already there, so a start after a failed one goes on where that
 * one stopped. The lock and the take-over share no state.
 */
#include "storage/storage_paths.h"

#include <atomic>
#include <exception>
#include <utility>

#include "storage/file_system.h"
#include "storage/safe_write.h"
#include "storage/temp_file.h"

namespace kelo {

// ---- WriteLock ----

struct WriteLock::Guard::State {
  std::mutex mutex;
  // Atomic because poisoned() reads it without taking the mutex.
  std::atomic<bool> poisoned{false};
};

WriteLock::Guard::Guard(State* state)
    : lock_(state->mutex), state_(state), exceptions_at_entry_(std::uncaught_exceptions()) {}

// Takes the state pointer too, so a guard that was moved from can no longer poison the lock.
WriteLock::Guard::Guard(Guard&& other) noexcept
    : lock_(std::move(other.lock_)),
      state_(std::exchange(other.state_, nullptr)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

// The body runs before lock_ is destroyed, so the flag is set while the mutex is still held. The
// count is compared with the one at entry because a guard may be taken by cleanup code during
// unwinding: entered at 1 and left at 1, it does not poison.
WriteLock::Guard::~Guard() {
  // Leaving by an exception means the write stopped half-way.
  if (state_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) state_->poisoned = true;
}

// On the heap, so the mutex keeps its address when the WriteLock moves and a Guard's pointer stays
// valid. A moved-from WriteLock has no state and must not be locked.
WriteLock::WriteLock() : state_(std::make_unique<Guard::State>()) {}
WriteLock::WriteLock(WriteLock&&) noexcept = default;
WriteLock& WriteLock::operator=(WriteLock&&) noexcept = default;
WriteLock::~WriteLock() = default;

Result<WriteLock::Guard> WriteLock::lock() const {
  Guard guard(state_.get());
  // Tested with the mutex held, so a writer that was waiting when the holder failed is refused
  // too.
  if (state_->poisoned) return fail("poisoned lock: another task failed inside");
  return guard;
}

bool WriteLock::poisoned() const { return state_->poisoned; }

// ---- Folders and the take-over ----

Result<void> copy_legacy_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  // Anything at all in the target's place (even a dangling link) is the user's: keep it.
  os::FileType present = os::FileType::regular;
  if (os::OsError error = os::probe_no_follow(target, present)) {
    // After another error it is unknown what is there, so the copy ends instead of taking the
    // place for empty.
    if (error.kind != os::ErrorKind::not_found) return fail(error.message());
  } else {
    return {};
  }

  os::File input;
  os::FileType type = os::FileType::regular;
  if (os::OsError error = os::open_for_reading(source, input, type)) {
    if (error.kind == os::ErrorKind::not_found) return {};
    return fail(error.message());
  }
  // Like any other unreadable legacy file; never waited on.
  if (type != os::FileType::regular) return fail(not_a_regular_file(source, source, type));

  std::string content;
  if (os::OsError error = input.read_all(content)) return fail(error.message());
  input.close();
  // Someone who created the target meanwhile wins.
  Result<bool> written = write_new_file(target, content);
  if (!written) return written.error();
  return {};
}

Result<void> migrate_legacy_files(const std::filesystem::path& legacy_roaming,
                                  const std::filesystem::path& legacy_local, const std::filesystem::path& roaming,
                                  const std::filesystem::path& local) {
  const std::pair<std::filesystem::path, std::filesystem::path> copies[] = {
      {legacy_roaming / "outline.json", roaming / "outline.json"},
      {legacy_local / "device-settings.json", local / "device-settings.json"},
      {legacy_local / "window-state.json", local / "window-state.json"},
      {legacy_local / "dock-settings.json", local / "dock-settings.json"},
  };
  for (const auto& [source, target] : copies) {
    if (Result<void> copied = copy_legacy_file(source, target); !copied) return copied;
  }
  return {};
}

Result<ResolvedStorage> resolve_storage(std::string_view identifier, const UserFolders& folders) {
  std::filesystem::path local = folders.local / identifier;
  std::filesystem::path roaming = folders.roaming / identifier;
  if (identifier == kAppIdentifier) {
    Result<void> migrated =
        migrate_legacy_files(folders.roaming / kLegacyIdentifier, folders.local / kLegacyIdentifier, roaming, local);
    if (!migrated) return migrated.error();
  }
  if (os::OsError error = os::create_folders(local)) return folder_not_made(local, error);

  ResolvedStorage storage;
  storage.paths.outline_path = roaming / "outline.json";
  storage.paths.device_settings_path = local / "device-settings.json";
  storage.local_data_folder = local;
  storage.roaming_data_folder = roaming;
  return storage;
}

Result<ResolvedStorage> resolve_storage(std::string_view identifier) {
  Result<UserFolders> folders = current_user_folders(process_environment());
  if (!folders) return folders.error();
  return resolve_storage(identifier, folders.value());
}

}  // namespace kelo
