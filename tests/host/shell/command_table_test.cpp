/*
 * Drives a command table through dispatch and checks what reaches the caller: one result, a value
 * or a message, on the expected thread. Every dispatch gets a Reply whose callback stores into an
 * Answers object on the test's stack, so that object has to outlive the Reply and its copies.
 * Synchronous and refused calls are checked as soon as dispatch returns, while work on a
 * TaskRunner is waited for or dropped by stopping the runner. The Args tests check how wrong
 * arguments are worded, without a table.
 */
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "shell/args.h"

namespace kelo::shell {
namespace {

using nlohmann::json;

// Collects the answers one call receives.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandResult> received;
  // Overwritten by each answer under the mutex, so it names the thread of the latest one.
  std::thread::id thread;

  // The callback keeps a bare pointer to this object. Every answer is appended, not just the
  // first, so a second one would show up in the count.
  Reply reply(std::string command) {
    return Reply(std::move(command), [this](CommandResult r) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(r));
      thread = std::this_thread::get_id();
      changed.notify_all();
    });
  }
  void wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so an answer that arrived before this call is not
    // missed. The ten seconds only bound a run that would otherwise hang.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; }));
  }
};

// Tests call dispatch on the returned temporary, which is gone at the end of that statement. A
// task still queued or running then must not depend on the table.
CommandTable sample_table() {
  CommandTable table;
  table.add_sync("echo", [](const CommandContext& c, const json& args) -> CommandResult {
    return json{{"label", c.window_label}, {"args", args}};
  });
  table.add_sync("boom",
                 [](const CommandContext&, const json&) -> CommandResult { throw std::runtime_error("exploded"); });
  table.add_async("later", [](const CommandContext& c, const json&) -> CommandResult { return json(c.window_label); });
  return table;
}

TEST(CommandTable, SyncCommandAnswersOnTheCallingThreadBeforeDispatchReturns) {
  TaskRunner runner;
  Answers answers;
  // The JSON library reads a list of pairs that start with a string as an object, so this argument
  // is {"a": 1}.
  sample_table().dispatch("echo", {"main"}, json{{"a", 1}}, answers.reply("echo"), runner);
  ASSERT_EQ(answers.received.size(), 1u);
  EXPECT_EQ(answers.thread, std::this_thread::get_id());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(answers.received[0].value(), (json{{"label", "main"}, {"args", {{"a", 1}}}}));
}

TEST(CommandTable, AsyncCommandAnswersFromAWorker) {
  TaskRunner runner;
  Answers answers;
  sample_table().dispatch("later", {"main"}, json::object(), answers.reply("later"), runner);
  // Without this wait the checks below could read the answer before the worker has written it.
  answers.wait_for(1);
  EXPECT_NE(answers.thread, std::this_thread::get_id());
  EXPECT_EQ(answers.received[0].value(), json("main"));
}

TEST(CommandTable, NamesMatchExactlyAndUnknownOnesAreRefused) {
  TaskRunner runner;
  // These differ from "echo" by case, a trailing space, a missing letter, everything, and a
  // prefix. The empty name leaves two spaces in the message: "command  not found".
  for (const char* name : {"Echo", "echo ", "ech", "", "plugin:echo"}) {
    Answers answers;
    sample_table().dispatch(name, {"main"}, json::object(), answers.reply(name), runner);
    ASSERT_EQ(answers.received.size(), 1u) << name;
    EXPECT_EQ(answers.received[0].message(), "command " + std::string(name) + " not found");
  }
}

TEST(CommandTable, AnUnknownNameIsShownWholeWithControlCharactersEscaped) {
  TaskRunner runner;
  struct Case {
    // A std::string, because a plain C string would end at the NUL in the first case.
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {std::string("no\0such", 7), "no\\u0000such"},
      {"tab\there\n", "tab\\u0009here\\u000a"},
      {"back\\slash\x7f", "back\\\\slash\\u007f"},
      {"ユーザー", "ユーザー"},
  };
  for (const auto& c : cases) {
    Answers answers;
    sample_table().dispatch(c.name, {"main"}, json::object(), answers.reply(c.name), runner);
    ASSERT_EQ(answers.received.size(), 1u);
    EXPECT_EQ(answers.received[0].message(), "command " + c.shown + " not found");
    // Argument errors must show the command name with the same escaping as the table's own
    // refusal.
    EXPECT_EQ(Args(c.name, json::object()).string("k").message(),
              "invalid args `k` for command `" + c.shown + "`: missing required key `k`");
  }
}

TEST(CommandTable, AThrowingCommandStillAnswersOnceWithItsText) {
  TaskRunner runner;
  Answers answers;
  sample_table().dispatch("boom", {"main"}, json::object(), answers.reply("boom"), runner);
  ASSERT_EQ(answers.received.size(), 1u);
  // The exception's text is passed on as it is, with no command name added.
  EXPECT_EQ(answers.received[0].message(), "exploded");
}

