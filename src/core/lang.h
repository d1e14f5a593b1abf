#pragma once
// Tokens, parts of speech and the language-analyser interface of the learning core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang_code.h"

namespace tessoru_core::lang {

// The part of speech in one byte; `pos_name` gives the lower-case name the page receives.
enum class Pos : std::uint8_t {
  noun = 0,
  verb = 1,
  adj = 2,
  adv = 3,
  particle = 4,
  aux = 5,
  pron = 6,
  conj = 7,
  interj = 8,
  symbol = 9,
  other = 10,
};

std::string_view pos_name(Pos pos);

// The Pos of a UniDic top-level part of speech (pos1), compared as the whole text.
Pos map_pos(std::string_view pos1);

// One morpheme.
struct Token {
  std::string surface;  // as written in the input
  std::string lemma;    // the dictionary (base) form
  std::string reading;  // hiragana pronunciation of the surface (long vowels as ー, は as わ)
  std::string lemma_reading;      // hiragana reading of the lexeme, in written kana (がっこう)
  std::vector<std::string> tags;  // "cType=…", "cForm=…", "pos1=…", "pos2=…", "pos3=…"
  Pos pos = Pos::other;

  // The value of the tag called `name`: what follows "name=" in the first tag starting with it.
  std::optional<std::string_view> tag(std::string_view name) const;

  bool operator==(const Token&) const = default;
};

// A language analyser, dispatched dynamically.
class LanguageProvider {
 public:
  virtual ~LanguageProvider() = default;

  virtual Lang lang() const = 0;
  // The tokens of the text, in order.
  virtual std::vector<Token> tokenize(std::string_view text) const = 0;
  // The lemma of the first token; nothing for a text without tokens.
  virtual std::optional<std::string> lemma(std::string_view text) const = 0;
  // The readings of all tokens joined; nothing when that join is empty.
  virtual std::optional<std::string> reading(std::string_view text) const = 0;
  // The part of speech of the first token; nothing for a text without tokens.
  virtual std::optional<Pos> pos(std::string_view text) const = 0;
  // Dictionary entries of a word, for providers that carry a dictionary of their own.
  virtual std::vector<std::string> lookup(std::string_view word) const = 0;
};

}  // namespace tessoru_core::lang
