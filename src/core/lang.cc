/*
 * Maps UniDic's part-of-speech texts to the one-byte Pos, gives each Pos its lower-case name, and
 * picks values out of a token's "name=value" tags.
 */
#include "core/lang.h"

#include <array>
#include <utility>

namespace tessoru_core::lang {

std::string_view pos_name(Pos pos) {
  // The order must follow the numbers of Pos, because the value itself is the index.
  static constexpr std::array<std::string_view, 11> kNames = {
      "noun", "verb", "adj", "adv", "particle", "aux", "pron", "conj", "interj", "symbol", "other"};
  const auto i = static_cast<std::size_t>(pos);
  return i < kNames.size() ? kNames[i] : "other";
}

Pos map_pos(std::string_view pos1) {
  static constexpr std::array<std::pair<std::string_view, Pos>, 13> kTable = {{
      {"名詞", Pos::noun},
      {"動詞", Pos::verb},
      {"形容詞", Pos::adj},
      {"形状詞", Pos::adj},
      {"副詞", Pos::adv},
      {"助詞", Pos::particle},
      {"助動詞", Pos::aux},
      {"代名詞", Pos::pron},
      {"接続詞", Pos::conj},
      {"感動詞", Pos::interj},
      {"補助記号", Pos::symbol},
      {"記号", Pos::symbol},
      {"空白", Pos::symbol},
  }};
  for (const auto& [name, pos] : kTable)
    if (name == pos1) return pos;
  return Pos::other;
}

std::optional<std::string_view> Token::tag(std::string_view name) const {
  for (const auto& t : tags) {
    std::string_view v = t;
    // Requiring '=' right after the name keeps a mere prefix from matching: "pos" skips "pos1=名詞".
    // A tag "cType=" gives an empty value, not nothing.
    if (v.size() > name.size() && v.starts_with(name) && v[name.size()] == '=')
      return v.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace tessoru_core::lang
