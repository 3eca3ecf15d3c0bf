/*
 * Implements both test file systems as wrappers round the native one. In the first, each call goes
 * through fails(), which logs it and picks the one to fail. In the second, each call asks
 * powered() first, and successful calls that change files then update a model: folders_ maps names
 * to indexes into contents_, and open_ finds the same index from a file handle. A test watches its
 * folders before the storage code runs and calls apply_cut() afterwards, which rewrites the disk
 * from the model.
 */
#include "test_file_systems.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace kelo::testing {

namespace {

const os::OsError kIoError{EIO, os::ErrorKind::other};
const os::OsError kDiskFull{ENOSPC, os::ErrorKind::other};

// Gives an empty string for a file that can't be opened as well as for an empty one.
std::string whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

// ---- FaultyFileSystem ----

std::string FaultyFileSystem::log() const {
  std::string text;
  for (const std::string& name : log_) text += (text.empty() ? "" : " ") + name;
  return text;
}

// The log doubles as the counter: with fail_at_ 3, the third call makes the size 3 and fails. The
// size only grows, so later calls, such as a caller's cleanup, reach the disk again, and a
// fail_at_ of 0 fails none.
bool FaultyFileSystem::fails(const char* name) {
  log_.emplace_back(name);
  if (static_cast<int>(log_.size()) != fail_at_) return false;
  log_.back() += "!";
  return true;
}

os::OsError FaultyFileSystem::create_new_file(const std::filesystem::path& path, os::File& out) {
  return fails("create_new_file") ? kIoError : real_.create_new_file(path, out);
}
os::OsError FaultyFileSystem::open_for_reading(const std::filesystem::path& path, os::File& out, os::FileType& type) {
  return fails("open_for_reading") ? kIoError : real_.open_for_reading(path, out, type);
}
// A failing write stores the first half, rounded down, so 5 bytes leave 2 on disk. The result of
// that partial write is dropped because the call reports a full disk either way.
os::OsError FaultyFileSystem::write_all(os::File& file, std::string_view bytes) {
  if (!fails("write_all")) return real_.write_all(file, bytes);
  (void)real_.write_all(file, bytes.substr(0, bytes.size() / 2));
  return kDiskFull;
}
os::OsError FaultyFileSystem::read_all(os::File& file, std::string& out) {
  return fails("read_all") ? kIoError : real_.read_all(file, out);
}
os::OsError FaultyFileSystem::flush(os::File& file) { return fails("flush") ? kIoError : real_.flush(file); }
os::OsError FaultyFileSystem::probe_no_follow(const std::filesystem::path& path, os::FileType& type) {
  return fails("probe_no_follow") ? kIoError : real_.probe_no_follow(path, type);
}
os::OsError FaultyFileSystem::file_status(const std::filesystem::path& path, os::FileStatus& out) {
  return fails("file_status") ? kIoError : real_.file_status(path, out);
}
os::OsError FaultyFileSystem::link_destination(const std::filesystem::path& link, std::filesystem::path& out,
                                               os::FileType& type) {
  return fails("link_destination") ? kIoError : real_.link_destination(link, out, type);
}
os::OsError FaultyFileSystem::create_folders(const std::filesystem::path& folder) {
  return fails("create_folders") ? kIoError : real_.create_folders(folder);
}
os::OsError FaultyFileSystem::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                               os::File& file) {
  return fails("rename_replacing") ? kIoError : real_.rename_replacing(from, to, file);
}
os::OsError FaultyFileSystem::rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                                os::File& file) {
  return fails("rename_no_replace") ? kIoError : real_.rename_no_replace(from, to, file);
}
os::OsError FaultyFileSystem::remove_file(const std::filesystem::path& path) {
  return fails("remove_file") ? kIoError : real_.remove_file(path);
}
os::OsError FaultyFileSystem::sync_folder(const std::filesystem::path& folder) {
  return fails("sync_folder") ? kIoError : real_.sync_folder(folder);
}

// ---- PowerCutFileSystem ----

void PowerCutFileSystem::watch(const std::filesystem::path& folder) {
  // The entry is made even when the folder does not exist yet; the iterator below is then empty,
  // and files created later are still tracked.
  Folder& model = folders_[folder];
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    // is_regular_file() follows links, so links must be ruled out separately. apply_cut() applies
    // the same test when it removes files, and so keeps links and subfolders.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::string content = whole_file(entry.path());
    contents_.push_back({content, content});
    model.now[entry.path().filename()] = static_cast<int>(contents_.size()) - 1;
  }
  model.synced = model.now;
}

// With cut_at_ 3, calls 1 and 2 run; the third makes calls_ 3 and fails, as do all after it. An
// override must call this exactly once, or the numbering shifts.
bool PowerCutFileSystem::powered() { return ++calls_ < cut_at_; }

// Finds only direct parents and compares paths as spelled: a folder watched under another
// spelling, such as a relative one, is not found and its files go unmodelled.
PowerCutFileSystem::Folder* PowerCutFileSystem::watched(const std::filesystem::path& path) {
  auto it = folders_.find(path.parent_path());
  return it == folders_.end() ? nullptr : &it->second;
}

