// Radicals to ideographs on any bytes (page texts of a PDF): valid UTF-8 stays valid, a second
// pass changes nothing, and a text the quick look passes over comes back as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "reading/ideographs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = tessoru::doc::unify_ideographs(text);
  if (tessoru_base::unicode::is_valid_utf8(text) && !tessoru_base::unicode::is_valid_utf8(once))
    __builtin_trap();
  if (tessoru::doc::unify_ideographs(once) != once) __builtin_trap();
  if (!tessoru::doc::has_variant_ideographs(text) && once != text) __builtin_trap();
  return 0;
}
