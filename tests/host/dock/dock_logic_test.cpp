// The dock's rules driven through the simulated shell.

#include <gtest/gtest.h>

#include "dock/dock_commands.h"
#include "dock/dock_events.h"
#include "dock/dock_strip.h"
#include "simulated_shell.h"
#include "temp_folder.h"

namespace kelo::dock {
namespace {

using kelo::testing::read_file;
using testing::Desktop;
using testing::Monitor;
using testing::SimulatedShell;
using TempDir = kelo::testing::TempFolder;
using kelo::testing::write_file;

// x, y, width and height of the simulated window before a test moves it. Docking without a
// settings file takes the width 340 from here and remembers the rectangle for undocking.
const Geometry kFloating{0, 24, 340, 780};

// The state's platform works on desktop, and its settings path lies in dir, so both are declared
// before state and outlive it. Tests change desktop to play the shell, the user or a failure, and
// then look at desktop, state and the file.
class DockLogic : public ::testing::Test {
 protected:
  DockLogic() : state(std::make_unique<SimulatedShell>(desktop), dir.path() / "dock-settings.json") {}

  // Empty when the file does not exist, which is how tests show that nothing was written.
  std::optional<std::string> file() const { return read_file(state.settings_path); }
  void store(const DockSettings& settings) { write_file(state.settings_path, format_dock_settings(settings)); }
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failed read
  // the test goes on with default settings.
  DockSettings stored() const {
    Result<DockSettings> read = read_dock_settings(state.settings_path);
    EXPECT_TRUE(read) << read.message();
    return read ? *read : DockSettings{};
  }
  // Docks through the command, the way the page does it first.
  void dock() {
    // A failed ASSERT leaves this helper only; the calling test goes on after it.
    Result<DockStatus> status = set_dock(state, true);
    ASSERT_TRUE(status) << status.message();
    ASSERT_TRUE(status->enabled);
  }
  // A folder where the settings file's folder must be: every write fails.
  void block_writes() { state.settings_path = dir.path() / "dock-settings.json" / "blocked" / "dock-settings.json"; }
  // Blocking and unblocking change the path held in state, not the disk, so a file stored earlier
  // keeps its contents in between.
  void unblock_writes() { state.settings_path = dir.path() / "dock-settings.json"; }

  TempDir dir;
  Desktop desktop;
  DockWindowState state;
};

TEST_F(DockLogic, FirstStatusWithoutFileIsFloatingAndCreatesNothing) {
  Result<DockStatus> status = dock_status(state);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(to_json_text(*status),
            R"({"supported":true,"pinSupported":true,"enabled":false,"savedEnabled":false,"error":null})");
  EXPECT_FALSE(file());
  // A missing file counts as loaded settings, unlike an invalid one.
  EXPECT_TRUE(state.loaded);
}

TEST_F(DockLogic, InvalidFileFailsUntilItIsCorrected) {
  // The corrected file below differs from this one in floating alone, so it is the missing
  // rectangle of an enabled dock that is refused.
  write_file(state.settings_path, R"({"enabled":true,"width":300,"floating":null})");
  Result<DockStatus> first = dock_status(state);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.message(), "Invalid device-local Dock settings");
  // Staying unloaded is what makes the next status read the file again, so a corrected file works
  // without a restart.
  EXPECT_FALSE(state.loaded);

  store({true, 300, kFloating});
  Result<DockStatus> second = dock_status(state);
  ASSERT_TRUE(second) << second.message();
  EXPECT_TRUE(second->enabled);
  // The first successful load also docks the window, because the file says enabled.
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 300, 1080}));
}

TEST_F(DockLogic, FirstDockTakesTheWindowsOuterWidthAndTheDockedLook) {
  // Starts kept above other windows, so the check below shows that docking turns it off.
  desktop.on_top = true;
  dock();
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 340, 1080}));
  // Geometry holds a position and a size, while Rect holds the four edges. The two look alike here
  // because the strip starts at 0,0.
  EXPECT_EQ(desktop.reserved, (Rect{0, 0, 340, 1080}));
  EXPECT_FALSE(desktop.on_top);
  EXPECT_FALSE(desktop.decorations);
  EXPECT_FALSE(desktop.resizable);
  EXPECT_FALSE(desktop.shadow);
  EXPECT_TRUE(desktop.docked_corners);
  EXPECT_EQ(stored(), (DockSettings{true, 340, kFloating}));
  EXPECT_TRUE(desktop.events.empty());
}

