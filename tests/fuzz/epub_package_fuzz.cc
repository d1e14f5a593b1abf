// The EPUB container and package searches on any text: a found path, manifest and spine always
// come from the text itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reading/epub_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto path = tessoru::doc::package_path(text); path && text.find(*path) == text.npos)
    __builtin_trap();
  for (const auto& [id, href] : tessoru::doc::manifest_map(text)) {
    if (text.find(id) == text.npos || text.find(href) == text.npos) __builtin_trap();
  }
  for (const auto& id : tessoru::doc::spine_order(text)) {
    if (text.find(id) == text.npos) __builtin_trap();
  }
  return 0;
}
