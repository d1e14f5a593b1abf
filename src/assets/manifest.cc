/*
 * Turns the JSON text of the asset manifest into a Manifest and looks entries up by code.
 * parse_manifest parses the text, read_manifest takes the version and walks the "assets" array,
 * and read_entry builds each entry. The first member that cannot be read ends the parse, so a
 * caller gets the full list or one error text.
 */
#include "assets/manifest.h"

#include "base/json_reader.h"

namespace tessoru_assets {
namespace {

using tessoru_base::json::Node;
using tessoru_base::json::ParseError;

// All five members are read before the entry is filled, and no default stands in for one that
// fails.
std::expected<AssetEntry, ParseError> read_entry(const Node& node) {
  if (!node.value().is_object()) return std::unexpected(node.invalid_type("struct AssetEntry"));
  AssetEntry e;
  auto code = node.member_as<std::string>("code");
  if (!code) return std::unexpected(code.error());
  auto archive = node.member_as<std::string>("archive");
  if (!archive) return std::unexpected(archive.error());
  auto sha256 = node.member_as<std::string>("sha256");
  if (!sha256) return std::unexpected(sha256.error());
  auto size = node.member_as<std::uint64_t>("size");
  if (!size) return std::unexpected(size.error());
  auto enc = node.member_as<bool>("enc");
  if (!enc) return std::unexpected(enc.error());
  e.code = std::move(*code);
  e.archive = std::move(*archive);
  e.sha256 = std::move(*sha256);
  e.size = *size;
  e.enc = *enc;
  return e;
}

std::expected<Manifest, ParseError> read_manifest(const Node& root) {
  if (!root.value().is_object()) return std::unexpected(root.invalid_type("struct Manifest"));
  Manifest m;
  auto version = root.member_as<std::string>("version");
  if (!version) return std::unexpected(version.error());
  m.version = std::move(*version);
  auto assets = root.member("assets");
  if (!assets) return std::unexpected(assets.error());
  auto elements = assets->elements();
  if (!elements) return std::unexpected(elements.error());
  for (const Node& n : *elements) {
    auto entry = read_entry(n);
    if (!entry) return std::unexpected(entry.error());
    m.assets.push_back(std::move(*entry));
  }
  return m;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  auto doc = tessoru_base::json::parse_document(text);
  if (!doc) return std::unexpected(doc.error().text());
  auto manifest = read_manifest(doc->root());
  if (!manifest) return std::unexpected(manifest.error().text());
  return std::move(*manifest);
}

// The pointer leads into manifest.assets, so it holds only while that manifest lives and its
// vector is unchanged. If a code is repeated the first entry wins; an unknown code gives null.
const AssetEntry* find_entry(const Manifest& manifest, std::string_view code) {
  for (const auto& e : manifest.assets) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

}  // namespace tessoru_assets
