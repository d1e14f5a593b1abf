#pragma once
// Word-by-word comparison of an expected sentence with the learner's answer: a longest common
// subsequence over the analyser's tokens, with the unaligned tokens classified by part of speech.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang.h"

namespace tessoru_core::fsi {

struct Diff {
  enum class Kind : std::uint8_t {
    Same = 0,         // text in both
    Particle = 1,     // expected, got
    Conjugation = 2,  // expected, got
    Word = 3,         // expected, got
    Missing = 4,      // expected text the answer lacks
    Extra = 5,        // text the answer adds
  };
  Kind kind = Kind::Same;
  std::string expected;  // Same, Particle, Conjugation, Word, Missing
  std::string got;       // Particle, Conjugation, Word, Extra

  static Diff same(std::string text) { return {Kind::Same, std::move(text), {}}; }
  static Diff missing(std::string text) { return {Kind::Missing, std::move(text), {}}; }
  static Diff extra(std::string text) { return {Kind::Extra, {}, std::move(text)}; }

  friend bool operator==(const Diff&, const Diff&) = default;
};

struct Comparison {
  std::vector<Diff> diffs;
  bool exact = false;

  // False when exact; else true when every difference is Same, Particle or Conjugation.
  bool only_functional_errors() const;

  friend bool operator==(const Comparison&, const Comparison&) = default;
};

// The alignment table is quadratic in the token counts. Beyond this many tokens on either side
// (after the common start and end are set aside) only the first `kMaxAlignedTokens` of each middle
// are aligned; the rest of the expected middle counts as left out and the rest of the answer's as
// added.
inline constexpr std::size_t kMaxAlignedTokens = 512;

// Compares `expected` with `answer`, the expected sentence first.
Comparison compare(std::string_view expected, std::string_view answer,
                   const lang::LanguageProvider& provider);

// The same over token lists already made.
Comparison compare_tokens(const std::vector<lang::Token>& expected,
                          const std::vector<lang::Token>& answer);

}  // namespace tessoru_core::fsi