// The width is kept between 240 and half of the free width, and the upper limit wins. On 1920
// pixels, 100 becomes 240 and 2000 becomes 960; on 300 pixels half is 150, which is below 240 and
// still applies. With 400 pixels taken by another dock, (1920 - 400) / 2 gives 760, starting at x
// 400.
TEST_F(DockLogic, StoredWidthIsClampedToTheEdgeTheShellOffers) {
  struct Case {
    const char* name;
    std::int32_t monitor_width;
    std::int32_t others_on_left;
    std::int32_t stored_width;
    Geometry docked;
  };
  const Case cases[] = {
      {"narrow request raised", 1920, 0, 100, {0, 0, 240, 1080}},
      {"wide request halved", 1920, 0, 2000, {0, 0, 960, 1080}},
      {"fitting request kept", 1920, 0, 500, {0, 0, 500, 1080}},
      {"small monitor gives half", 300, 0, 1000, {0, 0, 150, 1080}},
      {"another dock holds the edge", 1920, 400, 2000, {400, 0, 760, 1080}},
  };
  for (const Case& c : cases) {
    TempDir case_dir;
    Desktop desk;
    // The first rectangle is the whole monitor and the second its work area. The docked height
    // follows the first, 1080 and not 1040.
    desk.monitors = {Monitor{{0, 0, c.monitor_width, 1080}, {0, 0, c.monitor_width, 1040}}};
    desk.others_on_left = c.others_on_left;
    DockWindowState s(std::make_unique<SimulatedShell>(desk), case_dir.path() / "dock-settings.json");
    // Writing the file after building the state is early enough, as it is read by the first
    // dock_status.
    write_file(s.settings_path, format_dock_settings({true, c.stored_width, kFloating}));

    Result<DockStatus> status = dock_status(s);
    ASSERT_TRUE(status) << c.name << ": " << status.message();
    EXPECT_TRUE(status->enabled) << c.name << ": " << status->error.value_or("");
    EXPECT_EQ(desk.window, c.docked) << c.name;
    // The clamped width lives in memory while the file keeps the width once asked for.
    EXPECT_EQ(s.settings.width, c.docked.width) << c.name;
    // Restoring at start never rewrites the file.
    EXPECT_EQ(read_file(s.settings_path), format_dock_settings({true, c.stored_width, kFloating})) << c.name;
  }
}

TEST_F(DockLogic, DockingGoesToThePrimaryMonitorAndUndockingBackWhereTheWindowFloated) {
  desktop.monitors.push_back(Monitor{{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}});
  // The right edge is 3000 + 340 = 3340 against 3200, and the bottom edge 500 + 780 = 1280 against
  // 1024.
  desktop.window = {3000, 500, 340, 780};  // hanging past the second monitor's right and bottom edges
  desktop.saved_on_top = true;
  dock();
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 340, 1080}));

  Result<DockStatus> status = set_dock(state, false);
  ASSERT_TRUE(status) << status.message();
  EXPECT_FALSE(status->enabled);
  // The monitor is still there, so the window returns to the exact rectangle although part of it
  // hangs over the edge.
  EXPECT_EQ(desktop.window, (Geometry{3000, 500, 340, 780}));
  EXPECT_TRUE(desktop.on_top);  // pinned mode comes back from device-settings.json
  EXPECT_EQ(desktop.z, ZOrder::Topmost);
  EXPECT_TRUE(desktop.decorations);
  EXPECT_TRUE(desktop.resizable);
  EXPECT_TRUE(desktop.shadow);
  EXPECT_FALSE(desktop.shell_registered);
  // The remembered rectangle is the one before docking, not the fitted one.
  EXPECT_EQ(stored(), (DockSettings{false, 340, Geometry{3000, 500, 340, 780}}));
}

TEST_F(DockLogic, UndockingFitsAWindowWhoseMonitorWentAwayIntoTheNearestWorkArea) {
  desktop.monitors.push_back(Monitor{{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}});
  desktop.window = {3000, 500, 340, 780};
  dock();
  desktop.monitors.pop_back();

  ASSERT_TRUE(set_dock(state, false));
  // The work area left is 1920 by 1040, so the window is pushed back to x = 1920 - 340 = 1580 and
  // y = 1040 - 780 = 260, keeping its size.
  EXPECT_EQ(desktop.window, (Geometry{1580, 260, 340, 780}));
  // The file keeps the remembered position, not the fitted one.
  EXPECT_EQ(stored(), (DockSettings{false, 340, Geometry{3000, 500, 340, 780}}));
}