// Moves the name, not the content. If `now` maps a temporary file to 3 and the outline to 0, the
// rename leaves the outline at 3 while `synced` still says 0, so a cut that undoes unsynced names
// brings the old text back.
void PowerCutFileSystem::renamed(const std::filesystem::path& from, const std::filesystem::path& to) {
  Folder* source = watched(from);
  Folder* target = watched(to);
  if (source == nullptr) return;
  auto it = source->now.find(from.filename());
  if (it == source->now.end()) return;
  // Copied out first, since erase() invalidates the iterator.
  int content = it->second;
  source->now.erase(it);
  if (target != nullptr) target->now[to.filename()] = content;
}

void PowerCutFileSystem::apply_cut(bool names_survive) {
  for (const auto& [path, model] : folders_) {
    const Names& names = names_survive ? model.now : model.synced;
    std::error_code ignored;
    // Collected first, because removing files during the iteration leaves it unspecified what the
    // iterator still visits.
    std::vector<std::filesystem::path> gone;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
      if (entry.is_regular_file() && !entry.is_symlink() && !names.count(entry.path().filename())) {
        gone.push_back(entry.path());
      }
    }
    for (const auto& file : gone) std::filesystem::remove(file);
    for (const auto& [name, content] : names) {
      // Recreates names that were removed or renamed away and truncates the rest. A new file whose
      // name survives without any flush comes back empty.
      std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
      out << contents_[static_cast<std::size_t>(content)].flushed;
    }
  }
}

os::OsError PowerCutFileSystem::create_new_file(const std::filesystem::path& path, os::File& out) {
  if (!powered()) return kIoError;
  os::OsError error = real_.create_new_file(path, out);
  if (Folder* folder = watched(path); !error && folder != nullptr) {
    contents_.push_back({});
    folder->now[path.filename()] = static_cast<int>(contents_.size()) - 1;
    // No call in this interface reports a close, so an entry can outlive its open file; a reused
    // handle overwrites the old entry here.
    open_[out.native_handle()] = static_cast<int>(contents_.size()) - 1;
  }
  return error;
}
os::OsError PowerCutFileSystem::open_for_reading(const std::filesystem::path& path, os::File& out, os::FileType& type) {
  if (!powered()) return kIoError;
  os::OsError error = real_.open_for_reading(path, out, type);
  if (!error) open_.erase(out.native_handle());  // a reused handle is no longer a written file
  return error;
}
os::OsError PowerCutFileSystem::write_all(os::File& file, std::string_view bytes) {
  if (!powered()) return kIoError;
  os::OsError error = real_.write_all(file, bytes);
  if (auto it = open_.find(file.native_handle()); !error && it != open_.end()) {
    contents_[static_cast<std::size_t>(it->second)].written += bytes;
  }
  return error;
}
os::OsError PowerCutFileSystem::read_all(os::File& file, std::string& out) {
  return powered() ? real_.read_all(file, out) : kIoError;
}
os::OsError PowerCutFileSystem::flush(os::File& file) {
  if (!powered()) return kIoError;
  os::OsError error = real_.flush(file);
  if (auto it = open_.find(file.native_handle()); !error && it != open_.end()) {
    Content& content = contents_[static_cast<std::size_t>(it->second)];
    // The index belongs to the content, not the name, so a flush through the same handle counts
    // even after a rename.
    content.flushed = content.written;
  }
  return error;
}
os::OsError PowerCutFileSystem::probe_no_follow(const std::filesystem::path& path, os::FileType& type) {
  return powered() ? real_.probe_no_follow(path, type) : kIoError;
}
os::OsError PowerCutFileSystem::file_status(const std::filesystem::path& path, os::FileStatus& out) {
  return powered() ? real_.file_status(path, out) : kIoError;
}
os::OsError PowerCutFileSystem::link_destination(const std::filesystem::path& link, std::filesystem::path& out,
                                                 os::FileType& type) {
  return powered() ? real_.link_destination(link, out, type) : kIoError;
}
os::OsError PowerCutFileSystem::create_folders(const std::filesystem::path& folder) {
  return powered() ? real_.create_folders(folder) : kIoError;
}
os::OsError PowerCutFileSystem::rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                                 os::File& file) {
  if (!powered()) return kIoError;
  os::OsError error = real_.rename_replacing(from, to, file);
  if (!error) renamed(from, to);
  return error;
}
os::OsError PowerCutFileSystem::rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                                  os::File& file) {
  if (!powered()) return kIoError;
  os::OsError error = real_.rename_no_replace(from, to, file);
  if (!error) renamed(from, to);
  return error;
}
os::OsError PowerCutFileSystem::remove_file(const std::filesystem::path& path) {
  if (!powered()) return kIoError;
  os::OsError error = real_.remove_file(path);
  // The name stays in `synced` if it was there, so a removed file can come back after a cut until
  // its folder is synced.
  if (Folder* folder = watched(path); !error && folder != nullptr) folder->now.erase(path.filename());
  return error;
}
os::OsError PowerCutFileSystem::sync_folder(const std::filesystem::path& folder) {
  if (!powered()) return kIoError;
  os::OsError error = real_.sync_folder(folder);
  // Makes all name changes in this one folder durable at once; a rename between two watched
  // folders needs both synced.
  if (auto it = folders_.find(folder); !error && it != folders_.end()) it->second.synced = it->second.now;
  return error;
}

}  // namespace kelo::testing
