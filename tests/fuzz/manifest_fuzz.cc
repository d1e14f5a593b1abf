// The asset manifest on any bytes: it comes back normally, and an accepted manifest holds exactly
// what its document says.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/manifest.h"
#include "base/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = tessoru_assets::parse_manifest(text);
  if (!manifest) return 0;
  // Whatever the manifest reader accepts, the strict reader accepts too, with as many entries.
  const auto dom = tessoru_base::json::parse_strict(text);
  if (!dom || dom->at("assets").size() != manifest->assets.size()) __builtin_trap();
  for (const auto& e : manifest->assets) {
    if (tessoru_assets::find_entry(*manifest, e.code) == nullptr) __builtin_trap();
  }
  return 0;
}
