/*
 * Runs posted tasks on worker threads that share one queue under mutex_. Each worker runs its task
 * with the lock released, so tasks may overlap and may post more.
 */
#include "shell/task_runner.h"

#include <utility>

namespace kelo::shell {

TaskRunner::TaskRunner(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskRunner::~TaskRunner() { stop(); }

void TaskRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // dropped: its reply answers on destruction
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRunner::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Destroyed with mutex_ released: dropping a task can answer its reply, and a sink calling
  // post() would deadlock under the lock.
  dropped.clear();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void TaskRunner::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace kelo::shell