TEST_F(DockLogic, RepeatedRequestsChangeNothing) {
  // Undocking a window that already floats succeeds without creating a file.
  ASSERT_TRUE(set_dock(state, false));
  EXPECT_FALSE(file());
  dock();
  const std::string written = *file();
  // Drops the calls made by the first docking, so the counts below belong to the repeated request.
  desktop.calls.clear();
  Result<DockStatus> again = set_dock(state, true);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->enabled);
  EXPECT_EQ(desktop.count("begin_strip") + desktop.count("reserve_strip") + desktop.count("set_window_rect"), 0);
  EXPECT_EQ(file(), written);
}

TEST_F(DockLogic, MaximizedWindowIsNotDocked) {
  store({false, 300, kFloating});
  const std::string before = *file();
  desktop.zoomed = true;
  Result<DockStatus> status = set_dock(state, true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.message(), "Restore the floating window before enabling Dock");
  EXPECT_EQ(file(), before);
  // The settings were read from the file before the request was refused, and enabled stays off.
  EXPECT_EQ(state.settings, (DockSettings{false, 300, kFloating}));
  EXPECT_FALSE(state.registered);
  // The check comes before the shell is asked, so there is no registration to take back.
  EXPECT_EQ(desktop.count("begin_strip"), 0);
}

// Docking can fail at the registration, the geometry, the look or the file, and each time the
// window must end up floating with the earlier settings. A message with "; restore: " means that
// putting the window back failed as well, because the arranged fault is still there.
TEST(DockRollback, FailedDockLeavesTheFloatingWindowAndPreviousSettings) {
  struct Case {
    const char* name;
    // Changes the desktop, or the settings path, before the state is built from them.
    std::function<void(Desktop&, std::filesystem::path&)> arrange;
    std::string message;
  };
  // With 1920 pixels taken on the left, nothing of the monitor is left for the dock. The last case
  // puts the settings path below an existing regular file, so its folder cannot be made.
  const Case cases[] = {
      {"shell refuses", [](Desktop& d, auto&) { d.refuse_new = true; }, "Windows Shell refused AppBar registration"},
      {"nothing on the edge", [](Desktop& d, auto&) { d.others_on_left = 1920; }, "Invalid Dock geometry"},
      {"monitor unknown, restore too", [](Desktop& d, auto&) { d.monitor_unavailable = true; },
       "Monitor information unavailable; restore: Monitor information unavailable"},
      {"empty grant", [](Desktop& d, auto&) { d.grant_empty = true; }, "Windows returned an empty AppBar rectangle"},
      {"move fails, restore too", [](Desktop& d, auto&) { d.failing = {"set_window_rect"}; },
       "set_window_rect failed (os error 5); restore: set_window_rect failed (os error 5)"},
      {"shell request fails, restore too", [](Desktop& d, auto&) { d.failing = {"set_decorations"}; },
       "set_decorations failed (os error 5); restore: set_decorations failed (os error 5)"},
      {"file cannot be written", [](Desktop&, std::filesystem::path& p) { p = p / "blocked" / "dock-settings.json"; },
       ""},
  };
  const DockSettings previous{false, 300, kFloating};
  for (const Case& c : cases) {
    TempDir dir;
    Desktop desktop;
    desktop.window = {100, 100, 400, 600};
    std::filesystem::path path = dir.path() / "dock-settings.json";
    write_file(path, format_dock_settings(previous));
    c.arrange(desktop, path);
    DockWindowState state(std::make_unique<SimulatedShell>(desktop), path);
    // The settings are set by hand and marked as loaded, so set_dock does not read the file first.
    // The last case has no readable file at its path.
    state.loaded = true;
    state.settings = previous;
    state.last_error = "earlier";

    Result<DockStatus> status = set_dock(state, true);
    ASSERT_FALSE(status) << c.name;
    // An empty message in the table leaves the error text unchecked.
    if (!c.message.empty()) {
      EXPECT_EQ(status.message(), c.message) << c.name;
    }
    EXPECT_FALSE(state.active) << c.name;
    EXPECT_FALSE(state.registered) << c.name;
    EXPECT_FALSE(desktop.shell_registered) << c.name;
    EXPECT_EQ(state.settings, previous) << c.name;
    // Built from dir again because arrange may have redirected path.
    EXPECT_EQ(read_file(dir.path() / "dock-settings.json"), format_dock_settings(previous)) << c.name;
    EXPECT_EQ(state.last_error, "earlier") << c.name;  // rollback is not a dock failure
    EXPECT_TRUE(desktop.events.empty()) << c.name;
    // The other cases make the restore fail too, so where the window ends up is not checked for
    // them.
    if (desktop.failing.empty() && !desktop.monitor_unavailable) {
      // Back where it floated just before, framed and resizable.
      EXPECT_EQ(desktop.window, (Geometry{100, 100, 400, 600})) << c.name;
      EXPECT_TRUE(desktop.decorations) << c.name;
      EXPECT_TRUE(desktop.resizable) << c.name;
    }
  }
}

