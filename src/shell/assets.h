#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kelo::shell {

// One page file carried in the executable, Brotli-compressed.
struct EmbeddedFile {
  std::string_view path;       // "/index.html", "/assets/main.js", ...
  std::string_view mime_type;  // with charset for text
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

// The whole carried page, as the build step generates it.
struct AssetTable {
  const EmbeddedFile* files;
  std::size_t count;
};

const EmbeddedFile* find_asset(const AssetTable& table, std::string_view path);
Result<std::string> decompress_asset(const EmbeddedFile& file);

}  // namespace kelo::shell
