// The current user's application-data folders on Windows: the known folders
// LocalAppData and RoamingAppData.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "common/win32/text_win32.h"
#include "storage/user_folders.h"

namespace kelo {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &text);
  std::filesystem::path folder;
  if (SUCCEEDED(result)) folder = text;
  ::CoTaskMemFree(text);  // also owed after a failure
  if (FAILED(result)) {
    // Most failures carry a system error code; show its text where they do.
    const unsigned long code =
        HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<unsigned long>(result);
    return fail(std::string("The ") + what + " folder is unavailable: " + win32::os_error_text(code));
  }
  return folder;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const wchar_t* value = ::_wgetenv(win32::widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return win32::narrow(value);
  };
}

// Windows names these folders itself; the environment plays no part.
Result<UserFolders> current_user_folders(const EnvironmentLookup&) {
  Result<std::filesystem::path> local = known_folder(FOLDERID_LocalAppData, "local application-data");
  if (!local) return local.error();
  Result<std::filesystem::path> roaming = known_folder(FOLDERID_RoamingAppData, "roaming application-data");
  if (!roaming) return roaming.error();
  return UserFolders{*local, *roaming};
}

}  // namespace kelo