TEST_F(DockLogic, UndockWriteFailureKeepsTheWindowDocked) {
  dock();
  // Blocked after docking, so the write made by undocking is the first to fail. That write comes
  // before the window is touched, which is why the dock is still whole afterwards.
  block_writes();
  Result<DockStatus> status = set_dock(state, false);
  ASSERT_FALSE(status);
  EXPECT_TRUE(state.active);
  EXPECT_TRUE(state.settings.enabled);
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 340, 1080}));
}

TEST_F(DockLogic, UndockRestoreFailureIsReportedThroughTheStatusAndTheEvent) {
  dock();
  // Undocking reads the saved setting to bring pinned mode back. The same call fails again in the
  // restore that follows, hence the message with two parts.
  desktop.failing = {"saved_always_on_top"};
  Result<DockStatus> status = set_dock(state, false);
  // The choice to undock is already stored when the look fails to come back, so the command
  // succeeds and carries the failure in its status.
  ASSERT_TRUE(status) << status.message();
  const std::string message =
      "saved_always_on_top failed (os error 5); restore: saved_always_on_top failed (os error 5)";
  EXPECT_EQ(*status, (DockStatus{true, false, message}));
  ASSERT_EQ(desktop.events.size(), 1u);
  // The page gets the same status through the event as the caller gets as an answer.
  EXPECT_EQ(desktop.events[0], *status);
  EXPECT_FALSE(stored().enabled);

  // Switching the dock on again clears the recorded failure.
  desktop.failing.clear();
  dock();
  EXPECT_FALSE(state.last_error);
}

TEST_F(DockLogic, FailedRedockAtStartIsReportedAsEventAndInTheStatus) {
  store({true, 300, kFloating});
  desktop.monitor_unavailable = true;
  Result<DockStatus> status = dock_status(state);
  // Docking at start was not asked for by this call, so its failure is part of the status and not
  // an error of the command.
  ASSERT_TRUE(status) << status.message();
  const std::string message = "Monitor information unavailable; restore: Monitor information unavailable";
  EXPECT_EQ(*status, (DockStatus{true, false, message, true, true}));
  ASSERT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.events[0], *status);
  // The file still says enabled, so the next start tries again.
  EXPECT_TRUE(stored().enabled);
  EXPECT_TRUE(state.settings.enabled);
}

TEST_F(DockLogic, StatusWhileDockedReassertsThatTheWindowIsNotKeptAbove) {
  dock();
  // Stands for something outside the dock that raised the window.
  desktop.on_top = true;
  ASSERT_TRUE(dock_status(state));
  EXPECT_FALSE(desktop.on_top);

  // Now the correction itself fails. The dock is given up and reported, since it could no longer
  // keep its own rules.
  desktop.failing = {"set_always_on_top"};
  Result<DockStatus> status = dock_status(state);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->enabled);
  EXPECT_EQ(status->error, "set_always_on_top failed (os error 5); restore: set_always_on_top failed (os error 5)");
  EXPECT_EQ(desktop.events.size(), 1u);
}

