#include <fmt/format.h>

#include "reading/epub_package.h"
#include "reading/epub_protection.h"
#include "reading/packaged.h"
#include "reading/xml_paragraphs.h"

namespace tessoru::doc {
namespace {

void append(std::vector<std::string>& to, std::vector<std::string> more) {
  for (auto& p : more) to.push_back(std::move(p));
}

// The paragraphs of one spine document: all "p" first, then all "h1", then all "h2".
void append_chapter(std::vector<std::string>& to, std::string_view xhtml) {
  append(to, xml_paragraphs(xhtml, "p", {}, {"br"}));
  append(to, xml_paragraphs(xhtml, "h1", {}, {}));
  append(to, xml_paragraphs(xhtml, "h2", {}, {}));
}

}  // namespace

Paragraphs epub_paragraphs(std::string_view bytes) {
  auto zip = open_document_zip(bytes);
  if (!zip) return std::unexpected(zip.error());
  auto container = read_entry(*zip, "META-INF/container.xml");
  if (!container) {
    if (container.error().kind == EntryError::Kind::kTooLarge)
      return std::unexpected(container.error().text);
    return std::unexpected(
        std::string("这个 .epub 里没有 META-INF/container.xml —— 不是有效的 EPUB"));
  }
  const auto opf_path = package_path(*container);
  if (!opf_path)
    return std::unexpected(std::string("EPUB 的 container.xml 里没有指向 OPF 的 rootfile"));
  auto package = read_entry(*zip, *opf_path);
  if (!package) {
    if (package.error().kind == EntryError::Kind::kTooLarge)
      return std::unexpected(package.error().text);
    return std::unexpected(fmt::format("EPUB 里找不到 {}", *opf_path));
  }

  auto protection = is_protected(*zip);
  if (!protection) return std::unexpected(protection.error());
  if (*protection)
    return std::unexpected(std::string("这本 EPUB 有 DRM 保护,tessoru 打不开(也不绕)"));

  const auto slash = opf_path->rfind('/');
  const std::string base = slash == std::string::npos ? "" : opf_path->substr(0, slash + 1);
  const auto manifest = manifest_map(*package);
  std::vector<std::string> paragraphs;
  for (const auto& id : spine_order(*package)) {
    const auto item = manifest.find(id);
    if (item == manifest.end()) continue;
    auto chapter = read_entry(*zip, base + item->second);
    if (!chapter) {
      if (chapter.error().kind == EntryError::Kind::kTooLarge)
        return std::unexpected(chapter.error().text);
      continue;
    }
    append_chapter(paragraphs, *chapter);
  }
  if (paragraphs.empty())
    return std::unexpected(std::string("这本 EPUB 里没读到正文(可能是纯图片书)"));
  return paragraphs;
}

}  // namespace tessoru::doc
