#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/reply.h"
#include "shell/task_runner.h"

namespace kelo::shell {

// Who called: the label of the window whose page sent the request.
struct CommandContext {
  std::string window_label;
};

using CommandHandler = std::function<CommandResult(const CommandContext&, const nlohmann::json& args)>;

// The page's commands, matched by exact name. Synchronous commands run on the
// calling (UI) thread before dispatch() returns; asynchronous ones run on the
// task runner's workers and answer from there.
class CommandTable {
 public:
  void add_sync(std::string name, CommandHandler handler);
  void add_async(std::string name, CommandHandler handler);

  bool contains(std::string_view name) const;
  void dispatch(std::string_view name, const CommandContext& context, const nlohmann::json& args, const Reply& reply,
                TaskRunner& runner) const;

 private:
  struct Entry {
    CommandHandler handler;
    bool async = false;
  };
  void add(std::string name, CommandHandler handler, bool async);

  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace kelo::shell
