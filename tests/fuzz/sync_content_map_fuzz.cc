// A downloaded content map, compressed or as text: every entry read back writes again as the same
// entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/content_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tessoru::sync::gunzip_text(bytes, 1 << 20);
  auto map = tessoru::sync::parse_map(bytes);
  if (!map) return 0;
  auto again = tessoru::sync::parse_map(tessoru::sync::serialize_map(map->entries));
  if (!again || again->entries != map->entries || again->skipped != 0) __builtin_trap();
  return 0;
}
