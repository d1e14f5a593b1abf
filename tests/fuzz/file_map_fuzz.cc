// The member reader of decrypted model archives (gzip tar) on any bytes: it comes back normally
// within its caps, and every name it gives is UTF-8 with its first folder and backslashes gone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/file_map.h"
#include "base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessoru_assets::FileMapLimits limits;
  limits.member_bytes = 64u << 20;
  const auto map = tessoru_assets::read_file_map(std::span(data, size), limits);
  if (!map) return 0;
  if (map->empty()) __builtin_trap();
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : *map) {
    if (!tessoru_base::unicode::is_valid_utf8(name) || name.find('\\') != std::string::npos)
      __builtin_trap();
    total += bytes.size();
  }
  if (total > limits.member_bytes) __builtin_trap();
  return 0;
}
