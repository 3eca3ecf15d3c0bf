/*
 * Looks up a carried page file by exact path and unpacks it in one call.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace kelo::shell {

const EmbeddedFile* find_asset(const AssetTable& table, std::string_view path) {
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.files[i].path == path) return &table.files[i];
  }
  return nullptr;
}

Result<std::string> decompress_asset(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  std::size_t decoded = out.size();
  auto* target = reinterpret_cast<std::uint8_t*>(out.data());
  // `decoded` goes in as the room in `out` and comes back as the bytes written, so a result
  // shorter than recorded fails too.
  if (BrotliDecoderDecompress(file.size, file.data, &decoded, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.original_size) {
    return fail("carried page file " + std::string(file.path) + " is damaged");
  }
  return out;
}

}  // namespace kelo::shell
