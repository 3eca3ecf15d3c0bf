#pragma once

// The outline the host benchmarks save and read.

#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kelo::bench {

// An outline as the page writes it: three levels, ids like UUIDs, short
// mixed-script texts, two-space indentation, members in their fixed order.
inline std::string outline_text(int items) {
  using ordered = nlohmann::ordered_json;
  auto item = [](int n) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x-1b2c-4d3e-8f40-%012x", n * 2654435761u, n);
    return ordered{{"id", id},
                   {"text", "項目 " + std::to_string(n) + " — buy milk, call Aoi about Friday"},
                   {"children", ordered::array()}};
  };
  ordered nodes = ordered::array();
  for (int n = 0; n < items;) {
    ordered top = item(n++);
    for (int c = 0; c < 3 && n < items; ++c) {
      ordered child = item(n++);
      for (int g = 0; g < 2 && n < items; ++g) child["children"].push_back(item(n++));
      top["children"].push_back(child);
    }
    nodes.push_back(top);
  }
  ordered document{{"schemaVersion", 1},
                   {"documentId", "7f0c2d8e-9d7b-4c52-9a51-3f0f4b7f2a10"},
                   {"revision", 4711},
                   {"updatedAt", "2026-12-15T12:00:00.000Z"},
                   {"nodes", nodes}};
  return document.dump(2);
}

inline const std::string& cached_outline(int items) {
  static std::map<int, std::string> texts;
  auto [it, added] = texts.try_emplace(items);
  if (added) it->second = outline_text(items);
  return it->second;
}

}  // namespace kelo::bench
