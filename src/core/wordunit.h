#pragma once
// Word units: the tokens of a sentence grouped the way a learner reads them (食べ + て + いる as
// 食べている). A rule pass attaches inflections, auxiliaries, conjunctive particles and suffixes to
// their word; a dictionary pass joins neighbours the dictionary knows as one headword and three
// fixed particle pairs. Pure functions; the headword test comes from the caller.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang.h"

namespace tessoru_core::wordunit {

using lang::Pos;
using lang::Token;

// One token inside a unit.
struct Part {
  std::string surface;
  std::string lemma;
  std::string reading;  // the token's dictionary-form reading
  std::string cform;    // value of the token's cForm tag, or empty
  Pos pos = Pos::other;

  static Part of(const Token& t);

  bool operator==(const Part&) const = default;
};

struct Unit {
  std::string surface;
  std::string reading;        // pronunciation readings of the tokens, joined
  // Of the first token; after a suffix joined or a dictionary fusion, the joined surface and the
  // joined readings (written kana after a suffix, 図書館 としょかん).
  std::string lemma;
  std::string lemma_reading;
  std::vector<std::string> tags;  // of the first token
  std::vector<Part> parts;
  bool merged = false;
  Pos pos = Pos::other;

  bool operator==(const Unit&) const = default;
};

// True when the dictionary has exactly this headword.
using HeadwordTest = std::function<bool(std::string_view)>;

std::vector<Unit> merge_rules(std::vector<Token> tokens);

// How a token stands to the tokens before it under the rules of merge_rules: it starts a unit, or
// joins the unit before it as an ending (auxiliary, conjunctive particle, non-independent verb)
// or as a suffix.
enum class Join : std::uint8_t { starts, ending, suffix };
// One entry per token, in order; the first token starts a unit.
std::vector<Join> join_kinds(const std::vector<Token>& tokens);
std::vector<Unit> merge(std::vector<Token> tokens);
std::vector<Unit> merge_with_dict(std::vector<Token> tokens, const HeadwordTest& is_headword);

// The one unit that replaces a run of consecutive units.
Unit fuse(std::vector<Unit> run);

}  // namespace tessoru_core::wordunit
