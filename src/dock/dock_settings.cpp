/*
 * Turns the dock's settings into JSON text and back, with one validity check on both paths.
 * Reading goes from the optional file text through the strict reader to is_valid; writing runs
 * is_valid before the text is formatted, so a value that breaks a rule is neither loaded nor
 * saved. The two record tables tell the JSON layer which key belongs to which member.
 */
#include "dock/dock_settings.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "json/strict_reader.h"
#include "storage/safe_write.h"

namespace kelo::dock {

// How the strict reader knows the two records of the file.
const json::Record<Geometry>& json_record(std::type_identity<Geometry>) {
  static const json::Record<Geometry> record{
      "Geometry",
      {json::field("x", &Geometry::x), json::field("y", &Geometry::y), json::field("width", &Geometry::width),
       json::field("height", &Geometry::height)}};
  return record;
}

const json::Record<DockSettings>& json_record(std::type_identity<DockSettings>) {
  static const json::Record<DockSettings> record{
      "DockSettings",
      {json::field("enabled", &DockSettings::enabled), json::field("width", &DockSettings::width),
       json::field("floating", &DockSettings::floating)}};
  return record;
}

bool is_valid(const DockSettings& settings) {
  if (settings.width < 0) return false;
  // A dock that is on needs a floating rectangle to return to. One that is off may lack it, which
  // is why the defaults pass.
  if (!settings.floating) return !settings.enabled;
  const Geometry& floating = *settings.floating;
  if (floating.width <= 0 || floating.height <= 0 || !edges_fit(floating)) return false;
  return !settings.enabled || settings.width > 0;
}

std::string format_dock_settings(const DockSettings& settings) { return json::write_record(settings).dump(2); }

Result<DockSettings> parse_dock_settings(std::string_view text) {
  Result<DockSettings> read = json::read_strict<DockSettings>(text);
  if (!read) return read;
  if (!is_valid(*read)) return fail(kInvalidDockSettings);
  return read;
}

Result<DockSettings> read_dock_settings(const std::filesystem::path& path) {
  Result<std::optional<std::string>> text = read_optional_text(path);
  if (!text) return text.error();
  // Two layers: the Result has already ruled out a read error, and the empty optional inside it
  // means there is no file.
  if (!*text) return DockSettings{};
  return parse_dock_settings(**text);
}

Result<void> write_dock_settings(const std::filesystem::path& path, const DockSettings& settings) {
  if (!is_valid(settings)) return fail(kInvalidDockSettings);
  return write_atomically(path, format_dock_settings(settings));
}

}  // namespace kelo::dock
