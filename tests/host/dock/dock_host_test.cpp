// The dock commands through the host's command table, from a worker thread
// to this test's thread, which plays the UI thread and holds the dock state.

#include "dock/dock_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "dock/dock_state.h"
#include "shell/command_table.h"
#include "shell/task_runner.h"
#include "shell/window_thread.h"
#include "simulated_shell.h"
#include "temp_folder.h"

namespace kelo::dock {
namespace {

using nlohmann::json;
using testing::Desktop;
using testing::SimulatedShell;
using TempDir = kelo::testing::TempFolder;

class DockCommands : public ::testing::Test {
 protected:
  DockCommands() {
    host.window_thread = &jobs;
    add_dock_commands(table, host);
    attach_dock_to_host(host);
  }
  ~DockCommands() override {
    runner.stop();
    clear_dock_state();
  }

  void install() {
    auto state =
        std::make_shared<DockWindowState>(std::make_unique<SimulatedShell>(desktop), dir.path() / "dock-settings.json");
    ASSERT_TRUE(put_dock_state(state));
  }

  // Dispatches like the bridge and runs UI-thread jobs here until answered.
  shell::CommandResult call(const std::string& name, const json& args, const std::string& window = "main") {
    std::promise<shell::CommandResult> answer;
    auto answered = answer.get_future();
    shell::Reply reply(name, [&answer](shell::CommandResult r) { answer.set_value(std::move(r)); });
    table.dispatch(name, shell::CommandContext{window}, args, reply, runner);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      jobs.run_pending();
      if (std::chrono::steady_clock::now() > deadline) return fail("no answer");
    }
    return answered.get();
  }

  TempDir dir;
  Desktop desktop;
  HostState host;
  // The UI thread's queue, counting what is handed to it.
  struct CountingQueue : shell::WindowThread {
    Result<void> post(std::function<void()> job) override {
      ++posted;
      return queue.post(std::move(job));
    }
    void run_pending() { queue.run_pending(); }
    shell::WindowJobQueue queue;
    std::atomic<int> posted{0};
  } jobs;
  shell::TaskRunner runner;
  shell::CommandTable table;
};

TEST_F(DockCommands, AnswerStatusesAsJsonFromTheUiThread) {
  install();
  shell::CommandResult status = call("dock_status", json::object());
  ASSERT_TRUE(status) << status.message();
  // The keys reach the page in this order.
  EXPECT_EQ(status->dump(),
            R"({"supported":true,"pinSupported":true,"enabled":false,"savedEnabled":false,"error":null})");

  shell::CommandResult docked = call("set_dock", {{"enabled", true}});
  ASSERT_TRUE(docked) << docked.message();
  EXPECT_EQ(docked->dump(),
            R"({"supported":true,"pinSupported":true,"enabled":true,"savedEnabled":true,"error":null})");
  shell::CommandResult resized = call("resize_dock", {{"width", 400}, {"finished", true}});
  ASSERT_TRUE(resized) << resized.message();
  EXPECT_TRUE(resized->is_null());
  EXPECT_EQ(desktop.window.width, 400);
}

// A platform that waits for the desktop may let the UI thread pick up other
// work meanwhile (a nested event loop). A dock command delivered then must
// run after the geometry pass, not inside it: inside, it would find the pass
// running, move nothing and still store its width.
TEST_F(DockCommands, CommandDeliveredWhileAGeometryPassWaitsRunsAfterIt) {
  install();
  ASSERT_TRUE(call("set_dock", {{"enabled", true}}));

  std::promise<shell::CommandResult> second;
  auto second_answer = second.get_future();
  std::vector<std::string> order;
  bool delivered = false;
  desktop.during_move = [&] {
    if (delivered) return;
    delivered = true;
    order.push_back("first move");
    const int before = jobs.posted;
    shell::Reply reply("resize_dock", [&second](shell::CommandResult r) { second.set_value(std::move(r)); });
    table.dispatch("resize_dock", shell::CommandContext{"main"}, {{"width", 600}, {"finished", true}}, reply, runner);
    while (jobs.posted == before) std::this_thread::yield();
    jobs.run_pending();  // what a nested event loop would do
    order.push_back(desktop.window.width == 600 ? "second ran inside" : "first move lands");
  };
  shell::CommandResult first = call("resize_dock", {{"width", 500}, {"finished", false}});
  ASSERT_TRUE(first) << first.message();
  ASSERT_EQ(second_answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  shell::CommandResult second_result = second_answer.get();
  ASSERT_TRUE(second_result) << second_result.message();

  EXPECT_EQ(order, (std::vector<std::string>{"first move", "first move lands"}));
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 600, 1080}));
  Result<DockSettings> stored = read_dock_settings(dir.path() / "dock-settings.json");
  ASSERT_TRUE(stored) << stored.message();
  EXPECT_EQ(stored->width, 600);  // the width the window really has
}

TEST_F(DockCommands, RefuseBadArgumentsOtherWindowsAndAMissingState) {
  struct Case {
    const char* command;
    json args;
    const char* window;
    std::string message;
  };
  const Case cases[] = {
      {"set_dock", {{"enabled", true}}, "other", "Dock requires the main window"},
      {"dock_status", json::object(), "other", "Dock requires the main window"},
      {"set_dock", {{"enabled", "yes"}}, "main", "invalid args `enabled` for command `set_dock`"},
      {"resize_dock",
       {{"width", 4294967296}, {"finished", false}},
       "main",
       "invalid args `width` for command `resize_dock`: invalid value: integer `4294967296`, expected i32"},
      {"resize_dock", {{"width", 300}}, "main", "invalid args `finished` for command `resize_dock`"},
      {"dock_status", json::object(), "main", "Dock window is unavailable"},
  };
  for (const Case& c : cases) {
    shell::CommandResult r = call(c.command, c.args, c.window);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.message().substr(0, c.message.size()), c.message) << c.command;
  }
}

TEST_F(DockCommands, PlacementIsSavedUndockedWhileTheStateExists) {
  install();
  ASSERT_TRUE(call("set_dock", {{"enabled", true}}));
  std::optional<Geometry> saved;
  auto save = [&]() -> Result<void> {
    saved = desktop.window;
    return {};
  };
  ASSERT_TRUE(host.around_placement_save(save));
  EXPECT_EQ(saved, (Geometry{0, 24, 340, 780}));

  clear_dock_state();  // the window is gone: the exit event still saves
  saved.reset();
  ASSERT_TRUE(host.around_placement_save(save));
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace kelo::dock
