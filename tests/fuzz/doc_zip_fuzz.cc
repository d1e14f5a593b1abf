// DOCX and EPUB readers on any bytes: an archive, its entries and their XML either give
// paragraphs or the learner's message, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reading/packaged.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto docx = tessoru::doc::docx_paragraphs(bytes);
  auto epub = tessoru::doc::epub_paragraphs(bytes);
  if (epub && epub->empty()) __builtin_trap();  // an EPUB without text is refused
  if (!docx && docx.error().empty()) __builtin_trap();
  return 0;
}
