// English clauses: stretches between breaks, digit names, and word-by-word conversion.
#include <string>
#include <vector>

#include "base/unicode.h"
#include "tts-kokoro/english_g2p.h"
#include "tts-kokoro/punctuation.h"

namespace tessoru_tts_kokoro::g2p {
namespace {

constexpr std::string_view kRightQuote = "\u2019";

// The length in bytes of the word character at `at`, or 0 when none starts there.
std::size_t word_char_length(std::string_view s, std::size_t at) {
  // Reads s[at] unchecked, so callers keep `at` below s.size().
  const char c = s[at];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'') {
    return 1;
  }
  // The curly apostrophe counts as a word character, which keeps "don’t" in one piece; it takes
  // three bytes in UTF-8.
  return s.substr(at).starts_with(kRightQuote) ? kRightQuote.size() : 0;
}

// The length in bytes of the UTF-8 character at `at` (an invalid byte counts one).
std::size_t char_length(std::string_view s, std::size_t at) {
  std::size_t next = at;
  tessoru_base::unicode::next_code_point(s, next);
  return next - at;
}

// The text is a view into the string given to cut, which must outlive the pieces and stay
// unmodified.
struct Piece {
  std::string_view text;
  bool word;
};

// Words (maximal runs of word characters) and single separator characters, in order.
std::vector<Piece> cut(std::string_view s) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t end = at;
    while (end < s.size()) {
      const std::size_t len = word_char_length(s, end);
      if (len == 0) break;
      end += len;
    }
    if (end > at) {
      pieces.push_back({s.substr(at, end - at), true});
      at = end;
    } else {
      // Stepping by a whole character keeps multi-byte separators intact when they are copied. A
      // non-ASCII letter such as "é" also lands here and splits the word around it.
      const std::size_t len = char_length(s, at);
      pieces.push_back({s.substr(at, len), false});
      at += len;
    }
  }
  return pieces;
}

// A full stop, question mark or exclamation mark is no break here; it stays in the stretch and
// phonemize_clause copies it.
bool is_break(char32_t c) {
  return c == U'"' || c == U'(' || c == U')' || c == U',' || c == U':' || c == U';' ||
         c == U'\u2014' || c == U'\u2026';
}

bool is_blank(std::string_view s) {
  return tessoru_base::unicode::trim(s).empty();
}

}  // namespace

namespace english_g2p {

std::string expand_token(std::string_view token) {
  static constexpr std::string_view kDigits[] = {"zero", "one", "two",   "three", "four",
                                                 "five", "six", "seven", "eight", "nine"};
  if (token.empty()) return {};
  for (char c : token) {
    // One non-digit is enough to keep the token as it is, so "mp3" goes on to the word rules with
    // its digit.
    if (c < '0' || c > '9') return std::string(token);
  }
  std::string out;
  for (char c : token) {
    if (!out.empty()) out.push_back(' ');
    out += kDigits[c - '0'];
  }
  return out;
}

std::string phonemize_clause(std::string_view text, bool british) {
  std::string expanded;
  expanded.reserve(text.size() + 16);
  // Digits are spelled out in a first pass and the result is cut again, so each digit name becomes
  // a word of its own. "the 8" turns into "the eight", and "the" then sees a next word that starts
  // with a vowel.
  for (const Piece& p : cut(text)) expanded += p.word ? expand_token(p.text) : std::string(p.text);

  const std::vector<Piece> pieces = cut(expanded);
  std::string out;
  out.reserve(expanded.size() * 2);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].word) {
      out += pieces[i].text;
      continue;
    }
    std::optional<std::string_view> next;
    // The search skips blanks and punctuation to reach the next word; for the last word `next`
    // stays empty.
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      if (pieces[j].word) {
        next = pieces[j].text;
        break;
      }
    }
    out += phonemize_token_with_next(pieces[i].text, next, british);
  }
  return out;
}

}  // namespace english_g2p

namespace espeak_compat {

std::string phonemize_english(std::string_view clause, bool british) {
  const std::string text = normalize_inline_punctuation(clause);
  std::string out;
  std::string pending;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = tessoru_base::unicode::next_code_point(text, at);
    const std::string_view character(text.data() + start, at - start);
    if (!is_break(c)) {
      pending += character;
      continue;
    }
    // A blank stretch is kept and carried into the next one.
    if (!is_blank(pending)) {
      // Each stretch is converted alone, so the next-word lookup never crosses a break: in "the,
      // apple" the word "the" has no next word and takes its lexicon form.
      out += english_g2p::phonemize_clause(pending, british);
      pending.clear();
    }
    out += character;
  }
  // The last stretch has no break after it and is flushed here; if it is blank, it is dropped.
  if (!is_blank(pending)) out += english_g2p::phonemize_clause(pending, british);
  return out;
}

}  // namespace espeak_compat
}  // namespace tessoru_tts_kokoro::g2p
