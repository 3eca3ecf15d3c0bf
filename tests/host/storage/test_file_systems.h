#pragma once

// File systems for storage tests, put in the real one's place through the
// file_system.h seam. Both pass every call on to the real file system:
// FaultyFileSystem fails one chosen call; PowerCutFileSystem remembers what a
// power cut would keep and can put the disk into that state afterwards.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace kelo::testing {

// Routes every storage call to `replacement` while in scope.
class UsingFileSystem {
 public:
  explicit UsingFileSystem(os::FileSystem& replacement) : previous_(os::use_file_system(replacement)) {}
  ~UsingFileSystem() { os::use_file_system(*previous_); }
  UsingFileSystem(const UsingFileSystem&) = delete;
  UsingFileSystem& operator=(const UsingFileSystem&) = delete;

 private:
  os::FileSystem* previous_;
};

// Counts the calls; call number `fail_at` (from 1) fails with EIO without
// running, except a write, which first stores half its bytes and then fails
// with ENOSPC, as on a full disk.
class FaultyFileSystem final : public os::FileSystem {
 public:
  explicit FaultyFileSystem(int fail_at) : fail_at_(fail_at) {}

  int calls() const { return static_cast<int>(log_.size()); }
  // The calls made so far, by name, the failed one marked with "!".
  std::string log() const;

  os::OsError create_new_file(const std::filesystem::path& path, os::File& out) override;
  os::OsError open_for_reading(const std::filesystem::path& path, os::File& out, os::FileType& type) override;
  os::OsError write_all(os::File& file, std::string_view bytes) override;
  os::OsError read_all(os::File& file, std::string& out) override;
  os::OsError flush(os::File& file) override;
  os::OsError probe_no_follow(const std::filesystem::path& path, os::FileType& type) override;
  os::OsError file_status(const std::filesystem::path& path, os::FileStatus& out) override;
  os::OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out,
                               os::FileType& type) override;
  os::OsError create_folders(const std::filesystem::path& folder) override;
  os::OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                               os::File& file) override;
  os::OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                os::File& file) override;
  os::OsError remove_file(const std::filesystem::path& path) override;
  os::OsError sync_folder(const std::filesystem::path& folder) override;

 private:
  // Logs the call; true when it is the one to fail.
  bool fails(const char* name);

  int fail_at_;
  std::vector<std::string> log_;
  os::FileSystem& real_ = os::native_file_system();
};

// A model of what a power cut keeps, for the files in the folders it
// watches: a file's content survives only as far as its last flush, and a
// change to a folder's names (a new file, a rename, a removal) only once that
// folder was synced. Folders made by create_folders count as durable, as the
// real call syncs their parents. The power goes at call number `cut_at`
// (from 1): that call and every later one fail with EIO and do nothing.
class PowerCutFileSystem final : public os::FileSystem {
 public:
  explicit PowerCutFileSystem(int cut_at) : cut_at_(cut_at) {}

  // Takes the regular files now in `folder` (which may not exist yet) as
  // durable and models the folder from here on.
  void watch(const std::filesystem::path& folder);
  int calls() const { return calls_; }
  bool power_went() const { return calls_ >= cut_at_; }

  // Puts every watched folder into the state the model says survived:
  // unflushed content dropped; unsynced name changes undone, or, with
  // `names_survive`, kept (a file system may commit them on its own).
  void apply_cut(bool names_survive);

  os::OsError create_new_file(const std::filesystem::path& path, os::File& out) override;
  os::OsError open_for_reading(const std::filesystem::path& path, os::File& out, os::FileType& type) override;
  os::OsError write_all(os::File& file, std::string_view bytes) override;
  os::OsError read_all(os::File& file, std::string& out) override;
  os::OsError flush(os::File& file) override;
  os::OsError probe_no_follow(const std::filesystem::path& path, os::FileType& type) override;
  os::OsError file_status(const std::filesystem::path& path, os::FileStatus& out) override;
  os::OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out,
                               os::FileType& type) override;
  os::OsError create_folders(const std::filesystem::path& folder) override;
  os::OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                               os::File& file) override;
  os::OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                os::File& file) override;
  os::OsError remove_file(const std::filesystem::path& path) override;
  os::OsError sync_folder(const std::filesystem::path& folder) override;

 private:
  struct Content {
    std::string written, flushed;
  };
  using Names = std::map<std::filesystem::path, int>;  // name -> index into contents_
  struct Folder {
    Names now, synced;
  };

  // Counts the call; false once the power is gone.
  bool powered();
  Folder* watched(const std::filesystem::path& path);
  void renamed(const std::filesystem::path& from, const std::filesystem::path& to);

  int cut_at_;
  int calls_ = 0;
  std::vector<Content> contents_;
  std::map<std::filesystem::path, Folder> folders_;
  std::map<std::intptr_t, int> open_;  // handle -> index into contents_
  os::FileSystem& real_ = os::native_file_system();
};

}  // namespace kelo::testing
