// Document XML on any bytes: the Word and XHTML paragraph rules never fail, and what they collect
// is valid UTF-8 (the reader stops at the first byte that is not).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unicode.h"
#include "reading/xml_paragraphs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (const auto& paragraphs : {tessoru::doc::xml_paragraphs(xml, "p", {"t"}, {"br", "cr", "tab"}),
                                 tessoru::doc::xml_paragraphs(xml, "p", {}, {"br"})}) {
    for (const auto& p : paragraphs) {
      if (!tessoru_base::unicode::is_valid_utf8(p)) __builtin_trap();
    }
  }
  return 0;
}
