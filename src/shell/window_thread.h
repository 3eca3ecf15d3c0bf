#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "common/result.h"

namespace kelo::shell {

// Hands jobs to the UI thread. A job that can no longer run (the event loop
// has ended) is destroyed unrun; callers notice that through what the job
// captured, not through an error here.
class WindowThread {
 public:
  virtual ~WindowThread() = default;
  virtual Result<void> post(std::function<void()> job) = 0;
};

// The queue behind the UI thread: post() from any thread, run_pending() on
// the UI thread (the platform wakes it), close() once the loop has ended.
class WindowJobQueue : public WindowThread {
 public:
  using Wake = std::function<void()>;
  explicit WindowJobQueue(Wake wake = {});

  Result<void> post(std::function<void()> job) override;
  void run_pending();
  void close();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
  Wake wake_;
};

}  // namespace kelo::shell