TEST_F(DockLogic, ResizeDragMovesLiveAndWritesOnceAtTheEnd) {
  dock();
  const std::string before = *file();
  // The width 100 is raised to 240, while 360, 420 and 500 fit below half of 1920 and are taken as
  // they are.
  for (std::int32_t width : {360, 420, 100, 500}) {
    ASSERT_TRUE(resize_dock(state, width, false));
    EXPECT_EQ(desktop.window.width, std::max(width, 240));
  }
  // Moves with finished false change the window and the settings in memory; the file waits for the
  // end of the drag.
  EXPECT_EQ(file(), before);
  // The last call repeats the width: it still writes what the drag changed.
  ASSERT_TRUE(resize_dock(state, 500, true));
  EXPECT_EQ(stored().width, 500);
  // dirty marks a width that is not in the file yet. The final write clears it.
  EXPECT_FALSE(state.dirty);

  // A press and release without a change writes nothing.
  std::filesystem::remove(state.settings_path);
  ASSERT_TRUE(resize_dock(state, 500, true));
  EXPECT_FALSE(file());
}

TEST_F(DockLogic, ResizeStoresTheWidthTheShellGranted) {
  dock();
  // 700 is below half of 1920 and passes the dock's own limit; it is the shell that cuts it to
  // 450. The window and the file both follow the grant, not the request.
  desktop.max_grant_width = 450;
  ASSERT_TRUE(resize_dock(state, 700, true));
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 450, 1080}));
  EXPECT_EQ(stored().width, 450);
}

TEST_F(DockLogic, ResizeIsRefusedWithoutAnActiveDockOrPositiveWidth) {
  // Loads the settings without docking, so that the first case fails for the missing dock.
  ASSERT_TRUE(dock_status(state));
  struct Case {
    bool docked;
    std::int32_t width;
  };
  for (const Case& c : {Case{false, 300}, Case{true, 0}, Case{true, -5}}) {
    // Docks once, before the second case; the third finds the dock still active.
    if (c.docked && !state.active) dock();
    Result<void> r = resize_dock(state, c.width, true);
    ASSERT_FALSE(r) << c.width;
    EXPECT_EQ(r.message(), "Resizing requires an active Dock and a positive physical width");
  }
}

TEST_F(DockLogic, FailedResizeWriteKeepsTheWidthForTheNextWrite) {
  dock();
  block_writes();
  // The window was resized before the write failed, so the new width stays in memory and dirty
  // remains set. The retry asks for the same 400 and writes because of dirty, not because the
  // width changed.
  ASSERT_FALSE(resize_dock(state, 400, true));
  EXPECT_TRUE(state.dirty);
  EXPECT_EQ(state.settings.width, 400);
  unblock_writes();
  ASSERT_TRUE(resize_dock(state, 400, true));
  EXPECT_EQ(stored().width, 400);
}

TEST_F(DockLogic, FailedResizeGeometryUndocksAndReports) {
  dock();
  // Set after docking, so the first grant was good and the resize is what fails.
  desktop.grant_empty = true;
  Result<void> r = resize_dock(state, 400, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "Windows returned an empty AppBar rectangle");
  EXPECT_FALSE(state.active);
  // The width goes back to the last one that worked. Keeping 400 would carry a failed request into
  // the next docking.
  EXPECT_EQ(state.settings.width, 340);
  ASSERT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.events[0].error, "Windows returned an empty AppBar rectangle");
  EXPECT_EQ(desktop.window, kFloating);
}

class ClosingWhileDocked : public DockLogic {
 protected:
  // Records the window's rectangle at the moment the placement is saved.
  std::function<Result<void>()> saver(Result<void> answer = {}) {
    // Captures answer by value, since the function runs after saver has returned.
    return [this, answer]() -> Result<void> {
      saved = desktop.window;
      return answer;
    };
  }
  // Empty until the placement was saved, so it also shows whether the save was reached at all.
  std::optional<Geometry> saved;
};

TEST_F(ClosingWhileDocked, SavesTheFloatingPlacementAndKeepsTheDockEnabled) {
  dock();
  // The drag has not finished, so 420 is in memory only and closing has to write it.
  ASSERT_TRUE(resize_dock(state, 420, false));
  ASSERT_TRUE(save_placement_undocked(state, saver()));
  // The window floats while its placement is saved. Otherwise the next start would take the docked
  // strip for the floating position.
  EXPECT_EQ(saved, kFloating);
  EXPECT_FALSE(state.active);
  EXPECT_FALSE(desktop.shell_registered);
  // enabled stays on although the dock was released, so the next start docks again.
  EXPECT_EQ(stored(), (DockSettings{true, 420, kFloating}));  // the drag's width is not lost
}

