#include "storage/safe_write.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "json/debug_text.h"
#include "json/utf8.h"
#include "storage/file_system.h"
#include "storage/temp_file.h"

namespace kelo {

namespace {

constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// " at path " + the path quoted, backslashes doubled.
std::string at_path(const std::filesystem::path& path) { return " at path " + json::debug_quoted(path.string()); }

// The file a safe write replaces: `target` itself, or with LinkAtTarget::keep
// and a link there, the regular file the link finally leads to.
Result<std::filesystem::path> file_to_replace(const std::filesystem::path& target, LinkAtTarget link) {
  if (link == LinkAtTarget::replace) return target;
  os::FileType type = os::FileType::regular;
  if (os::OsError error = os::probe_no_follow(target, type)) {
    // Nothing there yet: the first save makes a regular file. Any other
    // failure could hide a link, which must not be replaced.
    if (error.kind == os::ErrorKind::not_found) return target;
    return fail(error.message());
  }
  if (type != os::FileType::symbolic_link) return target;
  std::filesystem::path destination;
  if (os::OsError error = os::link_destination(target, destination, type)) {
    if (error.kind == os::ErrorKind::not_found) {
      return fail(json::debug_quoted(target.string()) + " is a symbolic link that leads nowhere");
    }
    return fail(error.message());
  }
  if (type != os::FileType::regular) return fail(not_a_regular_file(target, destination, type));
  return destination;
}

}  // namespace

TempNameSource random_temp_names() {
  return [] {
    std::string name = ".tmp";
    while (name.size() < 10) {
      unsigned char bytes[16];
      os::random_bytes(bytes, sizeof bytes);
      for (unsigned char b : bytes) {
        // 248 = 4 * 62: dropping larger bytes keeps every character equally likely.
        if (b < 248 && name.size() < 10) name += kNameAlphabet[b % kNameAlphabet.size()];
      }
    }
    return name;
  };
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  if (!path.has_relative_path()) return {};
  return path.parent_path();
}

Result<TempFile> create_temp_file(const std::filesystem::path& folder, const TempNameSource& names) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    TempFile temp{folder / names(), {}};
    os::OsError error = os::create_new_file(temp.path, temp.file);
    if (!error) return temp;
    if (error.kind != os::ErrorKind::already_exists) return fail(error.message() + at_path(temp.path));
  }
  return fail("too many temporary files exist" + at_path(folder));
}

std::string not_a_regular_file(const std::filesystem::path& path, const std::filesystem::path& destination,
                               os::FileType type) {
  std::string text = json::debug_quoted(path.string());
  if (destination != path) text += " leads to " + json::debug_quoted(destination.string()) + ", which";
  return text + " is not a regular file (" + std::string(os::describe(type)) + ")";
}

Error folder_not_made(const std::filesystem::path& folder, const os::OsError& error) {
  if (error.kind == os::ErrorKind::already_exists) {
    // The nearest name on the way up that is there at all.
    for (std::filesystem::path p = folder; p.has_relative_path(); p = p.parent_path()) {
      os::FileType type = os::FileType::regular;
      if (os::OsError probe = os::probe_no_follow(p, type)) {
        if (probe.kind == os::ErrorKind::not_found) continue;
        break;
      }
      std::filesystem::path destination;
      if (type == os::FileType::symbolic_link &&
          os::link_destination(p, destination, type).kind == os::ErrorKind::not_found) {
        return fail(json::debug_quoted(p.string()) + " is a symbolic link that leads nowhere");
      }
      break;
    }
  }
  return fail(error.message());
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes, LinkAtTarget link) {
  static const TempNameSource names = random_temp_names();
  return write_atomically(target, bytes, link, names);
}

Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                              const TempNameSource& names) {
  return write_atomically(target, bytes, LinkAtTarget::replace, names);
}

namespace {

// The one thread the checks run on, started with the first checked write and
// kept. A thread started per save paid its start-up on every save, a tenth of
// a millisecond or more on a busy machine, before the check could even begin
// its race with the flush. Jobs run one at a time, in the order they came.
class CheckThread {
 public:
  static CheckThread& instance() {
    static CheckThread thread;
    return thread;
  }

  CheckThread(const CheckThread&) = delete;
  CheckThread& operator=(const CheckThread&) = delete;

  ~CheckThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Hands `job` to the thread, starting it if it is not running yet; false,
  // with `job` untouched, when no thread is to be had.
  bool run(std::packaged_task<Result<void>()>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
          return false;
        }
      }
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

 private:
  CheckThread() = default;

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::packaged_task<Result<void>()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();  // an exception is kept for the caller's future
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<void>()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// A WriteCheck running beside the write. Checking a large outline takes a few
// milliseconds of reading, while the write mostly waits for the disk to
// flush: run one after the other they cost their sum, side by side about the
// write alone. The verdict is taken once, by whichever step needs it first.
class CheckAlongside {
 public:
  explicit CheckAlongside(const WriteCheck& check) {
    // The job refers to `check`, which outlives this object.
    std::packaged_task<Result<void>()> job([&check] { return check(); });
    running_ = job.get_future();
    if (!CheckThread::instance().run(job)) {
      // No thread to be had: check first, as a plain checked write would.
      running_ = {};
      verdict_ = check();
    }
  }

