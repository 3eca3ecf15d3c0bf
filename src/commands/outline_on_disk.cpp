#include "commands/outline_on_disk.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <time.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

#include "commands/file_commands.h"
#include "storage/safe_write.h"

namespace kelo {

namespace {

// File times advance in coarse steps, so a write just after a read can leave
// every field of the status as it was. A status is trusted to stand for the
// content only once the file has been left alone this long (the rule git
// uses for its index); until then the content decides.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

// None when there is no file, or it cannot be looked at (the read then says why).
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  FileStamp stamp;
  stamp.size = size;
  stamp.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
  stamp.changed_ns = stamp.modified_ns;
  stamp.settled = std::filesystem::file_time_type::clock::now() - written > std::chrono::nanoseconds(kSettleNs);
  return stamp;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  FileStamp stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::uintmax_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  stamp.settled = ns(now) - std::max(stamp.modified_ns, stamp.changed_ns) > kSettleNs;
  return stamp;
#endif
}

std::optional<FileStamp> settled(const std::optional<FileStamp>& stamp) {
  if (stamp && stamp->settled) return stamp;
  return std::nullopt;
}

// The text now in outline.json when it is another version than the one last
// read or written; none when it is the same one, or the file is gone (the
// next save simply writes it again). The status is taken before the read, so
// a file that changes during the read is compared by content next time.
Result<std::optional<std::string>> other_version(const std::filesystem::path& outline, OutlineOnDisk& seen) {
  using Text = std::optional<std::string>;
  if (!seen.known) return Text();
  const auto before = stamp_of(outline);
  if (before && seen.stamp && *before == *seen.stamp) return Text();
  Result<Text> text = read_optional_text(outline);
  if (!text) return text.error();
  if (!text.value()) return Text();
  if (seen.content && hash_of(*text.value()) == *seen.content) {
    // Touched or rewritten with the same bytes: not another version.
    seen.stamp = settled(before);
    return Text();
  }
  return std::move(text).value();
}

std::string version_name(std::string_view text) {
  char name[32];
  std::snprintf(name, sizeof name, "%zx-%zx", text.size(), hash_of(text));
  return name;
}

}  // namespace

std::filesystem::path conflict_copy_path(const std::filesystem::path& outline, std::time_t when) {
  return dated_copy_path(outline, "conflict", when);
}

std::filesystem::path dated_copy_path(const std::filesystem::path& outline, std::string_view kind, std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &when);
#else
  ::localtime_r(&when, &local);
#endif
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H%M%S", &local);
  const std::string stem = outline.stem().string() + " (" + std::string(kind) + " " + date;
  std::filesystem::path candidate;
  for (int n = 1; n <= 1000; ++n) {
    std::string name = stem;
    if (n > 1) name.append(" ").append(std::to_string(n));
    name.append(")").append(outline.extension().string());
    candidate = outline.parent_path() / name;
    std::error_code ec;
    if (std::filesystem::symlink_status(candidate, ec).type() == std::filesystem::file_type::not_found) break;
  }
  return candidate;
}

Result<nlohmann::json> load_outline(const StoragePaths& paths, OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  const auto before = stamp_of(paths.outline_path);
  Result<nlohmann::json> answer = load_outline(paths);
  if (!answer) return answer;
  seen.known = true;
  if (answer->is_null()) {
    seen.content.reset();
    seen.stamp.reset();
  } else {
    seen.content = hash_of(answer->get_ref<const std::string&>());
    seen.stamp = settled(before);
  }
  return answer;
}

Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents, OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  auto other = other_version(paths.outline_path, seen);
  if (!other) return fail("cannot check outline.json for changes made elsewhere: " + other.message());
  if (other.value()) {
    const auto copy = conflict_copy_path(paths.outline_path, std::time(nullptr));
    if (Result<void> kept = write_atomically(copy, *other.value()); !kept) {
      return fail("cannot keep the version of outline.json changed elsewhere: " + kept.message());
    }
    // That version is safe now: a retry after a failed save must not copy it again.
    seen.content = hash_of(*other.value());
    seen.stamp.reset();
    seen.unreported = copy;
  }
  Result<nlohmann::json> saved = save_outline(paths, contents);
  if (!saved) return saved;
  seen.known = true;
  seen.content = hash_of(contents);
  // A status taken now could already be another writer's file: compare the
  // content next time instead.
  seen.stamp.reset();
  if (seen.unreported) {
    nlohmann::json answer = {{"otherVersion", seen.unreported->string()}};
    seen.unreported.reset();
    return answer;
  }
  return saved;
}

bool is_last_known_text(OutlineOnDisk& seen, std::string_view contents) {
  std::lock_guard lock(seen.mutex);
  return seen.known && seen.content && *seen.content == hash_of(contents);
}

Result<nlohmann::json> outline_changed_on_disk(const StoragePaths& paths, OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  auto other = other_version(paths.outline_path, seen);
  if (!other) return other.error();
  if (!other.value()) return nlohmann::json(nullptr);
  return nlohmann::json(version_name(*other.value()));
}

}  // namespace kelo
