/*
 * Settles a command through its sink once: send() and the destructor of the shared State both
 * exchange the same atomic flag, and only the first proceeds.
 */
#include "shell/reply.h"

#include <utility>

namespace kelo::shell {

Reply::Reply(std::string command, Sink sink) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
}

void Reply::send(CommandResult result) const {
  if (state_->answered.exchange(true)) return;
  state_->sink(std::move(result));
}

Reply::State::~State() {
  if (answered.exchange(true)) return;
  sink(fail("command `" + command + "` ended without an answer"));
}

}  // namespace kelo::shell
