#pragma once

// What the file command tests share: storage as start-up resolves it in a
// temporary home, and an outline as the page writes it.

#include <stdexcept>
#include <string>

#include "commands/file_commands.h"
#include "temp_folder.h"

namespace kelo::testing {

// Storage as start-up resolves it, in a temporary home.
struct Storage {
  TempFolder temp;
  kelo::ResolvedStorage resolved = [this] {
    auto r = kelo::resolve_storage("app.talvik.kelo", {temp / "state", temp / "share"});
    if (!r) throw std::runtime_error(r.message());
    return std::move(r).value();
  }();
  const kelo::StoragePaths& paths = resolved.paths;
};

// What the page writes: pretty-printed with two spaces, no final line break.
inline const std::string kPageText =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"documentId\": \"7f0c2d8e-9d7b-4c52-9a51-3f0f4b7f2a10\",\n"
    "  \"revision\": 12,\n"
    "  \"updatedAt\": \"2026-12-15T12:00:00.000Z\",\n"
    "  \"nodes\": [\n"
    "    {\n"
    "      \"id\": \"a\",\n"
    "      \"text\": \"\xE8\xB2\xB7\xE3\x81\x84\xE7\x89\xA9 \\\"quoted\\\" \\u00e9\",\n"
    "      \"children\": []\n"
    "    }\n"
    "  ]\n"
    "}";

}  // namespace kelo::testing
