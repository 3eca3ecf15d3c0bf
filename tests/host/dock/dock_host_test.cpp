// The dock commands through the host's command table, from a worker thread
// to this test's thread, which plays the UI thread and holds the dock state.

#include "dock/dock_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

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
    auto state = std::make_shared<DockWindowState>(std::make_unique<SimulatedShell>(desktop),
                                                   dir.path() / "dock-settings.json");
    desktop.state = state.get();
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
  shell::WindowJobQueue jobs;
  shell::TaskRunner runner;
  shell::CommandTable table;
};

TEST_F(DockCommands, AnswerStatusesAsJsonFromTheUiThread) {
  install();
  shell::CommandResult status = call("dock_status", json::object());
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(*status, json::parse(R"({"supported":true,"enabled":false,"error":null})"));

  shell::CommandResult docked = call("set_dock", {{"enabled", true}});
  ASSERT_TRUE(docked) << docked.message();
  EXPECT_EQ((*docked)["enabled"], true);
  shell::CommandResult resized = call("resize_dock", {{"width", 400}, {"finished", true}});
  ASSERT_TRUE(resized) << resized.message();
  EXPECT_TRUE(resized->is_null());
  EXPECT_EQ(desktop.window.width, 400);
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
      {"resize_dock", {{"width", 4294967296}, {"finished", false}}, "main",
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
