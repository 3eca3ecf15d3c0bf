#include "commands/print_outline.h"

#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "commands/file_commands.h"
#include "storage/storage_paths.h"

namespace kelo {

namespace {

// The code point starting at text[i] and its length; the text is UTF-8 (the
// outline's reader refuses anything else).
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > text.size()) length = 1;
  if (length == 1) return lead;
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  return c;
}

// What JavaScript's \s matches: the page trims with it.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// What the page takes for indentation: tabs, spaces, no-break and full-width spaces.
bool is_indent(char32_t c) { return c == '\t' || c == ' ' || c == 0xA0 || c == 0x3000; }

// One line of a text as the Markdown list holds it: without the indentation
// before it and the spaces after it.
std::string_view trimmed(std::string_view line) {
  std::size_t start = 0;
  std::size_t length = 0;
  while (start < line.size() && is_indent(code_point_at(line, start, length))) start += length;
  std::size_t end = start;
  for (std::size_t i = start; i < line.size(); i += length) {
    if (!is_space(code_point_at(line, i, length))) end = i + length;
  }
  return line.substr(start, end - start);
}

// The lines of a text, split at LF, CR LF and CR.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// A line of text: the backslashes that end it doubled, as Markdown escapes
// them, then one more when the text goes on in the next line.
void append_line(std::string& out, std::string_view line, bool goes_on) {
  std::size_t run = 0;
  while (run < line.size() && line[line.size() - 1 - run] == '\\') ++run;
  out += line;
  out.append(run + (goes_on ? 1 : 0), '\\');
}

void append_item(std::string& out, const OutlineNode& node, std::size_t level) {
  const std::string indent(2 * level, ' ');
  std::vector<std::string_view> parts;
  for (std::string_view line : lines_of(node.text)) parts.push_back(trimmed(line));
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  std::string first;
  append_line(first, parts[0], parts.size() > 1);
  out += indent;
  out += first.empty() ? "-" : "- " + first;
  out += '\n';
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += indent;
    out += "  ";
    append_line(out, parts[i], i + 1 < parts.size());
    out += '\n';
  }
  for (const OutlineNode& child : node.children) append_item(out, child, level + 1);
}

std::vector<OutlineNode> nodes_of(const nlohmann::json& list) {
  std::vector<OutlineNode> nodes;
  nodes.reserve(list.size());
  for (const nlohmann::json& item : list) {
    nodes.push_back(
        {item.at("id").get<std::string>(), item.at("text").get<std::string>(), nodes_of(item.at("children"))});
  }
  return nodes;
}

}  // namespace

std::string markdown_list(const std::vector<OutlineNode>& nodes) {
  std::string out;
  for (const OutlineNode& node : nodes) append_item(out, node, 0);
  return out;
}

std::filesystem::path stored_outline_path(const UserFolders& folders) {
  std::filesystem::path own = folders.roaming / kAppIdentifier / "outline.json";
  // As the take-over at start: anything in the place of outline.json, even a
  // dangling link, is the user's own.
  std::error_code ec;
  if (std::filesystem::symlink_status(own, ec).type() != std::filesystem::file_type::not_found) return own;
  const std::filesystem::path former = folders.roaming / kLegacyIdentifier / "outline.json";
  return std::filesystem::exists(former, ec) ? former : own;
}

Result<std::string> stored_outline_markdown(const UserFolders& folders) {
  StoragePaths paths;
  paths.outline_path = stored_outline_path(folders);
  Result<nlohmann::json> loaded = load_outline(paths);
  if (!loaded) return loaded.error();
  if (loaded->is_null()) return std::string();
  // The host's reader has passed the text, so it is a document of the model.
  const nlohmann::json document = nlohmann::json::parse(loaded->get_ref<const std::string&>());
  return markdown_list(nodes_of(document.at("nodes")));
}

}  // namespace kelo
