#include "commands/outline_check.h"

#include <cstdint>
#include <deque>
#include <functional>

#include "json/strict_reader.h"

namespace kelo {

namespace {

// The largest integer a JavaScript number holds exactly: the page's revision.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
constexpr int kMaxDepth = 3;

// A node as the tree rules see it.
struct Placed {
  std::string_view id;
  int depth = 0;
};

// The tree rules over the nodes in display order (each before its children):
// the first node below the deepest level, or with an empty or repeated id,
// is the fault, as a walk of the tree meets it.
template <class Seen>
Result<void> check_tree(const std::vector<Placed>& nodes, Seen& seen) {
  for (const Placed& node : nodes) {
    if (node.depth > kMaxDepth) return fail("Maximum depth is 3");
    if (node.id.empty() || !seen.insert(node.id).second) return fail("Invalid or duplicate node ID");
  }
  return {};
}

void place(const std::vector<OutlineNode>& nodes, int depth, std::vector<Placed>& out) {
  for (const OutlineNode& node : nodes) {
    out.push_back({node.id, depth});
    place(node.children, depth + 1, out);
  }
}

// Ids seen so far, in one table the size of the outline: a set of std::string
// would allocate once per node.
class IdSet {
 public:
  explicit IdSet(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, std::string_view());
  }

  // As std::unordered_set::insert; `id` is not empty.
  std::pair<std::string_view, bool> insert(std::string_view id) {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t start = std::hash<std::string_view>{}(id)&mask;
    for (std::size_t i = start;; i = (i + 1) & mask) {
      if (slots_[i].data() == nullptr) {
        slots_[i] = id;
        return {id, true};
      }
      if (slots_[i] == id) return {id, false};
    }
  }

 private:
  std::vector<std::string_view> slots_;  // a free slot has no data
};

// The document is read once, straight from the text, keeping only what the
// rules look at: the header's values and each node's id and depth. Building
// the whole tree first cost one allocation per string and per child list,
// more than the reading itself; the records below are declared as the
// document's own (names, members, order), so every reader fault reads and is
// placed the same.
struct Scan {
  std::vector<Placed> nodes;              // display order
  std::deque<std::string> unescaped_ids;  // the few ids written with escapes
  std::string scratch;
};

struct NodeReading {
  Scan* scan = nullptr;
  std::size_t index = 0;  // into scan->nodes
};

struct DocumentReading {
  Scan* scan = nullptr;
  std::uint32_t schemaVersion = 0;
  bool has_document_id = false;
  std::uint64_t revision = 0;
  bool has_updated_at = false;
};

void read_nodes(json::Reader& reader, Scan& scan, int depth);

const json::Record<NodeReading>& node_record() {
  using Field = json::Record<NodeReading>::Field;
  static const json::Record<NodeReading> record{
      "OutlineNode",
      {Field{"id",
             [](json::Reader& reader, NodeReading& node) {
               Scan& scan = *node.scan;
               std::string_view id = reader.read_string_view(scan.scratch);
               if (id.data() == scan.scratch.data()) id = scan.unescaped_ids.emplace_back(id);
               scan.nodes[node.index].id = id;
             },
             false,
             {}},
       Field{"text",
             [](json::Reader& reader, NodeReading& node) { (void)reader.read_string_view(node.scan->scratch); },
             false,
             {}},
       Field{"children",
             [](json::Reader& reader, NodeReading& node) {
               read_nodes(reader, *node.scan, node.scan->nodes[node.index].depth + 1);
             },
             false,
             {}}}};
  return record;
}

void read_nodes(json::Reader& reader, Scan& scan, int depth) {
  reader.read_array("a sequence", [&] {
    NodeReading node{&scan, scan.nodes.size()};
    scan.nodes.push_back({{}, depth});
    node_record().read_into(reader, node);
  });
}

const json::Record<DocumentReading>& document_record() {
  using Field = json::Record<DocumentReading>::Field;
  static const json::Record<DocumentReading> record{
      "OutlineDocument",
      {json::field("schemaVersion", &DocumentReading::schemaVersion),
       Field{"documentId",
             [](json::Reader& reader, DocumentReading& doc) {
               doc.has_document_id = !reader.read_string_view(doc.scan->scratch).empty();
             },
             false,
             {}},
       json::field("revision", &DocumentReading::revision),
       Field{"updatedAt",
             [](json::Reader& reader, DocumentReading& doc) {
               doc.has_updated_at = !reader.read_string_view(doc.scan->scratch).empty();
             },
             false,
             {}},
       Field{
           "nodes", [](json::Reader& reader, DocumentReading& doc) { read_nodes(reader, *doc.scan, 1); }, false, {}}}};
  return record;
}

}  // namespace

Result<void> validate_nodes(const std::vector<OutlineNode>& nodes, int depth,
                            std::unordered_set<std::string_view>& seen) {
  std::vector<Placed> placed;
  place(nodes, depth, placed);
  return check_tree(placed, seen);
}

Result<void> validate_outline_text(std::string_view text) {
  Scan scan;
  DocumentReading doc{&scan};
  json::Reader reader(text);
  try {
    document_record().read_into(reader, doc);
    reader.finish();
  } catch (const json::ReadFault& fault) {
    return fail(reader.describe(fault));
  }
  if (doc.schemaVersion != 1 || !doc.has_document_id || !doc.has_updated_at || doc.revision > kMaxSafeInteger) {
    return fail("Invalid document metadata");
  }
  IdSet seen(scan.nodes.size());
  return check_tree(scan.nodes, seen);
}

}  // namespace kelo
