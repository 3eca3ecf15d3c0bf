/*
 * Tests the host's commands through the same table the bridge uses, with real files in a temporary
 * folder. Host builds the state and the table, and its call() covers commands that answer before
 * dispatch returns. Work meant for the window thread goes through UiThread, where the test's own
 * thread plays the UI and another thread waits for the answer. The order matters there: the job
 * must be posted before the test runs or closes the queue, and the answer can be collected only
 * afterwards.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "commands/device_settings.h"
#include "commands/file_commands.h"
#include "commands/require_main_window.h"
#include "commands/run_on_window_thread.h"
#include "commands/save_window_state.h"
#include "shell/window_thread.h"
#include "temp_folder.h"

namespace kelo {
namespace {

using nlohmann::json;

using kelo::testing::TempFolder;

// A missing file reads as empty here, so tests that need to know whether a file exists ask the
// file system itself.
std::string read_file(const std::filesystem::path& path) { return kelo::testing::read_file(path).value_or(""); }

// A host with its storage in a temporary folder, as set-up leaves it.
struct Host {
  // Declared first and so destroyed last: the folder object outlives the state, the runner and the
  // table that work with it.
  TempFolder temp;
  HostState state;
  shell::TaskRunner runner;
  shell::CommandTable table;

  Host() {
    ResolvedStorage storage;
    storage.local_data_folder = temp.path() / "local";
    storage.roaming_data_folder = temp.path() / "roaming";
    std::filesystem::create_directories(storage.local_data_folder);
    std::filesystem::create_directories(storage.roaming_data_folder);
    storage.paths.outline_path = storage.roaming_data_folder / "outline.json";
    storage.paths.device_settings_path = storage.local_data_folder / "device-settings.json";
    state.storage = std::move(storage);
    // Building the table also fills state.exit_steps, which the exit test runs by hand.
    table = kelo_command_table(state);
  }

  // Calls a synchronous command as the bridge does, from the main window.
  shell::CommandResult call(const std::string& name, const json& args) {
    // The reply writes to this local by reference, so call() suits only commands that answer
    // before dispatch returns. save_window_state needs the window thread, so its tests dispatch it
    // themselves and wait.
    std::optional<shell::CommandResult> answer;
    table.dispatch(name, {"main"}, args, shell::Reply(name, [&](shell::CommandResult r) { answer = std::move(r); }),
                   runner);
    if (!answer) return fail("no synchronous answer");
    return std::move(*answer);
  }
};

TEST(KeloCommandTable, BadArgumentsFailWithTheBridgeMessageAndTouchNoFile) {
  Host host;
  // Takes the expected ending from the settings reader itself, so the cases check that the bridge
  // passes its text on unchanged. One wording is pinned literally below.
  auto reader_text = [](const json& settings) { return parse_device_settings(settings.dump()).message(); };
  struct Case {
    const char* command;
    json args;
    std::string message;
  };
  const Case cases[] = {
      {"save_outline", json::object(),
       "invalid args `contents` for command `save_outline`: missing required key `contents`"},
      {"save_outline",
       {{"contents", 5}},
       "invalid args `contents` for command `save_outline`: invalid type: integer `5`, expected a string"},
      {"save_outline",
       {{"contents", nullptr}},
       "invalid args `contents` for command `save_outline`: invalid type: null, expected a string"},
      {"save_settings", json::object(),
       "invalid args `settings` for command `save_settings`: missing required key `settings`"},
      {"save_settings",
       {{"settings", json::object()}},
       "invalid args `settings` for command `save_settings`: " + reader_text(json::object())},
      {"save_settings",
       {{"settings", {{"alwaysOnTop", "true"}}}},
       "invalid args `settings` for command `save_settings`: " + reader_text({{"alwaysOnTop", "true"}})},
      {"save_settings",
       {{"settings", {{"alwaysOnTop", true}, {"extra", 1}}}},
       "invalid args `settings` for command `save_settings`: " + reader_text({{"alwaysOnTop", true}, {"extra", 1}})},
      {"save_settings",
       {{"settings", "x"}},
       "invalid args `settings` for command `save_settings`: " + reader_text("x")},
  };
  for (const auto& c : cases) {
    auto answer = host.call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.message(), c.message) << c.args.dump();
  }
  // The reader's own text is what follows the prefix, with its position.
  EXPECT_EQ(reader_text(json::object()), "missing field `alwaysOnTop` at line 1 column 2");
  // No case may leave a file behind: the arguments have to be refused before any write starts.
  EXPECT_FALSE(std::filesystem::exists(host.state.storage->paths.outline_path));
  EXPECT_FALSE(std::filesystem::exists(host.state.storage->paths.device_settings_path));
}

TEST(KeloCommandTable, TheFileCommandsRoundTripThroughTheTable) {
  Host host;
  // With no files yet, a missing outline is null while missing settings are the defaults, so
  // neither is an error on a first start.
  EXPECT_EQ(host.call("load_outline", json::object()).value(), json());
  EXPECT_EQ(host.call("load_settings", json::object()).value(), (json{{"alwaysOnTop", false}}));

  ASSERT_TRUE(host.call("save_settings", {{"settings", {{"alwaysOnTop", true}}}}));
  // Compared as exact text, which pins the two-space indent and the absence of a final newline.
  EXPECT_EQ(read_file(host.state.storage->paths.device_settings_path), "{\n  \"alwaysOnTop\": true\n}");
  EXPECT_EQ(host.call("load_settings", json::object()).value(), (json{{"alwaysOnTop", true}}));

  const std::string outline =
      "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\",\n  \"revision\": 3,\n  \"updatedAt\": \"t\",\n"
      "  \"nodes\": []\n}";
  ASSERT_TRUE(host.call("save_outline", {{"contents", outline}}));
  // The expected value is a JSON string holding the whole text: the outline comes back byte for
  // byte, not as a parsed object.
  EXPECT_EQ(host.call("load_outline", json::object()).value(), json(outline));
}

TEST(KeloCommandTable, AnotherProgramsVersionLoadedPendingIsTheHostsOnlyOnAccept) {
  Host host;
  // The texts differ only in their revision, so a mix-up of the two versions shows in the
  // comparison.
  const auto text = [](int revision) {
    return "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\",\n  \"revision\": " + std::to_string(revision) +
           ",\n  \"updatedAt\": \"t\",\n  \"nodes\": []\n}";
  };
  ASSERT_TRUE(host.call("save_outline", {{"contents", text(1)}}));
  // Written straight to the file, past the host, as another program would do it.
  kelo::testing::write_file(host.state.storage->paths.outline_path, text(2));
  // rfind with position 0 answers 0 only if the message starts with this text. The wording after
  // the prefix is left open.
  EXPECT_EQ(host.call("load_outline", {{"pending", "yes"}})
                .message()
                .rfind("invalid args `pending` for command `load_outline`: ", 0),
            0u);
  // A pending load returns revision 2 but does not make it the host's version yet, so the next
  // line still sees a change on disk. Accepting it is what makes that answer null.
  EXPECT_EQ(host.call("load_outline", {{"pending", true}}).value(), json(text(2)));
  EXPECT_TRUE(host.call("outline_changed_on_disk", json::object())->is_string());
  ASSERT_TRUE(host.call("accept_loaded_outline", json::object()));
  EXPECT_EQ(host.call("outline_changed_on_disk", json::object()).value(), json());
  // Taken once; nothing is waiting any more.
  EXPECT_FALSE(host.call("accept_loaded_outline", json::object()));
}

// An outline of exactly `bytes` bytes that passes the host's check.
std::string outline_of_size(std::size_t bytes) {
  const std::string head =
      "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\",\n  \"revision\": 3,\n  \"updatedAt\": \"t\",\n"
      "  \"nodes\": [\n    {\n      \"id\": \"n\",\n      \"text\": \"";
  const std::string tail = "\",\n      \"children\": []\n    }\n  ]\n}";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST(KeloCommandTable, AnOutlineAboveTheSizeLimitIsRefusedAndLeftAsItIs) {
  Host host;
  const auto& path = host.state.storage->paths.outline_path;
  // The limit is inclusive: exactly kOutlineMaxBytes can be saved and loaded again, and one byte
  // more is refused.
  const std::string at_limit = outline_of_size(kOutlineMaxBytes);
  ASSERT_TRUE(host.call("save_outline", {{"contents", at_limit}}));
  EXPECT_EQ(host.call("load_outline", json::object()).value(), json(at_limit));

  const std::string over = outline_of_size(kOutlineMaxBytes + 1);
  const std::string limit_text = " bytes, more than the " + std::to_string(kOutlineMaxBytes) + " bytes (" +
                                 std::to_string(kOutlineMaxBytes / (1024 * 1024)) + " MiB) KELO can open";
  // Never written: KELO would not open it again.
  EXPECT_EQ(host.call("save_outline", {{"contents", over}}).message(),
            "the outline is too large: " + std::to_string(over.size()) + limit_text);
  // The refused save must leave the previous outline in place, not an empty or shortened one.
  EXPECT_EQ(read_file(path), at_limit);

  { std::ofstream(path, std::ios::binary | std::ios::trunc) << over; }
  // The file was made too large behind the host's back. Loading names outline.json in its message,
  // unlike the refused save, and must not alter the file.
  EXPECT_EQ(host.call("load_outline", json::object()).message(),
            "outline.json is too large: " + std::to_string(over.size()) + limit_text);
  EXPECT_EQ(read_file(path), over);
}

// The exit step the table adds writes the latest refused text, unless a later
// save changed outline.json, and the exit then counts as one with unsaved edits.
TEST(KeloCommandTable, TheLatestRefusedOutlineIsKeptAtExitUnlessALaterSaveChangedOutlineJson) {
  const std::string saved = outline_of_size(1000);
  // 100 bytes over the limit, while the other refused text in the first case is 1 byte over. The
  // difference shows that the latest refused text is kept and not the first.
  const std::string refused = outline_of_size(kOutlineMaxBytes + 100);
  struct Case {
    const char* what;
    std::vector<std::string> saves;
    bool kept;
  };
  // What counts is whether outline.json changed after the refusal. In the second case the save
  // creates the file, so the refused text is dropped. In the third it writes the text that was
  // already there, so the refused text is still the newest edit and is kept.
  const Case cases[] = {
      {"the last save was refused", {saved, outline_of_size(kOutlineMaxBytes + 1), refused}, true},
      {"a save succeeded after the refused one", {refused, saved}, false},
      // As a page loaded again after its web process ended does first.
      {"the saved version was written back after the refused one", {saved, refused, saved}, true},
      {"every save succeeded", {saved}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host host;
    // The result is dropped on purpose, since some of these saves are meant to be refused.
    for (const auto& contents : c.saves) (void)host.call("save_outline", {{"contents", contents}});
    ASSERT_FALSE(host.state.exit_steps.empty());
    // Runs the steps directly, in their stored order, in place of a real exit.
    for (auto& step : host.state.exit_steps) step();
    EXPECT_EQ(host.state.outline_unsaved_at_exit, c.kept);
    const auto& storage = *host.state.storage;
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(storage.roaming_data_folder)) {
      // Only the start of the name is checked, as the rest is left to the host.
      if (entry.path().filename().string().rfind("outline (unsaved ", 0) == 0) copies.push_back(entry.path());
    }
    ASSERT_EQ(copies.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(read_file(copies[0]), refused);
      // The path is handed out once: the same question right after it answers null, as it does
      // when no copy was made.
      EXPECT_EQ(host.call("unsaved_copy", json::object()).value(), (json{{"path", copies[0].string()}}));
    }
    EXPECT_EQ(host.call("unsaved_copy", json::object()).value(), json());
    // Holds in every case: the unsaved text goes to a file of its own and outline.json keeps the
    // last version that was saved.
    EXPECT_EQ(read_file(storage.paths.outline_path), saved);
  }
}

TEST(KeloCommandTable, HasExactlyTheHostCommandsBeforeTheDockAddsItsOwn) {
  Host host;
  for (const char* name : {"load_outline", "save_outline", "outline_changed_on_disk", "accept_loaded_outline",
                           "unsaved_copy", "load_settings", "save_settings", "save_window_state"}) {
    EXPECT_TRUE(host.table.contains(name)) << name;
  }
  // The dock's names must still be free at this point. "Load_outline" shows that names are matched
  // with their case.
  for (const char* name : {"dock_status", "set_dock", "resize_dock", "Load_outline", "plugin:window|destroy"}) {
    EXPECT_FALSE(host.table.contains(name)) << name;
  }
}

// Plays the UI thread: runs what is posted to the queue until told to stop.
class UiThread {
 public:
  UiThread()
      : queue_([this] {
          std::lock_guard lock(mutex_);
          ++posted_;
          wake_.notify_all();
        }) {}

  shell::WindowJobQueue& queue() { return queue_; }
  // Waits (bounded) for `count` posted jobs, then runs them here.
  void run_when_posted(int count) {
    // `count` is the total since the object was made, as posted_ is not reset: a second job is
    // awaited with 2. A failed ASSERT returns from this helper only, and the test itself goes on.
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_ >= count; }));
    // Released before the jobs run, because a job that posts another one would come back to the
    // callback, which locks the same mutex.
    lock.unlock();
    queue_.run_pending();
  }
  void close_when_posted(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(10), [&] { return posted_ >= count; }));
    // Unlocked first for the same reason as in run_when_posted: code reached from close() must be
    // free to take the mutex.
    lock.unlock();
    queue_.close();
  }

 private:
  // These three come before queue_ because its callback uses them: they are built before the queue
  // and destroyed after it.
  std::mutex mutex_;
  std::condition_variable wake_;
  int posted_ = 0;
  shell::WindowJobQueue queue_;
};

TEST(RunOnWindowThread, TheJobRunsOnTheUiThreadAndItsAnswerComesBack) {
  UiThread ui;
  const auto ui_id = std::this_thread::get_id();
  // run_on_window_thread waits for its answer, so it needs a thread of its own; called from the
  // test's thread it would wait for a job that this same thread has yet to run.
  auto worker = std::async(std::launch::async, [&] {
    return run_on_window_thread(ui.queue(), [&]() -> Result<json> {
      if (std::this_thread::get_id() != ui_id) return fail("ran on the wrong thread");
      return json{{"done", true}};
    });
  });
  ui.run_when_posted(1);
  auto answer = worker.get();
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(answer.value(), (json{{"done", true}}));

  auto failing = std::async(std::launch::async, [&] {
    return run_on_window_thread(ui.queue(), []() -> Result<json> { return fail("disk full"); });
  });
  // The second job on this queue, hence 2; with 1 the wait would end at once, perhaps before the
  // job is queued.
  ui.run_when_posted(2);
  EXPECT_EQ(failing.get().message(), "disk full");
}

TEST(RunOnWindowThread, AJobDroppedUnrunAnswersThatTheWindowThreadStopped) {
  UiThread ui;
  bool ran = false;
  auto waiting = std::async(std::launch::async, [&] {
    return run_on_window_thread(ui.queue(), [&]() -> Result<json> {
      ran = true;
      return json();
    });
  });
  ui.close_when_posted(1);  // the event loop ended with the job still queued
  EXPECT_EQ(waiting.get().message(), "Dock window thread stopped");
  // After the end, new jobs are dropped at once.
  EXPECT_EQ(run_on_window_thread(ui.queue(),
                                 [&]() -> Result<json> {
                                   ran = true;
                                   return json();
                                 })
                .message(),
            "Dock window thread stopped");
  // Covers both jobs, the one waiting when the queue closed and the one offered afterwards.
  EXPECT_FALSE(ran);
}

TEST(RunOnWindowThread, AHandOverThatFailsAnswersWithTheShellText) {
  // Stands in for a window thread that cannot take the job. The function it is given is dropped
  // unrun, and its own error has to reach the caller instead of a wait without end.
  struct Refusing : shell::WindowThread {
    Result<void> post(std::function<void()>) override { return fail("message queue full"); }
  } refusing;
  EXPECT_EQ(run_on_window_thread(refusing, [] { return Result<json>(json()); }).message(), "message queue full");
}

TEST(RequireMainWindow, OnlyTheMainWindowPasses) {
  EXPECT_TRUE(require_main_window({"main"}));
  // The label must match exactly: empty, different case, a longer name with the same start and
  // another window are all refused.
  for (const char* label : {"", "Main", "main2", "dock"}) {
    EXPECT_EQ(require_main_window({label}).message(), "Dock requires the main window") << label;
  }
}

// The main window's placement followed by the window-state facility, saved on `ui`'s thread.
std::filesystem::path follow_main_window(Host& host, UiThread& ui) {
  const auto file = host.state.storage->local_data_folder / "window-state.json";
  host.state.window_state = std::make_shared<shell::WindowStateFacility>(file, host.state.storage->roaming_data_folder);
  // The placement to be saved. The 24 is the y that the saving test later finds in the file.
  host.state.window_state->observe("main", {340, 780, 0, 24, false, false});
  // A plain pointer to the queue inside `ui`, so `ui` must stay alive for as long as commands may
  // post to it.
  host.state.window_thread = &ui.queue();
  return file;
}

TEST(SaveWindowState, FromAnotherWindowItFailsWithoutTouchingTheFile) {
  Host host;
  UiThread ui;
  const auto file = follow_main_window(host, ui);
  // Called directly on the test's thread with nobody running the queue, so the refusal has to come
  // before any job is handed over.
  EXPECT_EQ(save_window_state(host.state, {"help"}).message(), "Dock requires the main window");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SaveWindowState, TheCommandSavesOnTheUiThreadThroughTheDockHook) {
  Host host;
  UiThread ui;
  const auto file = follow_main_window(host, ui);
  int wrapped = 0;
  // The hook receives the save as a function and must call it, or nothing is written. Counting the
  // calls shows that the command goes through the hook exactly once.
  host.state.around_placement_save = [&](const std::function<Result<void>()>& save) {
    ++wrapped;
    return save();
  };

  // The reply may arrive on another thread, so the answer is guarded by the mutex and announced
  // through the condition variable.
  std::optional<shell::CommandResult> answer;
  std::mutex mutex;
  std::condition_variable done;
  host.table.dispatch("save_window_state", {"main"}, json::object(),
                      shell::Reply("save_window_state",
                                   [&](shell::CommandResult r) {
                                     std::lock_guard lock(mutex);
                                     answer = std::move(r);
                                     done.notify_all();
                                   }),
                      host.runner);
  // The save runs inside this call, on the test's thread. Waiting for the answer before it would
  // time out, as the command is itself waiting for this job.
  ui.run_when_posted(1);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  ASSERT_TRUE(*answer) << answer->message();
  EXPECT_EQ(answer->value(), json());
  EXPECT_EQ(wrapped, 1);
  // Reads the file back through the parser, so the test depends on the stored placement and not on
  // the layout of the text.
  EXPECT_EQ(shell::parse_window_state(read_file(file)).at("main").y, 24);
}

TEST(SaveWindowState, AFailedSaveIsLoggedAndNeverKeepsTheWindowOpen) {
  Host host;
  UiThread ui;
  const auto file = follow_main_window(host, ui);
  // What cannot be written: a folder at the path, the folder gone.
  std::filesystem::create_directory(file);

  std::optional<shell::CommandResult> answer;
  std::mutex mutex;
  std::condition_variable done;
  ::testing::internal::CaptureStderr();
  host.table.dispatch("save_window_state", {"main"}, json::object(),
                      shell::Reply("save_window_state",
                                   [&](shell::CommandResult r) {
                                     std::lock_guard lock(mutex);
                                     answer = std::move(r);
                                     done.notify_all();
                                   }),
                      host.runner);
  ui.run_when_posted(1);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  // Ends the capture only after the answer has arrived, so that what the save logged before
  // answering is included.
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The command still answers with success and null. The failure shows in the log alone, so a
  // caller that closes the window after saving is not held up.
  ASSERT_TRUE(*answer) << answer->message();
  EXPECT_EQ(answer->value(), json());
  EXPECT_NE(log.find("cannot save the window placement: "), std::string::npos) << log;
}

}  // namespace
}  // namespace kelo
