#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kelo::shell {

// A rectangle on the virtual screen, physical pixels.
struct ScreenRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// One window's stored placement: the members of window-state.json, in file
// order. Size is the inner size and position the outer top-left, both in
// physical pixels; only those four are tracked, the rest are carried.
struct WindowPlacement {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// What the window currently looks like, as the platform reports it.
struct ObservedWindow {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool maximized = false;
  bool minimized = false;
  // A docked window's place is the desktop's strip, never a placement to
  // open a window at again.
  bool docked = false;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Where a stored window goes back to: its outer top-left, when a corner of the
// stored rectangle lies on one of `monitors` (left/top edges inclusive,
// right/bottom exclusive); nothing when it would open off-screen.
std::optional<ScreenPoint> restored_position(const WindowPlacement& stored, const std::vector<ScreenRect>& monitors);

// window-state.json's text form and its tolerant reading: anything but a
// well-formed file reads as no entries, so a damaged file never blocks start-up.
std::map<std::string, WindowPlacement> parse_window_state(std::string_view text);
std::string format_window_state(const std::map<std::string, WindowPlacement>& entries);

// The window-state facility: the file's entries, kept in memory and following
// the windows as they move, written back on request.
class WindowStateFacility {
 public:
  // `folder` is created before each write; `file` is where the entries live.
  WindowStateFacility(std::filesystem::path file, std::filesystem::path folder);

  std::optional<WindowPlacement> stored(const std::string& label) const;

  // Follows a move or resize. Nothing is taken from a maximized, minimized or
  // docked window or from a zero size, so the free placement survives those
  // states, even when the window never reports its way back (a window
  // manager that stops answering while undocking, a session ending).
  void observe(const std::string& label, const ObservedWindow& window);

  // Replaces the file through the safe write.
  Result<void> save() const;

 private:
  std::filesystem::path file_;
  std::filesystem::path folder_;
  std::map<std::string, WindowPlacement> entries_;
};

}  // namespace kelo::shell
