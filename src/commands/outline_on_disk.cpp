#include "commands/outline_on_disk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include "commands/file_commands.h"
#include "commands/outline_check.h"
#include "storage/safe_write.h"

namespace kelo {

namespace {

// File times advance in coarse steps, so a write just after a read can leave
// every field of the status as it was. A status is trusted to stand for the
// content only once the file has been left alone this long (the rule git
// uses for its index); until then the content decides.
constexpr std::int64_t kSettleNs = 2'000'000'000;

// A writer that truncated the file writes the rest within moments. A read
// that finds part of a text waits for it at most this long in all, looking
// again every kSettlePoll: the commands run on the UI thread.
constexpr auto kSettleWait = std::chrono::milliseconds(400);
constexpr auto kSettlePoll = std::chrono::milliseconds(15);
constexpr std::int64_t kQuietNs = 200'000'000;

// Versions found one after another while a save keeps the others: a writer
// that goes on changing the file past this fails the save, to be tried again.
constexpr int kMaxCopiesPerSave = 3;

// Whether the text read is the version remembered: byte for byte, since
// keeping both versions or neither hangs on it.
bool same_text(const std::optional<std::string>& known, std::string_view text) { return known && *known == text; }

// None when there is no file, or it cannot be looked at (the read then says why).
std::optional<FileStamp> stamp_of(const std::filesystem::path& path, const WallClock& clock) {
  FileStamp stamp;
  if (os::file_status(path, stamp.status)) return std::nullopt;
  const std::int64_t age = clock() - std::max(stamp.status.modified_ns, stamp.status.changed_ns);
  stamp.settled = age > kSettleNs;
  stamp.quiet = age > kQuietNs;
  return stamp;
}

std::optional<FileStamp> settled(const std::optional<FileStamp>& stamp) {
  if (stamp && stamp->settled) return stamp;
  return std::nullopt;
}

// Whether a read between two looks at the status saw the file as a writer
// left it: nothing moved during the read, and the text was whole or the file
// has not been written for a moment (a damaged file stays damaged).
bool held_still(const std::optional<FileStamp>& before, const std::optional<FileStamp>& after, bool whole) {
  if (before.has_value() != after.has_value()) return false;
  if (before && !(*before == *after)) return false;
  return whole || !after || after->quiet;
}

// Runs `read` (which answers whether it found a whole text) between two
// looks at the status of `path` until the file held still, for at most
// kSettleWait. Answers the status taken before the last read.
template <typename Read>
std::optional<FileStamp> read_when_still(const std::filesystem::path& path, const WallClock& clock, Read read) {
  const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
  for (;;) {
    auto before = stamp_of(path, clock);
    const bool whole = read();
    const auto after = stamp_of(path, clock);
    if (held_still(before, after, whole) || std::chrono::steady_clock::now() >= deadline) return before;
    std::this_thread::sleep_for(kSettlePoll);
  }
}

// The text now in outline.json when it is another version than the one last
// read or written; none when it is the same one, or the file is gone (the
// next save simply writes it again). The status is taken before the read, so
// a file that changes during the read is compared by content next time.
Result<std::optional<std::string>> other_version(const std::filesystem::path& outline, OutlineOnDisk& seen) {
  using Text = std::optional<std::string>;
  if (!seen.known) return Text();
  const auto first = stamp_of(outline, seen.clock);
  if (first && seen.stamp && *first == *seen.stamp) return Text();
  Result<Text> text = Text();
  const auto before = read_when_still(outline, seen.clock, [&] {
    text = read_optional_text(outline);
    // Only a text that is not the known one is worth waiting for.
    if (!text || !text.value() || same_text(seen.content, *text.value())) return true;
    return validate_outline_text(*text.value()).ok();
  });
  if (!text) return text.error();
  if (!text.value()) return Text();
  if (same_text(seen.content, *text.value())) {
    // Touched or rewritten with the same bytes: not another version.
    seen.stamp = settled(before);
    return Text();
  }
  return std::move(text).value();
}

std::string version_name(std::string_view text) {
  char name[32];
  std::snprintf(name, sizeof name, "%zx-%zx", text.size(), std::hash<std::string_view>{}(text));
  return name;
}

}  // namespace

std::int64_t system_wall_clock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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

Result<nlohmann::json> load_outline(const StoragePaths& paths, OutlineOnDisk& seen, LoadFor use) {
  std::lock_guard lock(seen.mutex);
  Result<nlohmann::json> answer = nlohmann::json();
  const auto before = read_when_still(paths.outline_path, seen.clock, [&] {
    answer = load_outline(paths);
    return answer.ok();
  });
  if (!answer) return answer;
  KnownVersion version;
  if (!answer->is_null()) {
    version.content = answer->get_ref<const std::string&>();
    version.stamp = settled(before);
  }
  if (use == LoadFor::other_version) {
    seen.offered = std::move(version);
    return answer;
  }
  seen.offered.reset();
  seen.known = true;
  seen.content = std::move(version.content);
  seen.stamp = version.stamp;
  return answer;
}

Result<nlohmann::json> accept_loaded_outline(OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  if (!seen.offered) return fail("no version of outline.json is waiting to be taken");
  seen.known = true;
  seen.content = std::move(seen.offered->content);
  seen.stamp = seen.offered->stamp;
  seen.offered.reset();
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> save_outline(const StoragePaths& paths, std::string_view contents, OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  // Each version found is kept; then the file is read again, since a writer
  // may have replaced it while the copy was written.
  for (int copies = 0;; ++copies) {
    auto other = other_version(paths.outline_path, seen);
    if (!other) return fail("cannot check outline.json for changes made elsewhere: " + other.message());
    if (!other.value()) break;
    if (copies == kMaxCopiesPerSave)
      return fail("outline.json keeps being changed by another program while KELO saves");
    const auto copy = conflict_copy_path(paths.outline_path, static_cast<std::time_t>(seen.clock() / 1'000'000'000));
    if (Result<void> kept = write_atomically(copy, *other.value()); !kept) {
      return fail("cannot keep the version of outline.json changed elsewhere: " + kept.message());
    }
    // That version is safe now: a retry after a failed save must not copy it again.
    seen.content = std::move(*other.value());
    seen.stamp.reset();
    seen.unreported = copy;
  }
  // A version loaded for the page before this save is no longer one it could take.
  seen.offered.reset();
  Result<nlohmann::json> saved = save_outline(paths, contents);
  if (!saved) return saved;
  seen.known = true;
  seen.content = std::string(contents);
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
  return seen.known && same_text(seen.content, contents);
}

Result<nlohmann::json> outline_changed_on_disk(const StoragePaths& paths, OutlineOnDisk& seen) {
  std::lock_guard lock(seen.mutex);
  auto other = other_version(paths.outline_path, seen);
  if (!other) return other.error();
  if (!other.value()) return nlohmann::json(nullptr);
  return nlohmann::json(version_name(*other.value()));
}

}  // namespace kelo
