#pragma once

// The host's own check of an outline text: the strict reader, then the
// header and the tree. The text itself is what is stored and returned.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"

namespace kelo {

struct OutlineNode {
  std::string id;
  std::string text;
  std::vector<OutlineNode> children;
};

// Nothing when `text` holds a valid document; else "Invalid document
// metadata", "Invalid or duplicate node ID", "Maximum depth is 3" or the
// reader's message.
Result<void> validate_outline_text(std::string_view text);

// Checks `nodes` at `depth` (1 for the top level); ids are unique across
// everything added to `seen`. Stops at the first fault in display order.
Result<void> validate_nodes(const std::vector<OutlineNode>& nodes, int depth,
                            std::unordered_set<std::string_view>& seen);

}  // namespace kelo
