#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/window_thread.h"

namespace kelo {

using WindowJob = std::function<Result<nlohmann::json>()>;

// From a worker thread: runs `job` on the UI thread and waits for its answer.
// Fails with the shell's text when the job cannot be handed over, and with
// "Dock window thread stopped" when it was dropped without running.
Result<nlohmann::json> run_on_window_thread(shell::WindowThread& ui, WindowJob job);

// The same for a job that may answer after it has returned (it queued the
// work behind other work on the UI thread): the job gets the answer function,
// to call once; dropping it unanswered fails as a dropped job does.
using WindowAnswer = std::function<void(Result<nlohmann::json>)>;
Result<nlohmann::json> run_on_window_thread_answering(shell::WindowThread& ui, std::function<void(WindowAnswer)> job);

}  // namespace kelo