TEST_F(ClosingWhileDocked, FloatingWindowIsSavedAsItIs) {
  ASSERT_TRUE(dock_status(state));
  desktop.window = {50, 60, 500, 700};
  ASSERT_TRUE(save_placement_undocked(state, saver()));
  EXPECT_EQ(saved, (Geometry{50, 60, 500, 700}));
  // Without a dock there is nothing to undo and no width to write.
  EXPECT_FALSE(file());
}

TEST_F(ClosingWhileDocked, FailedWidthWriteStopsBeforeAnythingIsUndone) {
  dock();
  ASSERT_TRUE(resize_dock(state, 420, false));
  block_writes();
  ASSERT_FALSE(save_placement_undocked(state, saver()));
  // The width is written first. When that fails, closing stops with the dock still in place and
  // the placement not saved.
  EXPECT_FALSE(saved);
  EXPECT_TRUE(state.active);
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 420, 1080}));
}

TEST_F(ClosingWhileDocked, FailedSaveDocksAgain) {
  dock();
  Result<void> r = save_placement_undocked(state, saver(fail("disk full")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "disk full");
  // A failed save means the window stays open, so the dock comes back at its old width. No event
  // is sent, as the dock itself did not fail.
  EXPECT_TRUE(state.active);
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 340, 1080}));
  EXPECT_TRUE(desktop.events.empty());
}

TEST_F(ClosingWhileDocked, FailedSaveAndFailedRedockEndFloatingAndReported) {
  dock();
  // Set after docking, so it hits the second registration, the one that follows the failed save.
  desktop.refuse_new = true;
  ASSERT_FALSE(save_placement_undocked(state, saver(fail("disk full"))));
  EXPECT_FALSE(state.active);
  ASSERT_EQ(desktop.events.size(), 1u);
  // The event tells why the dock is gone; the failed save is answered to the caller instead.
  EXPECT_EQ(desktop.events[0].error, "Windows Shell refused AppBar registration");
}

TEST_F(DockLogic, UnchangedGeometryAsksButMovesNothing) {
  dock();
  desktop.calls.clear();
  ASSERT_TRUE(apply_geometry(state));
  // The pass asks for the monitor, the area on offer and the window's rectangle. As they agree
  // with what is already in place, it reserves and moves nothing.
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"primary_monitor", "offered_area", "window_rect"}));
}

TEST_F(DockLogic, RegisteringTwiceAsksTheShellOnce) {
  dock();
  // claim_strip returns success early when the strip is already registered, so callers need not
  // check first.
  ASSERT_TRUE(claim_strip(state));
  EXPECT_EQ(desktop.count("begin_strip"), 1);
}

TEST_F(DockLogic, NestedGeometryPassDuringAMoveDoesNothingAndTheMoveLands) {
  dock();
  // Starts at -1 so that a hook that did not run is not mistaken for a nested pass that made no
  // calls.
  int nested_calls = -1;
  std::optional<Geometry> pin_during_pass;
  // Runs in the middle of the window move, while the outer pass has positioning set. The nested
  // pass sees that and returns success without a call to the platform.
  desktop.during_move = [&] {
    const std::size_t before = desktop.calls.size();
    EXPECT_TRUE(apply_geometry(state));
    nested_calls = static_cast<int>(desktop.calls.size() - before);
    pin_during_pass = pinned_rect(state);
  };
  ASSERT_TRUE(resize_dock(state, 500, false));
  EXPECT_EQ(nested_calls, 0);
  EXPECT_FALSE(pin_during_pass);  // the pass's own move is not pinned back
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 500, 1080}));
  // Left set, the flag would turn each later pass into one that does nothing.
  EXPECT_FALSE(state.positioning);
}

TEST_F(DockLogic, MovesByOthersArePinnedWhileDockedOnly) {
  ASSERT_TRUE(dock_status(state));
  // Goes to the platform directly, past the dock's functions, as a move made by someone else does.
  ASSERT_TRUE(state.platform->set_window_rect({10, 10, 500, 500}));
  EXPECT_EQ(desktop.window, (Geometry{10, 10, 500, 500}));  // floating: goes where asked
  dock();
  ASSERT_TRUE(state.platform->set_window_rect({10, 10, 700, 500}));
  // The floating window was 500 wide when it was docked, so the strip is 500 wide too. The foreign
  // move to 700 is replaced by the pinned rectangle.
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 500, 1080}));
}

