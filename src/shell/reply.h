#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelo::shell {

// Answers keep their keys in the order they were made (ordered_json), as the
// page is promised records with a fixed key order.
using CommandResult = Result<nlohmann::ordered_json>;

// The answer to one bridge call. Copies share one answer: the first send()
// wins, later ones are ignored, and when the last copy goes away unanswered
// the call is answered with an error, so the page's promise always settles.
class Reply {
 public:
  using Sink = std::function<void(CommandResult)>;

  Reply(std::string command, Sink sink);

  void send(CommandResult result) const;

 private:
  struct State {
    std::string command;
    Sink sink;
    std::atomic<bool> answered{false};
    ~State();
  };
  std::shared_ptr<State> state_;
};

}  // namespace kelo::shell
