// The current user's data folders on Linux, after the XDG base directories.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "storage/user_folders.h"

namespace kelo {

namespace {

std::optional<std::filesystem::path> absolute_value(const EnvironmentLookup& environment, std::string_view name) {
  std::optional<std::string> value = environment(name);
  // Empty and relative values are to be ignored.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// The user database is asked only when HOME is unset, empty or relative.
std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment) {
  if (auto home = absolute_value(environment, "HOME")) return home;
  // The strings `entry` points to live in this buffer, so the path is copied out before returning;
  // if it is too small the call fails and the home counts as unknown.
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry still gives 0, with `found` left null, hence both tests.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The copy supplies the terminating null that a string_view need not have.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<UserFolders> current_user_folders(const EnvironmentLookup& environment) {
  // With XDG_STATE_HOME unset and HOME=/home/u this gives /home/u/.local/state; an absolute
  // variable is used as it stands.
  auto base = [&](std::string_view variable, const char* below_home) -> std::optional<std::filesystem::path> {
    if (auto value = absolute_value(environment, variable)) return value;
    if (auto home = home_folder(environment)) return *home / below_home;
    return std::nullopt;
  };
  auto local = base("XDG_STATE_HOME", ".local/state");
  auto roaming = base("XDG_DATA_HOME", ".local/share");
  // An unknown home matters only if a variable is unusable: with both absolute, it is never looked
  // up.
  if (!local || !roaming) return fail("The home folder of the current user is unknown");
  return UserFolders{*local, *roaming};
}

}  // namespace kelo