TEST_F(DockLogic, ChangesInARowRunOneGeometryPass) {
  dock();
  desktop.calls.clear();
  // The triggers queue a pass instead of running it. The first one queues it, and the next two
  // find it waiting.
  on_environment_changed(state);
  on_strip_notice(state, StripNotice::StateChanged, false);
  on_strip_notice(state, StripNotice::PositionChanged, false);
  EXPECT_EQ(desktop.posted, 1);
  EXPECT_EQ(desktop.count("primary_monitor"), 0);  // nothing recomputed inside the triggers

  // The height follows the new monitor, 900. The width stays 340 because it is below half of 1600.
  desktop.monitors[0].bounds = {0, 0, 1600, 900};
  desktop.run_posted();
  EXPECT_EQ(desktop.count("primary_monitor"), 1);
  EXPECT_EQ(desktop.window, (Geometry{0, 0, 340, 900}));
  on_environment_changed(state);
  // The pass that ran made room for a new one; without that, later changes would go unnoticed.
  EXPECT_EQ(desktop.posted, 1);  // a new trigger after the pass queues again
}

TEST_F(DockLogic, FailedPostUndocksAndReports) {
  dock();
  desktop.failing = {"post_reflow"};
  on_environment_changed(state);
  EXPECT_FALSE(state.active);
  // The flag has to be cleared when the post fails, or later triggers would wait for a pass that
  // does not come.
  EXPECT_FALSE(state.reflow_posted);
  ASSERT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.events[0].error, "post_reflow failed (os error 5)");
}

TEST_F(DockLogic, ReflowThatFindsNoUsableEdgeUndocksAndReports) {
  dock();
  on_environment_changed(state);
  // Fails between the trigger and the pass. The pass has no caller to answer, so the event is how
  // the page learns of it.
  desktop.monitor_unavailable = true;
  desktop.run_posted();
  EXPECT_FALSE(state.active);
  ASSERT_EQ(desktop.events.size(), 1u);
  EXPECT_EQ(desktop.events[0].error, "Monitor information unavailable; restore: Monitor information unavailable");
}

TEST_F(DockLogic, ShellRestartRegistersAgain) {
  dock();
  // Changes the shell's side alone; the state still counts itself as registered.
  desktop.shell_registered = false;  // the restarted shell forgot us
  desktop.reserved = {};
  on_shell_restarted(state);
  // One registration from docking and one after the restart. claim_strip asks nothing while the
  // state counts as registered, so the restart handler has to get past that first.
  EXPECT_EQ(desktop.count("begin_strip"), 2);
  EXPECT_TRUE(state.active);
  EXPECT_TRUE(desktop.shell_registered);
  EXPECT_EQ(desktop.reserved, (Rect{0, 0, 340, 1080}));
}

TEST_F(DockLogic, FullScreenAppsSendTheDockToTheBottomAndBack) {
  dock();
  on_strip_notice(state, StripNotice::FullScreenApp, true);
  EXPECT_EQ(desktop.z, ZOrder::Bottom);
  on_strip_notice(state, StripNotice::FullScreenApp, false);
  // Back to Top, not Topmost, as a docked window is not kept above the others.
  EXPECT_EQ(desktop.z, ZOrder::Top);
}

TEST_F(DockLogic, WindowManagementIsLockedOnlyWhileDocked) {
  ASSERT_TRUE(dock_status(state));
  const SystemCommand commands[] = {SystemCommand::Size, SystemCommand::Move, SystemCommand::Minimize,
                                    SystemCommand::Maximize, SystemCommand::Restore};
  for (SystemCommand c : commands) EXPECT_FALSE(drops_system_command(state, c));
  EXPECT_EQ(filter_hit_test(state, HitArea::Caption), HitArea::Caption);
  // A floating window ignores the notice, so its place in the stack stays the user's.
  on_strip_notice(state, StripNotice::FullScreenApp, true);
  EXPECT_EQ(desktop.count("set_z_order"), 0);

  dock();
  for (SystemCommand c : commands) EXPECT_TRUE(drops_system_command(state, c));
  EXPECT_FALSE(drops_system_command(state, SystemCommand::Other));
  // Reporting the title bar and the borders as client area keeps the user from dragging or sizing
  // the docked window. Other areas pass through unchanged.
  EXPECT_EQ(filter_hit_test(state, HitArea::Caption), HitArea::Client);
  EXPECT_EQ(filter_hit_test(state, HitArea::SizingBorder), HitArea::Client);
  EXPECT_EQ(filter_hit_test(state, HitArea::Other), HitArea::Other);
}

