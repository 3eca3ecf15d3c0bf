/*
 * Keeps handlers by name and runs the one a request names, on the calling thread or as a task on
 * the runner. An unknown name and a std::exception thrown by a handler both become failures sent
 * through the same reply.
 */
#include "shell/command_table.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "shell/args.h"

namespace kelo::shell {

namespace {
// A handler that throws still answers, with what it threw.
CommandResult run_guarded(const CommandHandler& handler, const CommandContext& context, const nlohmann::json& args) {
  try {
    return handler(context, args);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
}  // namespace

void CommandTable::add_sync(std::string name, CommandHandler handler) {
  add(std::move(name), std::move(handler), false);
}

void CommandTable::add_async(std::string name, CommandHandler handler) {
  add(std::move(name), std::move(handler), true);
}

void CommandTable::add(std::string name, CommandHandler handler, bool async) {
  // try_emplace leaves an existing entry untouched and returns it, so the message can take the
  // name from the stored key.
  auto [it, inserted] = entries_.try_emplace(std::move(name), Entry{std::move(handler), async});
  if (!inserted) throw std::logic_error("command `" + it->first + "` registered twice");
}

bool CommandTable::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

void CommandTable::dispatch(std::string_view name, const CommandContext& context, const nlohmann::json& args,
                            const Reply& reply, TaskRunner& runner) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    reply.send(fail("command " + printable_name(name) + " not found"));
    return;
  }
  if (!it->second.async) {
    reply.send(run_guarded(it->second.handler, context, args));
    return;
  }
  // The task holds its own copies because dispatch() can return before it runs, when the caller's
  // `context` and `args` may be gone.
  runner.post(
      [handler = it->second.handler, context, args, reply] { reply.send(run_guarded(handler, context, args)); });
}

}  // namespace kelo::shell
