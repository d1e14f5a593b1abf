/*
 * Opens the archive held in memory, reads its main document part and makes each `p` element one
 * paragraph. `open_document_zip` also serves EPUB files, so its own wording names no format.
 */
#include <fmt/format.h>

#include "reading/packaged.h"
#include "reading/xml_paragraphs.h"

namespace tessoru::doc {

std::expected<ZipArchive, std::string> open_document_zip(std::string_view bytes) {
  auto zip = open_zip(bytes);
  if (zip) return std::move(*zip);
  // Passed on as worded: the text below would wrongly question whether this is an archive.
  if (zip.error().kind == ZipError::Kind::kTooManyEntries) return std::unexpected(zip.error().text);
  return std::unexpected(fmt::format("这个文件打不开(不是有效的压缩包?):{}", zip.error().text));
}

Paragraphs docx_paragraphs(std::string_view bytes) {
  auto zip = open_document_zip(bytes);
  if (!zip) return std::unexpected(zip.error());
  auto xml = read_entry(*zip, "word/document.xml");
  if (!xml) {
    // An oversized part keeps its own message, since the next one says it is absent.
    if (xml.error().kind == EntryError::Kind::kTooLarge) return std::unexpected(xml.error().text);
    return std::unexpected(
        std::string("这个 .docx 里没有 word/document.xml —— 可能不是 Word 文档,或者已损坏"));
  }
  // A tab is a line feed too: the reader shows no columns.
  return xml_paragraphs(*xml, "p", {"t"}, {"br", "cr", "tab"});
}

}  // namespace tessoru::doc
