#include "commands/run_on_window_thread.h"

#include <future>
#include <memory>
#include <utility>

namespace kelo {

namespace {

// The one-shot reply channel. Dropping the job unanswered closes it, which
// the waiting side reads as a stopped window thread.
class ReplyChannel {
 public:
  explicit ReplyChannel(std::promise<Result<nlohmann::json>> promise) : promise_(std::move(promise)) {}
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() {
    if (!sent_) promise_.set_value(fail("Dock window thread stopped"));
  }
  void send(Result<nlohmann::json> answer) {
    if (sent_) return;
    sent_ = true;
    promise_.set_value(std::move(answer));
  }

 private:
  std::promise<Result<nlohmann::json>> promise_;
  bool sent_ = false;
};

}  // namespace

Result<nlohmann::json> run_on_window_thread(shell::WindowThread& ui, WindowJob job) {
  return run_on_window_thread_answering(ui, [job = std::move(job)](const WindowAnswer& answer) { answer(job()); });
}

Result<nlohmann::json> run_on_window_thread_answering(shell::WindowThread& ui, std::function<void(WindowAnswer)> job) {
  std::promise<Result<nlohmann::json>> promise;
  auto answer = promise.get_future();
  auto channel = std::make_shared<ReplyChannel>(std::move(promise));
  auto posted = ui.post([channel, job = std::move(job)]() mutable {
    job([channel](Result<nlohmann::json> result) { channel->send(std::move(result)); });
  });
  channel.reset();  // from here only the job (and what it keeps of its answer) holds the channel
  if (!posted) return posted.error();
  return answer.get();
}

}  // namespace kelo
