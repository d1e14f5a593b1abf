/*
 * Reads the scorer's settings and vocabulary from JSON text and derives two facts from a
 * vocabulary. parse turns the JSON library's exceptions into error strings, so both readers report
 * bad JSON through std::expected. read_meta overwrites defaults key by key, while read_vocab stops
 * at the first unsuitable value and returns no partial map.
 */
#include "score-jp/scorer_files.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace tessoru_score_jp {
namespace {

using Json = nlohmann::json;

std::expected<Json, std::string> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Null also when the document is no object, so a text such as [] yields plain defaults. The
// pointer is into doc and lives no longer than it.
const Json* member(const Json& doc, const char* key) {
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

}  // namespace

std::expected<ScorerMeta, std::string> read_meta(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  ScorerMeta meta;
  // Integers only: a negative or fractional id or rate is as good as missing.
  if (const Json* v = member(*doc, "pad_token_id"); v && v->is_number_unsigned()) {
    meta.pad_token_id = v->get<std::uint64_t>();
  }
  if (const Json* v = member(*doc, "sample_rate"); v && v->is_number_unsigned()) {
    meta.sample_rate = static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  if (const Json* v = member(*doc, "do_normalize"); v && v->is_boolean()) {
    meta.do_normalize = v->get<bool>();
  }
  if (const Json* v = member(*doc, "ood_gap_max"); v && v->is_number()) {
    meta.ood_gap_max = static_cast<float>(v->get<double>());
  }
  return meta;
}

std::expected<Vocab, std::string> read_vocab(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  // Needed before items(), which would present an array's indices as tokens "0", "1" and so on.
  if (!doc->is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected a map of token to id", doc->type_name()));
  }
  Vocab vocab;
  vocab.reserve(doc->size());
  for (const auto& [token, id] : doc->items()) {
    if (!id.is_number_unsigned()) {
      return std::unexpected(
          fmt::format("invalid value for token \"{}\": {}, expected a non-negative integer", token,
                      id.is_number() ? id.dump() : std::string(id.type_name())));
    }
    vocab.insert_or_assign(token, id.get<std::uint64_t>());
  }
  return vocab;
}

std::uint64_t unk_id_of(const Vocab& vocab) {
  for (const char* name : {"<unk>", "[UNK]"}) {
    // The order matters when a vocabulary has both names.
    if (const auto it = vocab.find(std::string_view(name)); it != vocab.end()) return it->second;
  }
  return 0;
}

// One ideograph, such as 漢 (U+6F22), settles it. Tokens of Latin letters do not count against
// kana, and an empty vocabulary gives true.
bool spells_kana_only(const Vocab& vocab) {
  for (const auto& [token, id] : vocab) {
    std::size_t at = 0;
    while (at < token.size()) {
      const char32_t c = tessoru_base::unicode::next_code_point(token, at);
      if (c >= 0x4E00 && c <= 0x9FFF) return false;
    }
  }
  return true;
}

}  // namespace tessoru_score_jp
