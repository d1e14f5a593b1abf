#pragma once
// Finding grammar points in an analysed sentence. Each point's pattern text (〜ている,
// 〜てもいい／〜てもかまわない, 〜について（の）...) is expanded once into concrete surface forms;
// a sentence is then searched for runs of consecutive tokens whose joined surfaces, or joined
// surfaces ending in the last token's dictionary-form reading, equal a form. Pure and immutable
// once built, so one Matcher is shared between threads without a lock.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/lang.h"

namespace tessoru_core::grammar_match {

using lang::Token;

// One match: tokens [start, end) realise the point given to the Matcher under `point`.
struct Hit {
  std::size_t point = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Hit&) const = default;
};

class Matcher {
 public:
  // Builds the index from (point index, pattern text) pairs.
  explicit Matcher(const std::vector<std::pair<std::size_t, std::string>>& points);

  // The hits of one sentence, by start, then end.
  std::vector<Hit> find(const std::vector<Token>& tokens) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // form text -> (point index, primary) in insertion order
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, bool>>, Hash, std::equal_to<>>
      forms_;
  std::unordered_map<std::size_t, std::string> point_texts_;
};

// The concrete forms of a pattern with their primary flags, in order; empty when the pattern
// cannot be read.
std::vector<std::pair<std::string, bool>> forms_ranked(std::string_view pattern);

// The variants of a text with each optional part left out or kept; empty when a bracket is left
// open or too many optional parts follow.
std::vector<std::string> expand_optional(std::string_view text);

// Katakana U+30A1..U+30F6 folded to hiragana.
std::string kata_to_hira(std::string_view text);

}  // namespace tessoru_core::grammar_match
