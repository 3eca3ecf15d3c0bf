// The storage seam on Windows. The temporary file is opened so that others
// may read, write and delete it, which lets it be renamed over the target
// while our handle is still open.

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/win32/text_win32.h"
#include "storage/file_system.h"

namespace kelo::os {

namespace {

OsError from_code(DWORD code) {
  // A missing folder on the way counts as not_found just like a missing file. copy_legacy_file
  // relies on this: without a legacy folder there is simply nothing to copy.
  ErrorKind kind = ErrorKind::other;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorKind::not_found;
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) kind = ErrorKind::already_exists;
  return OsError{static_cast<int>(code), kind};
}

OsError last_error() { return from_code(::GetLastError()); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr std::intptr_t kClosed = -1;  // INVALID_HANDLE_VALUE

bool is_folder(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A failed rename puts the mark back, so a temporary file that cannot be
// deleted either still reads as one.
OsError rename_temporary(const std::filesystem::path& from, const std::filesystem::path& to, DWORD flags) {
  // The temporary mark would otherwise travel with the file to its final name. If it cannot be
  // cleared, nothing is renamed.
  if (!::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL)) return last_error();
  if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
  // Read before the attributes are set again, since that call may change the thread's last error.
  OsError error = last_error();
  ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_TEMPORARY);
  return error;
}

}  // namespace

// Converts between the integer a File stores and the HANDLE the system calls take. adopt passes
// ownership to the File and closes whatever it held before, so reusing a File leaks nothing.
struct Native {
  static void adopt(File& file, HANDLE handle) {
    file.close();
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  }
  static HANDLE handle(const File& file) { return handle_of(file.handle_); }
};

std::string OsError::message() const { return win32::os_error_text(static_cast<DWORD>(code)); }

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle and lose the file.
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

File::~File() { close(); }

// May be called repeatedly: the mark left behind turns the destructor's call after an explicit
// close into a no-op.
void File::close() {
  if (handle_ != kClosed) ::CloseHandle(handle_of(handle_));
  handle_ = kClosed;
}

