#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelo::shell {

// The async task runtime: a few worker threads that run the asynchronous
// commands. Tasks still queued when the runner stops are dropped unrun.
class TaskRunner {
 public:
  explicit TaskRunner(unsigned workers = 2);
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void post(std::function<void()> task);
  // Drops what is queued and waits for running tasks to finish.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kelo::shell
