/*
 * Decides whether a text is an acceptable outline. Strict reading against the two record
 * descriptions settles the shape and types first; then the metadata values are checked, and last
 * the node tree is walked for depth and IDs. The first failure ends the check and is what the
 * caller gets.
 */
#include "lib/outline_check.h"

namespace kelo {

namespace {

// The largest integer a JavaScript number holds exactly: the page's revision.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
constexpr int kMaxDepth = 3;

}  // namespace

// A node's children are read through this same record. That lookup runs when a node is read, not
// while the static is being built, so the self-reference is harmless.
const json::Record<OutlineNode>& json_record(std::type_identity<OutlineNode>) {
  static const json::Record<OutlineNode> record{"OutlineNode",
                                                {json::field("id", &OutlineNode::id),
                                                 json::field("text", &OutlineNode::text),
                                                 json::field("children", &OutlineNode::children)}};
  return record;
}

const json::Record<OutlineDocument>& json_record(std::type_identity<OutlineDocument>) {
  static const json::Record<OutlineDocument> record{"OutlineDocument",
                                                    {json::field("schemaVersion", &OutlineDocument::schemaVersion),
                                                     json::field("documentId", &OutlineDocument::documentId),
                                                     json::field("revision", &OutlineDocument::revision),
                                                     json::field("updatedAt", &OutlineDocument::updatedAt),
                                                     json::field("nodes", &OutlineDocument::nodes)}};
  return record;
}

// Walks depth first, sharing one set across the tree, so an ID may not recur even in another
// branch. The set holds views into the nodes' strings, which must stay alive and unchanged
// meanwhile.
Result<void> validate_nodes(const std::vector<OutlineNode>& nodes, int depth,
                            std::unordered_set<std::string_view>& seen) {
  // A node at level 3 passes its children with depth 4: an empty list is accepted, one child is
  // refused.
  if (!nodes.empty() && depth > kMaxDepth) return fail("Maximum depth is 3");
  for (const OutlineNode& node : nodes) {
    if (node.id.empty() || !seen.insert(node.id).second) return fail("Invalid or duplicate node ID");
    if (Result<void> children = validate_nodes(node.children, depth + 1, seen); !children) return children;
  }
  return {};
}

Result<void> validate_outline_text(std::string_view text) {
  Result<OutlineDocument> document = json::read_strict<OutlineDocument>(text);
  if (!document) return document.error();
  const OutlineDocument& doc = document.value();
  if (doc.schemaVersion != 1 || doc.documentId.empty() || doc.updatedAt.empty() || doc.revision > kMaxSafeInteger) {
    return fail("Invalid document metadata");
  }
  std::unordered_set<std::string_view> seen;
  return validate_nodes(doc.nodes, 1, seen);
}

}  // namespace kelo
