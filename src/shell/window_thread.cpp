/*
 * Runs queued jobs oldest first, each outside the mutex, so a job may itself call post() or
 * close().
 */
#include "shell/window_thread.h"

#include <utility>

namespace kelo::shell {

WindowJobQueue::WindowJobQueue(Wake wake) : wake_(std::move(wake)) {}

Result<void> WindowJobQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return {};  // `job` is destroyed unrun on return
    jobs_.push_back(std::move(job));
  }
  if (wake_) wake_();
  return {};
}

void WindowJobQueue::run_pending() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void WindowJobQueue::close() {
  // Declared outside the locked block so the dropped jobs are destroyed after the unlock; a
  // destructor among their captures can then call post() without deadlocking.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
}

}  // namespace kelo::shell
