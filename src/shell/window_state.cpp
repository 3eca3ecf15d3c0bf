#include "shell/window_state.h"

#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "storage/file_system.h"
#include "storage/safe_write.h"

namespace kelo::shell {

namespace {

bool contains(const ScreenRect& m, std::int64_t px, std::int64_t py) {
  return px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height;
}

template <class T>
std::optional<T> read_integer(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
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

std::optional<WindowPlacement> read_entry(const nlohmann::json& e) {
  if (!e.is_object()) return std::nullopt;
  auto width = read_integer<std::uint32_t>(e, "width");
  auto height = read_integer<std::uint32_t>(e, "height");
  auto x = read_integer<std::int32_t>(e, "x");
  auto y = read_integer<std::int32_t>(e, "y");
  auto prev_x = read_integer<std::int32_t>(e, "prev_x");
  auto prev_y = read_integer<std::int32_t>(e, "prev_y");
  auto maximized = read_bool(e, "maximized");
  auto visible = read_bool(e, "visible");
  auto decorated = read_bool(e, "decorated");
  auto fullscreen = read_bool(e, "fullscreen");
  if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen) {
    return std::nullopt;
  }
  return WindowPlacement{*width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

}  // namespace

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
  if (!root.is_object()) return {};
  std::map<std::string, WindowPlacement> entries;
  for (const auto& [label, value] : root.items()) {
    auto entry = read_entry(value);
    if (!entry) return {};
    entries[label] = *entry;
  }
  return entries;
}

std::string format_window_state(const std::map<std::string, WindowPlacement>& entries) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, p] : entries) {
    nlohmann::ordered_json e;
    e["width"] = p.width;
    e["height"] = p.height;
    e["x"] = p.x;
    e["y"] = p.y;
    e["prev_x"] = p.prev_x;
    e["prev_y"] = p.prev_y;
    e["maximized"] = p.maximized;
    e["visible"] = p.visible;
    e["decorated"] = p.decorated;
    e["fullscreen"] = p.fullscreen;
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

void WindowStateFacility::observe(const std::string& label, const ObservedWindow& window) {
  if (window.maximized || window.minimized) return;
  if (window.width <= 0 || window.height <= 0) return;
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
