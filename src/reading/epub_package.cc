/*
 * Pulls the reading order out of an EPUB's two index documents with substring searches instead of
 * an XML parse. `package_path` finds the package document; in that document `spine_order` gives
 * item ids and `manifest_map` turns each id into an href. The searches work on views into the
 * caller's text, and only the results are copied out.
 */
#include "reading/epub_package.h"

#include "base/unicode.h"

namespace tessoru::doc {
namespace {

namespace u = tessoru_base::unicode;

// The value of `name="…"` inside `tag`, up to the next double quote.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  const std::string key = std::string(name) + "=\"";
  const auto at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const auto from = at + key.size();
  // A value with no closing quote counts as absent instead of running on to the end of the tag.
  const auto quote = tag.find('"', from);
  if (quote == std::string_view::npos) return std::nullopt;
  return tag.substr(from, quote - from);
}

// A tag name ends at white space, "/" or ">".
bool ends_tag_name(std::string_view rest) {
  if (rest.empty()) return false;
  if (rest.front() == '/' || rest.front() == '>') return true;
  std::size_t at = 0;
  return u::is_white_space(u::next_code_point(rest, at));
}

}  // namespace

std::optional<std::string> package_path(std::string_view container) {
  constexpr std::string_view kOpen = "<rootfile";
  std::size_t from = 0;
  while (true) {
    const auto at = container.find(kOpen, from);
    if (at == std::string_view::npos) return std::nullopt;
    const auto after = at + kOpen.size();
    const auto close = container.find('>', after);
    if (close == std::string_view::npos) return std::nullopt;
    // The wrapper `<rootfiles>` starts with the same nine characters. Its next character is `s`,
    // so it is passed over and the search resumes right behind it.
    if (!ends_tag_name(container.substr(after))) {
      from = after;
      continue;
    }
    const auto value = attribute(container.substr(after, close - after), "full-path");
    if (!value) return std::nullopt;
    return std::string(*value);
  }
}

std::map<std::string, std::string> manifest_map(std::string_view package) {
  // The trailing space keeps the spine's `<itemref` from matching.
  constexpr std::string_view kItem = "<item ";
  std::map<std::string, std::string> items;
  auto at = package.find(kItem);
  while (at != std::string_view::npos) {
    const auto from = at + kItem.size();
    const auto next = package.find(kItem, from);
    std::string_view piece =
        package.substr(from, next == std::string_view::npos ? next : next - from);
    // Without this cut the last item's piece would run to the end of the document, and a missing
    // attribute could be taken from a later element.
    piece = piece.substr(0, piece.find('>'));
    const auto id = attribute(piece, "id");
    const auto href = attribute(piece, "href");
    if (id && href) items.insert_or_assign(std::string(*id), std::string(*href));
    at = next;
  }
  return items;
}

std::vector<std::string> spine_order(std::string_view package) {
  std::vector<std::string> ids;
  const auto spine = package.find("<spine");
  if (spine == std::string_view::npos) return ids;
  // 6 is the length of `<spine`. With no closing tag, the rest of the document is the body.
  std::string_view body = package.substr(spine + 6);
  body = body.substr(0, body.find("</spine>"));
  constexpr std::string_view kIdref = "idref=\"";
  auto at = body.find(kIdref);
  while (at != std::string_view::npos) {
    const auto from = at + kIdref.size();
    const auto next = body.find(kIdref, from);
    const std::string_view piece =
        body.substr(from, next == std::string_view::npos ? next : next - from);
    // Repeated ids are kept in order here; `spine_entries` drops those that lead to an entry
    // already listed.
    ids.emplace_back(piece.substr(0, piece.find('"')));
    at = next;
  }
  return ids;
}

}  // namespace tessoru::doc
