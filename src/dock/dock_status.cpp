/*
 * Writes a dock status as one line of JSON, using ordered_json because plain json would sort the
 * keys.
 */
#include "dock/dock_status.h"

#include <nlohmann/json.hpp>

namespace kelo::dock {

std::string to_json_text(const DockStatus& status) {
  nlohmann::ordered_json value;
  value["supported"] = status.supported;
  value["pinSupported"] = status.pin_supported;
  value["enabled"] = status.enabled;
  value["savedEnabled"] = status.saved_enabled;
  if (status.error) {
    value["error"] = *status.error;
  } else {
    value["error"] = nullptr;
  }
  // Invalid UTF-8 in an error message becomes U+FFFD; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kelo::dock
