#include "lib/run_on_window_thread.h"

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
    sent_ = true;
    promise_.set_value(std::move(answer));
  }

 private:
  std::promise<Result<nlohmann::json>> promise_;
  bool sent_ = false;
};

}  // namespace

Result<nlohmann::json> run_on_window_thread(shell::WindowThread& ui, WindowJob job) {
  std::promise<Result<nlohmann::json>> promise;
  auto answer = promise.get_future();
  auto channel = std::make_shared<ReplyChannel>(std::move(promise));
  auto posted = ui.post([channel, job = std::move(job)] { channel->send(job()); });
  channel.reset();  // from here only the job holds the channel
  if (!posted) return posted.error();
  return answer.get();
}

}  // namespace kelo
