#pragma once

// kelo --print: the stored outline as a Markdown list, read without a window
// and without writing anything.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/outline_check.h"
#include "common/result.h"
#include "storage/user_folders.h"

namespace kelo {

// `nodes` as the page's copy writes a Markdown list (page/assets/outline/list-text.js):
// "- " with two spaces per level, "-" alone for an empty text. A line break
// inside a text is a hard line break (a backslash ends the line) and the text
// goes on in the next line, indented to the item's text; backslashes that end
// a line of text are doubled; spaces around each line of text and blank lines
// that end a text are left out.
std::string markdown_list(const std::vector<OutlineNode>& nodes);

// The outline.json KELO opens for these folders: its own, or, while there is
// nothing at all in its place, the former identifier's, which the next start
// copies over.
std::filesystem::path stored_outline_path(const UserFolders& folders);

// The stored outline as markdown_list writes it; empty when there is no file.
// A file KELO would not open fails with the message its start would show.
Result<std::string> stored_outline_markdown(const UserFolders& folders);

}  // namespace kelo
