#pragma once

// Where the host keeps its files, and the take-over of files an earlier
// version kept under the former identifier.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/result.h"
#include "storage/user_folders.h"

namespace kelo {

inline constexpr std::string_view kAppIdentifier = "app.talvik.kelo";
inline constexpr std::string_view kLegacyIdentifier = "app.talvik.brimmel";

// Serialises the host's writers of outline.json and device-settings.json.
// A holder that leaves by an exception poisons it: the file it was replacing
// is in an unknown state, so later writers are refused instead of going on.
class WriteLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class WriteLock;
    struct State;
    explicit Guard(State* state);
    std::unique_lock<std::mutex> lock_;
    State* state_;
    int exceptions_at_entry_;
  };

  WriteLock();
  WriteLock(WriteLock&&) noexcept;
  WriteLock& operator=(WriteLock&&) noexcept;
  ~WriteLock();

  // Blocks until the lock is free; fails with
  // "poisoned lock: another task failed inside" once it is poisoned.
  Result<Guard> lock() const;
  bool poisoned() const;

 private:
  std::unique_ptr<Guard::State> state_;
};

// The resolved file paths, made once at start-up and shared read-only.
struct StoragePaths {
  std::filesystem::path outline_path;          // roaming data folder / outline.json
  std::filesystem::path device_settings_path;  // local data folder / device-settings.json
  WriteLock write_lock;
};

struct ResolvedStorage {
  StoragePaths paths;
  std::filesystem::path local_data_folder;    // holds window-state.json, dock-settings.json
  std::filesystem::path roaming_data_folder;  // created by its first write, not here
};

// Forms the data folders under `folders` for `identifier`, takes over the
// legacy files (for the product identifier only) and creates the local data
// folder. An error ends start-up.
Result<ResolvedStorage> resolve_storage(std::string_view identifier, const UserFolders& folders);

// The same for the current user's folders.
Result<ResolvedStorage> resolve_storage(std::string_view identifier);

// Copies outline.json, device-settings.json, window-state.json and
// dock-settings.json, in that order, stopping at the first error.
Result<void> migrate_legacy_files(const std::filesystem::path& legacy_roaming,
                                  const std::filesystem::path& legacy_local, const std::filesystem::path& roaming,
                                  const std::filesystem::path& local);

// Copies `source` to `target` unless anything at all is at `target` (even a
// dangling link) or `source` does not exist. Never changes `source`, never
// overwrites.
Result<void> copy_legacy_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kelo
