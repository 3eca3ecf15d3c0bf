/*
 * Keeps the thread's one dock state and runs dock jobs one after another. The variables are
 * thread_local, so they need no lock, and another thread sees a slot of its own. A job posted from
 * inside a running one is queued, and the outermost call drains the queue before it returns.
 */
#include "dock/dock_state.h"

#include <deque>

namespace kelo::dock {
namespace {

thread_local std::shared_ptr<DockWindowState> slot;
thread_local bool job_running = false;
thread_local std::deque<std::function<void()>> waiting_jobs;

}  // namespace

Result<std::shared_ptr<DockWindowState>> get_dock_state() {
  if (!slot) return fail("Dock window is unavailable");
  return slot;
}

Result<void> put_dock_state(std::shared_ptr<DockWindowState> state) {
  if (slot) return fail("Dock subclass already installed");
  slot = std::move(state);
  return {};
}

void clear_dock_state() { slot.reset(); }

void run_dock_job(std::function<void()> job) {
  if (job_running) {
    waiting_jobs.push_back(std::move(job));
    return;
  }
  // The destructor lowers the flag even when a job throws; left up, it would make every later job
  // wait forever.
  struct Running {
    Running() { job_running = true; }
    ~Running() { job_running = false; }
  } running;
  job();
  while (!waiting_jobs.empty()) {
    std::function<void()> next = std::move(waiting_jobs.front());
    waiting_jobs.pop_front();
    next();
  }
}

bool dock_job_running() { return job_running; }

}  // namespace kelo::dock
