/*
 * Keeps window placements by label and carries them between a JSON file and memory. The
 * constructor loads the file into entries_, stored() looks a label up there, observe() overwrites
 * the geometry of an entry, and save() writes the whole map back; nothing reaches the disk before
 * that call. Reading and writing walk the same member table, so both sides agree on names and
 * types. Whether a stored position is still on a screen is decided separately by
 * restored_position().
 */
#include "shell/window_state.h"

#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "storage/file_system.h"
#include "storage/safe_write.h"

namespace kelo::shell {

namespace {

// The right and bottom edges are exclusive: a monitor at x 0 with width 1920 holds 1919 but not
// 1920, which belongs to a neighbour starting there.
bool contains(const ScreenRect& m, std::int64_t px, std::int64_t py) {
  return px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height;
}

template <class T>
std::optional<T> read_integer(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are compared as uint64 first, since one above the int64 range would turn
  // negative through the signed path. So 3000000000 is accepted for a uint32 width and refused for
  // an int32 x; a width of -1 takes the signed path below and fails its minimum.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return static_cast<T>(v);
}

std::optional<bool> read_bool(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// An entry's members in file order, for reading and writing alike.
using Member = std::variant<std::uint32_t WindowPlacement::*, std::int32_t WindowPlacement::*, bool WindowPlacement::*>;
// A name added here becomes required on reading, so a file saved without it no longer restores
// anything.
const std::pair<const char*, Member> kMembers[] = {
    {"width", &WindowPlacement::width},
    {"height", &WindowPlacement::height},
    {"x", &WindowPlacement::x},
    {"y", &WindowPlacement::y},
    {"prev_x", &WindowPlacement::prev_x},
    {"prev_y", &WindowPlacement::prev_y},
    {"maximized", &WindowPlacement::maximized},
    {"visible", &WindowPlacement::visible},
    {"decorated", &WindowPlacement::decorated},
    {"fullscreen", &WindowPlacement::fullscreen},
};

// Every member present with a value of its type, or nothing; members of
// other names are ignored.
std::optional<WindowPlacement> read_entry(const nlohmann::json& e) {
  if (!e.is_object()) return std::nullopt;
  WindowPlacement placement;
  // Not structured bindings: the lambdas capture the name, and Debian's
  // clang 14 (clang-tidy) cannot capture those yet.
  for (const auto& entry : kMembers) {
    const char* name = entry.first;
    const Member& member = entry.second;
    const bool read = std::visit(
        [&](auto pointer) {
          using T = std::remove_reference_t<decltype(placement.*pointer)>;
          std::optional<T> value;
          if constexpr (std::is_same_v<T, bool>) {
            value = read_bool(e, name);
          } else {
            value = read_integer<T>(e, name);
          }
          if (value) placement.*pointer = *value;
          return value.has_value();
        },
        member);
    if (!read) return std::nullopt;
  }
  return placement;
}

}  // namespace

// Tests only the four corners, so a window that covers a monitor with every corner outside it gets
// no position. The sums are 64-bit because x plus width can pass the int32 range. Right and bottom
// lie one past the window: x -800 with width 800 gives right 0, which counts as on a monitor
// starting at 0 if a tested y fits too.
std::optional<ScreenPoint> restored_position(const WindowPlacement& stored, const std::vector<ScreenRect>& monitors) {
  const std::int64_t left = stored.x;
  const std::int64_t top = stored.y;
  const std::int64_t right = left + stored.width;
  const std::int64_t bottom = top + stored.height;
  for (const auto& m : monitors) {
    if (contains(m, left, top) || contains(m, right, top) || contains(m, left, bottom) || contains(m, right, bottom)) {
      if (stored.maximized) return ScreenPoint{stored.prev_x, stored.prev_y};
      return ScreenPoint{stored.x, stored.y};
    }
  }
  return std::nullopt;
}

std::map<std::string, WindowPlacement> parse_window_state(std::string_view text) {
  auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Malformed text parses to a discarded value instead of throwing, and that is not an object
  // either.
  if (!root.is_object()) return {};
  std::map<std::string, WindowPlacement> entries;
  for (const auto& [label, value] : root.items()) {
    auto entry = read_entry(value);
    // One unreadable entry discards all of them, including those already read.
    if (!entry) return {};
    entries[label] = *entry;
  }
  return entries;
}

std::string format_window_state(const std::map<std::string, WindowPlacement>& entries) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, placement] : entries) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    for (const auto& entry : kMembers) {
      const char* name = entry.first;
      const WindowPlacement& p = placement;
      std::visit([&](auto pointer) { e[name] = p.*pointer; }, entry.second);
    }
    root[label] = std::move(e);
  }
  return root.dump(2);
}

WindowStateFacility::WindowStateFacility(std::filesystem::path file, std::filesystem::path folder)
    : file_(std::move(file)), folder_(std::move(folder)) {
  // Never waits on a FIFO or a device left at the path: anything but a
  // readable regular file restores nothing.
  auto text = read_optional_text(file_);
  if (!text || !*text) return;
  entries_ = parse_window_state(**text);
}

std::optional<WindowPlacement> WindowStateFacility::stored(const std::string& label) const {
  auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// Records only the normal geometry: a maximized, minimized or docked window leaves the entry as it
// was, so its last normal size and place survive. The entry's flags are not touched here.
void WindowStateFacility::observe(const std::string& label, const ObservedWindow& window) {
  if (window.maximized || window.minimized || window.docked) return;
  if (window.width <= 0 || window.height <= 0) return;
  // Checked before the casts below, which would wrap: a width of 4294967296 would be stored as 0.
  if (window.width > std::numeric_limits<std::uint32_t>::max() ||
      window.height > std::numeric_limits<std::uint32_t>::max() ||
      window.x < std::numeric_limits<std::int32_t>::min() || window.x > std::numeric_limits<std::int32_t>::max() ||
      window.y < std::numeric_limits<std::int32_t>::min() || window.y > std::numeric_limits<std::int32_t>::max()) {
    return;
  }
  auto [it, inserted] = entries_.try_emplace(label);
  auto& p = it->second;
  p.width = static_cast<std::uint32_t>(window.width);
  p.height = static_cast<std::uint32_t>(window.height);
  p.x = static_cast<std::int32_t>(window.x);
  p.y = static_cast<std::int32_t>(window.y);
  // Only a new entry takes prev_x and prev_y from the current position; an existing one keeps the
  // values it has.
  if (inserted) {
    p.prev_x = p.x;
    p.prev_y = p.y;
  }
}

Result<void> WindowStateFacility::save() const {
  if (!folder_.empty()) {
    // Private (0700) like every folder KELO makes.
    if (os::OsError error = os::create_folders(folder_)) return fail(error.message());
  }
  // The safe write: a crash leaves the old placement or the new one, and a
  // link at the path is replaced, never written through.
  return write_atomically(file_, format_window_state(entries_));
}

}  // namespace kelo::shell