TEST(CommandTable, RegisteringANameTwiceIsAProgrammingError) {
  CommandTable table = sample_table();
  // "echo" is already there as a synchronous command, so both kinds share one set of names.
  EXPECT_THROW(table.add_async("echo", [](const CommandContext&, const json&) { return CommandResult(json()); }),
               std::logic_error);
}

TEST(Reply, OnlyTheFirstAnswerIsSentAndAnUnansweredCallStillSettles) {
  Answers answers;
  {
    // Both copies share one answered state: the copy sends 1, so the original's "late" is
    // discarded. Leaving the block destroys both, and that must not add an answer either.
    Reply reply = answers.reply("x");
    Reply copy = reply;
    copy.send(json(1));
    reply.send(fail("late"));
  }
  ASSERT_EQ(answers.received.size(), 1u);
  EXPECT_EQ(answers.received[0].value(), json(1));

  Answers dropped;
  { Reply reply = dropped.reply("save_window_state"); }
  ASSERT_EQ(dropped.received.size(), 1u);
  // Destroying a Reply nobody answered sends this failure itself, using the name it was made with.
  EXPECT_EQ(dropped.received[0].message(), "command `save_window_state` ended without an answer");
}

TEST(Reply, AnAsyncTaskDroppedByAStoppingRunnerStillAnswers) {
  Answers answers;
  {
    TaskRunner runner(0);  // no worker: the task can only wait in the queue
    // The queued task holds the Reply, so nothing is answered until the task is destroyed. Answers
    // is declared outside the block to be alive at that moment.
    sample_table().dispatch("later", {"main"}, json::object(), answers.reply("later"), runner);
    EXPECT_TRUE(answers.received.empty());
    runner.stop();
  }
  ASSERT_EQ(answers.received.size(), 1u);
  EXPECT_EQ(answers.received[0].message(), "command `later` ended without an answer");
}

TEST(Args, MissingAndMistypedArgumentsNameTheArgumentAndTheCommand) {
  const json args = {{"contents", 5}, {"flag", "yes"}, {"n", 1.5}, {"s", nullptr}, {"ok", "text"}};
  Args decoded("save_outline", args);
  EXPECT_EQ(decoded.string("missing").message(),
            "invalid args `missing` for command `save_outline`: missing required key `missing`");
  // A type error names the kind and the value found, here integer `5`, besides the type wanted.
  EXPECT_EQ(decoded.string("contents").message(),
            "invalid args `contents` for command `save_outline`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(decoded.boolean("flag").message(),
            "invalid args `flag` for command `save_outline`: invalid type: string \"yes\", expected a boolean");
  // 1.5 is refused, not rounded or cut to 1.
  EXPECT_EQ(decoded.integer("n").message(),
            "invalid args `n` for command `save_outline`: invalid type: floating point `1.5`, expected i64");
  // A key that is present but null is a type error, unlike an absent key.
  EXPECT_EQ(decoded.string("s").message(),
            "invalid args `s` for command `save_outline`: invalid type: null, expected a string");
  EXPECT_EQ(decoded.string("ok").value(), "text");
  // Arguments that are not an object at all read as missing keys.
  EXPECT_FALSE(Args("x", json::array()).string("contents"));
}

TEST(Args, IntegersOutsideTheirRangeAreRefusedBeforeAnyCaller) {
  // "huge" fits a signed 64-bit integer and fails on the range alone. "giant" is above
  // 9223372036854775807, so it fails earlier, while being read as i64, and gets a different
  // message. Its u suffix keeps the literal unsigned.
  const json args = {{"low", -1},
                     {"zero", 0},
                     {"top", 32767},
                     {"over", 32768},
                     {"huge", 9007199254740991},
                     {"giant", 18446744073709551615u}};
  Args decoded("plugin:window|set_size", args);
  // Both ends belong to the range: 0 and 32767 pass, -1 and 32768 do not.
  EXPECT_EQ(decoded.integer_in("zero", 0, 32767).value(), 0);
  EXPECT_EQ(decoded.integer_in("top", 0, 32767).value(), 32767);
  for (const char* key : {"low", "over", "huge"}) {
    EXPECT_EQ(decoded.integer_in(key, 0, 32767).message(),
              "invalid args `" + std::string(key) + "` for command `plugin:window|set_size`: invalid value: integer `" +
                  args[key].dump() + "`, expected an integer from 0 to 32767");
  }
  EXPECT_EQ(decoded.integer_in("giant", 0, 32767).message(),
            "invalid args `giant` for command `plugin:window|set_size`: invalid value: integer `18446744073709551615`, "
            "expected i64");
}

}  // namespace
}  // namespace kelo::shell