TEST_F(DockLogic, DestroyingTheWindowGivesTheStripBack) {
  dock();
  on_window_destroyed(state);
  EXPECT_FALSE(state.active);
  EXPECT_FALSE(desktop.shell_registered);
  // The window going away is not the user switching the dock off, so the file still says enabled.
  EXPECT_TRUE(stored().enabled);  // nothing written
}

// The state sits in a slot that outlives the test's local variables, so the test has to clear it
// at the end. Otherwise a later test on this thread would find it there.
TEST(DockSlot, HoldsOneStatePerThreadAndAnswersCommandsThroughIt) {
  Result<std::string> none = run_dock_status();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "Dock window is unavailable");

  TempDir dir;
  Desktop desktop;
  auto state =
      std::make_shared<DockWindowState>(std::make_unique<SimulatedShell>(desktop), dir.path() / "dock-settings.json");
  ASSERT_TRUE(put_dock_state(state));
  // A filled slot refuses even the same state again instead of replacing it.
  Result<void> second = put_dock_state(state);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "Dock subclass already installed");

  Result<std::string> docked = run_set_dock(true);
  ASSERT_TRUE(docked) << docked.message();
  EXPECT_EQ(*docked, R"({"supported":true,"pinSupported":true,"enabled":true,"savedEnabled":true,"error":null})");
  Result<std::string> resized = run_resize_dock(400, true);
  ASSERT_TRUE(resized) << resized.message();
  // Resizing has no result to report, so its JSON text is the word null.
  EXPECT_EQ(*resized, "null");

  // Releases the strip but leaves the state in the slot; clear_dock_state is what makes commands
  // fail again.
  dock_exit_cleanup();
  EXPECT_FALSE(desktop.shell_registered);
  clear_dock_state();
  EXPECT_FALSE(run_resize_dock(400, true));
}

}  // namespace
}  // namespace kelo::dock

namespace kelo::dock {
namespace {

// Window managers without a work area (tiling ones) cannot reserve a strip.
TEST_F(DockLogic, DesktopWithoutStripsReportsUnsupportedAndKeepsTheStoredChoice) {
  desktop.can_dock = false;
  // The file asks for a dock, so the first status would try to register if the desktop were not
  // checked before.
  store(DockSettings{true, 400, kFloating});

  Result<DockStatus> status = dock_status(state);
  ASSERT_TRUE(status) << status.message();
  // Not docked, and the page is told the user had chosen the dock.
  EXPECT_EQ(*status, (DockStatus{false, false, std::nullopt, true, true}));
  EXPECT_EQ(desktop.count("begin_strip"), 0);
  EXPECT_EQ(desktop.window, kFloating);
  EXPECT_TRUE(stored().enabled);  // docks again on a desktop that can

  Result<DockStatus> docked = set_dock(state, true);
  // An explicit request fails with a message, whereas the status above succeeds and just says that
  // the dock is not supported.
  ASSERT_FALSE(docked);
  EXPECT_EQ(docked.message(), "This window manager cannot reserve a strip of the screen for Dock");
  EXPECT_EQ(desktop.window, kFloating);
}

// A window manager that keeps no window above others (sway): the status says
// so, and undocking does not ask for the saved alwaysOnTop, which stays saved.
TEST_F(DockLogic, DesktopWithoutAboveStateReportsItAndUndocksFree) {
  desktop.can_pin = false;
  desktop.saved_on_top = true;
  Result<DockStatus> status = dock_status(state);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(*status, (DockStatus{true, false, std::nullopt, false, false}));

  dock();
  // Docking works without the ability to pin, and undocking must not fail for a setting this
  // desktop cannot apply.
  Result<DockStatus> undocked = set_dock(state, false);
  ASSERT_TRUE(undocked) << undocked.message();
  EXPECT_FALSE(undocked->pin_supported);
  EXPECT_EQ(desktop.window, kFloating);
  EXPECT_FALSE(desktop.on_top);
  EXPECT_EQ(desktop.z, ZOrder::NotTopmost);
  EXPECT_TRUE(desktop.saved_on_top);
}

}  // namespace
}  // namespace kelo::dock