  CheckAlongside(const CheckAlongside&) = delete;
  CheckAlongside& operator=(const CheckAlongside&) = delete;

  // The check may read only what the caller keeps until the write returns.
  ~CheckAlongside() {
    if (running_.valid()) running_.wait();
  }

  // A check that throws counts as failed here, so that the temporary file
  // goes; rethrow() then passes the exception on.
  const Result<void>& verdict() {
    if (!verdict_) {
      try {
        verdict_ = running_.get();
      } catch (...) {
        thrown_ = std::current_exception();
        verdict_ = fail("the check failed");
      }
    }
    return *verdict_;
  }

  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  std::future<Result<void>> running_;
  std::optional<Result<void>> verdict_;
  std::exception_ptr thrown_;
};

// Whether `folder` is a folder itself (not a link to one).
bool is_plain_folder(const std::filesystem::path& folder) {
  os::FileType type = os::FileType::regular;
  return !os::probe_no_follow(folder, type) && type == os::FileType::folder;
}

// The steps of every safe write: a temporary file beside `target`, written,
// flushed to disk and renamed to `target` (over what is there, or only where
// nothing is), then the folder flushed. On failure nothing remains of it.
// Answers false when `replace` was off and something was already at `target`.
// With `check`, the rename waits for its verdict, and any failure defers to a
// failing verdict: nothing done before it lasts (the temporary file goes).
Result<bool> publish(const std::filesystem::path& target, std::string_view bytes, bool replace,
                     const TempNameSource& names, CheckAlongside* check = nullptr) {
  auto failed = [&](Error error) -> Result<bool> {
    if (check != nullptr) {
      if (const Result<void>& verdict = check->verdict(); !verdict) return verdict.error();
    }
    return error;
  };
  std::filesystem::path folder = parent_folder(target);
  if (folder.empty()) return failed(fail("No parent directory"));
  if (check != nullptr && !is_plain_folder(folder)) {
    // A folder made now would stay even if the check fails: wait for it.
    if (const Result<void>& verdict = check->verdict(); !verdict) return verdict.error();
    check = nullptr;
  }
  // An existing folder needs no making (create_folders would only look).
  if (check == nullptr) {
    if (os::OsError error = os::create_folders(folder)) return folder_not_made(folder, error);
  }

  Result<TempFile> created = create_temp_file(folder, names);
  if (!created) return failed(created.error());
  TempFile& temp = created.value();

  auto discard = [&](Error error) -> Result<bool> {
    temp.file.close();
    os::remove_file(temp.path);
    return failed(std::move(error));
  };
  if (os::OsError error = temp.file.write_all(bytes)) return discard(fail(error.message()));
  if (os::OsError error = temp.file.flush()) return discard(fail(error.message()));
  if (check != nullptr) {
    if (const Result<void>& verdict = check->verdict(); !verdict) return discard(verdict.error());
  }
  if (replace) {
    if (os::OsError error = os::rename_replacing(temp.path, target, temp.file)) {
      return discard(fail("failed to persist temporary file: " + error.message()));
    }
  } else if (os::OsError error = os::rename_no_replace(temp.path, target, temp.file)) {
    if (error.kind != os::ErrorKind::already_exists) return discard(fail(error.message()));
    temp.file.close();
    os::remove_file(temp.path);
    return false;
  }
  temp.file.close();
  // The content is on disk and visible under the target's name. Flushing the
  // folder only makes the rename itself survive a power loss; a file system
  // that cannot do that has still replaced the file, so this is not a failure.
  (void)os::sync_folder(folder);
  return true;
}

}  // namespace

Result<void> write_atomically(const std::filesystem::path& given, std::string_view bytes, LinkAtTarget link,
                              const TempNameSource& names) {
  Result<std::filesystem::path> resolved = file_to_replace(given, link);
  if (!resolved) return resolved.error();
  Result<bool> published = publish(resolved.value(), bytes, /*replace=*/true, names);
  if (!published) return published.error();
  return {};
}

Result<void> write_atomically(const std::filesystem::path& given, std::string_view bytes, LinkAtTarget link,
                              const WriteCheck& check) {
  static const TempNameSource names = random_temp_names();
  CheckAlongside checking(check);
  Result<std::filesystem::path> resolved = file_to_replace(given, link);
  if (!resolved) {
    const Result<void>& verdict = checking.verdict();
    checking.rethrow();
    if (!verdict) return verdict;
    return resolved.error();
  }
  Result<bool> published = publish(resolved.value(), bytes, /*replace=*/true, names, &checking);
  checking.rethrow();
  if (!published) return published.error();
  return {};
}

Result<bool> write_new_file(const std::filesystem::path& target, std::string_view bytes) {
  static const TempNameSource names = random_temp_names();
  return publish(target, bytes, /*replace=*/false, names);
}

Result<std::optional<std::string>> read_optional_text(const std::filesystem::path& path) {
  os::File file;
  os::FileType type = os::FileType::regular;
  if (os::OsError error = os::open_for_reading(path, file, type)) {
    if (error.kind == os::ErrorKind::not_found) return std::optional<std::string>();
    return fail(error.message());
  }
  if (type != os::FileType::regular) return fail(not_a_regular_file(path, path, type));
  std::string text;
  if (os::OsError error = file.read_all(text)) return fail(error.message());
  if (!json::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

}  // namespace kelo