namespace {

FileType type_from_attributes(DWORD attributes) {
  // Tested first because a link to a folder carries the directory attribute as well and would
  // otherwise read as a plain folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileType::symbolic_link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::folder;
  return FileType::regular;
}

// What an open handle is: a pipe or a console/device answers its own type.
FileType type_of_handle(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: return FileType::fifo;
    case FILE_TYPE_CHAR: return FileType::character_device;
    case FILE_TYPE_DISK: break;
    default: return FileType::other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Folders answer FILE_TYPE_DISK too, so their attribute has to tell them from files.
  if (::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FileType::folder;
  }
  return FileType::regular;
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::filesystem::path without_long_prefix(std::wstring path) {
  // The UNC form must be tested first, since it also begins with the shorter prefix. Dropping its
  // 8 characters leaves "server\share", which gets its two leading backslashes back.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

class Win32FileSystem final : public FileSystem {
 public:
  OsError write_all(File& file, std::string_view bytes) override {
    while (!bytes.empty()) {
      // WriteFile counts in a DWORD, so a large text goes out in pieces of at most 1 GiB: 2.5 GiB
      // takes at least three calls. A short write is no error; the loop goes on after the bytes
      // that were taken.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(Native::handle(file), bytes.data(), chunk, &written, nullptr)) return last_error();
      if (written == 0) return from_code(ERROR_WRITE_FAULT);  // never spin
      bytes.remove_prefix(written);
    }
    return {};
  }

  OsError read_all(File& file, std::string& out) override {
    out.clear();
    LARGE_INTEGER size{};
    // The size is just a hint that saves reallocations. When it is unavailable, or the file grows
    // or shrinks meanwhile, the loop below still reads to the real end.
    if (::GetFileSizeEx(Native::handle(file), &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) < out.max_size()) {
      out.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[65536];
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(Native::handle(file), buffer, sizeof buffer, &read, nullptr)) return last_error();
      // Success with zero bytes is how ReadFile reports the end of a file.
      if (read == 0) return {};
      out.append(buffer, read);
    }
  }

  OsError flush(File& file) override {
    if (!::FlushFileBuffers(Native::handle(file))) return last_error();
    return {};
  }

  OsError create_new_file(const std::filesystem::path& path, File& out) override {
    // CREATE_NEW fails on any existing name, a link included, and never follows it.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    Native::adopt(out, handle);
    return {};
  }

  OsError open_for_reading(const std::filesystem::path& path, File& out, FileType& type) override {
    // Opening a folder fails here with the system's own error.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    // Whatever was opened is handed over, even a pipe or a device. The caller must look at `type`
    // before reading, as copy_legacy_file does, because a read from a pipe can block.
    type = type_of_handle(handle);
    Native::adopt(out, handle);
    return {};
  }

  OsError probe_no_follow(const std::filesystem::path& path, FileType& type) override {
    // The attributes of a link are its own, so a dangling link counts as present.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    type = type_from_attributes(attributes);
    return {};
  }

  // Follows a link, unlike probe_no_follow. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW
  // open a folder, and attribute access is enough for the query.
  OsError file_status(const std::filesystem::path& path, FileStatus& out) override {
    HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    // The error is taken before CloseHandle, which could change it.
    OsError result = ::GetFileInformationByHandle(handle, &info) ? OsError{} : last_error();
    ::CloseHandle(handle);
    if (result) return result;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    const auto joined = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    // FILETIME counts 100 ns from 1601; the status counts from 1970.
    constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
    // For example, 116444736010000000 ticks less the offset are 10000000, times 100 is 1000000000
    // ns: one second after the start of 1970. Times before 1970 come out negative, hence the
    // signed type.
    const std::int64_t written =
        (static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) -
         kFrom1601To1970) *
        100;
    // The last write time fills both of the final fields; no separate change time is read here.
    out = FileStatus{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                     joined(info.nFileSizeHigh, info.nFileSizeLow), written, written};
    return {};
  }

  OsError link_destination(const std::filesystem::path& link, std::filesystem::path& out, FileType& type) override {
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so the handle is that of the final destination,
    // and a link leading nowhere already fails here. Asking for the name needs no access rights,
    // hence the 0.
    HANDLE handle = ::CreateFileW(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // When the buffer is too small the answer is the size needed with the terminating null,
    // otherwise the length without it. A path of 300 characters first gives 301, then 300 after
    // the resize, and the later resize trims the null away.
    if (length >= buffer.size()) {
      buffer.resize(length);
      length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    OsError result = length == 0 ? last_error() : OsError{};
    if (!result) {
      buffer.resize(length);
      out = without_long_prefix(buffer);
      type = type_of_handle(handle);
    }
    ::CloseHandle(handle);
    return result;
  }

  OsError create_folders(const std::filesystem::path& folder) override {
    if (folder.empty()) return {};
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && folder.has_relative_path() && folder.parent_path() != folder) {
      if (OsError parent = create_folders(folder.parent_path())) return parent;
      // Someone else may have made the folder since the first try; that failure ends in the folder
      // check below and counts as success.
      if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
      code = ::GetLastError();
    }
    // An existing folder is fine (a drive root answers "access denied" instead).
    if (is_folder(folder)) return {};
    // A file holds the name: say that it is not a folder, not that it exists.
    if (code == ERROR_ALREADY_EXISTS && ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
      code = ERROR_DIRECTORY;
    }
    return from_code(code);
  }

  OsError rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to, File&) override {
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy that could stop half-way.
    return rename_temporary(from, to, MOVEFILE_REPLACE_EXISTING);
  }

  OsError rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, File&) override {
    // Without the replace flag an existing target makes the move fail, and from_code reports that
    // as already_exists, which a caller can tell from a real failure.
    return rename_temporary(from, to, 0);
  }

  OsError remove_file(const std::filesystem::path& path) override {
    if (!::DeleteFileW(path.c_str())) return last_error();
    return {};
  }

  // Makes the folder's entries (a rename into it) durable, as fsync on a
  // folder does on POSIX. A folder handle can be flushed only when opened for
  // writing, which FILE_FLAG_BACKUP_SEMANTICS allows for folders.
  OsError sync_folder(const std::filesystem::path& folder) override {
    HANDLE handle = ::CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    OsError result;
    // As in file_status, the error must be read before the handle is closed.
    if (!::FlushFileBuffers(handle)) result = last_error();
    ::CloseHandle(handle);
    return result;
  }
};

Win32FileSystem native;

}  // namespace

// constinit guarantees that the pointer is set before any dynamic initialisation runs, so start-up
// code in other files does not find it null.
constinit FileSystem* detail::current_file_system = &native;

FileSystem& native_file_system() { return native; }

void random_bytes(unsigned char* out, std::size_t count) {
  while (count > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, std::numeric_limits<ULONG>::max()));
    // There is no way to report a failure to the caller, so the process ends rather than go on
    // with bytes that are not random.
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) std::abort();
    out += chunk;
    count -= chunk;
  }
}

}  // namespace kelo::os
