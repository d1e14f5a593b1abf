// The EPUB reader with any package document: the spine it names is read in one pass over a book of
// two chapters, and the paragraphs it gives come from those chapters only, each chapter at most
// once, whatever the spine repeats.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reading/packaged.h"
#include "reading/zip_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace t = tessoru::doc::testing;
  const std::string package(reinterpret_cast<const char*>(data), size);
  const std::string book = t::make_zip({{"META-INF/container.xml", t::container_for("o/p.opf")},
                                        {"o/p.opf", package},
                                        {"o/a.xhtml", t::xhtml("<p>一。</p>")},
                                        {"o/b.xhtml", t::xhtml("<h1>二。</h1>")}});
  auto paragraphs = tessoru::doc::epub_paragraphs(book);
  if (!paragraphs) return 0;
  if (paragraphs->empty() || paragraphs->size() > 2) __builtin_trap();
  for (const auto& p : *paragraphs) {
    if (p != "一。" && p != "二。") __builtin_trap();
  }
  if (paragraphs->size() == 2 && (*paragraphs)[0] == (*paragraphs)[1]) __builtin_trap();
  return 0;
}
