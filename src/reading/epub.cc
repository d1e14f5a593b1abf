#include <fmt/format.h>

#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "reading/epub_package.h"
#include "reading/epub_protection.h"
#include "reading/packaged.h"
#include "reading/xml_paragraphs.h"

namespace tessoru::doc {
namespace {

// The spine's entries in reading order, each once: a book that names a document again reads it
// only where it first comes.
std::vector<std::string> spine_entries(std::string_view package, const std::string& base) {
  const auto manifest = manifest_map(package);
  std::vector<std::string> entries;
  std::unordered_set<std::string> seen;
  for (const auto& id : spine_order(package)) {
    const auto item = manifest.find(id);
    if (item == manifest.end()) continue;
    std::string entry = base + item->second;
    if (seen.insert(entry).second) entries.push_back(std::move(entry));
  }
  return entries;
}

using Chapters = std::unordered_map<std::string, std::vector<std::string>>;
using Pass = std::expected<void, EntryError>;

// One pass over the archive reading every spine document into `chapters`.
Pass read_chapters(ZipArchive& zip, const std::vector<std::string>& entries, Chapters& chapters) {
  return zip.read_each(std::unordered_set<std::string>(entries.begin(), entries.end()),
                       [&](const std::string& name, std::string bytes) {
                         xhtml_paragraphs(as_text(std::move(bytes)), chapters[name]);
                       });
}

// The same pass with the documents unpacked and parsed on several jobs at once; where that pass
// does not go through whole, the single pass gives the answer.
Pass read_chapters(ZipArchive& zip, const std::vector<std::string>& entries, Chapters& chapters,
                   const Jobs& jobs) {
  std::mutex mutex;
  auto pass = zip.read_each_at_once(std::unordered_set<std::string>(entries.begin(), entries.end()),
                                    jobs, [&](const std::string& name, std::string bytes) {
                                      std::vector<std::string> paragraphs;
                                      xhtml_paragraphs(as_text(std::move(bytes)), paragraphs);
                                      const std::lock_guard lock(mutex);
                                      chapters[name] = std::move(paragraphs);
                                    });
  if (pass) return std::move(*pass);
  chapters.clear();
  return read_chapters(zip, entries, chapters);
}

}  // namespace

Paragraphs epub_paragraphs(std::string_view bytes, const Jobs& jobs) {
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
  const auto entries = spine_entries(*package, base);

  // One pass over the archive reads every spine document; each one's paragraphs wait for their
  // place in the reading order.
  Chapters chapters;
  auto pass = jobs.at_once() && entries.size() > 1 ? read_chapters(*zip, entries, chapters, jobs)
                                                   : read_chapters(*zip, entries, chapters);
  if (!pass) return std::unexpected(std::move(pass.error().text));
  std::vector<std::string> paragraphs;
  for (const auto& entry : entries) {
    const auto chapter = chapters.find(entry);
    if (chapter == chapters.end()) continue;
    if (paragraphs.empty()) {
      paragraphs = std::move(chapter->second);
    } else {
      paragraphs.insert(paragraphs.end(), std::make_move_iterator(chapter->second.begin()),
                        std::make_move_iterator(chapter->second.end()));
    }
    chapters.erase(chapter);
  }
  if (paragraphs.empty())
    return std::unexpected(std::string("这本 EPUB 里没读到正文(可能是纯图片书)"));
  return paragraphs;
}

}  // namespace tessoru::doc
