#pragma once
// The converter's entry: text to one phoneme string per clause, for a named voice. Lines are cut
// into clauses at . ! ? (and their CJK and Devanagari forms), each clause is converted for the
// voice, language markers such as "(en)" are removed, blanks are tidied around punctuation and
// the clause's terminator is appended.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tts-kokoro/espeak_error.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

struct Clause {
  std::string text;  // trimmed, never empty
  char terminator;   // '.', '!' or '?'

  bool operator==(const Clause&) const = default;
};

// Fails when the voice name selects no voice, or when the voice's rules fail.
std::expected<std::vector<std::string>, ESpeakError> text_to_phonemes(std::string_view text,
                                                                      std::string_view voice,
                                                                      bool remove_markers);

// The clauses of a text, line by line; a terminator with no text before it is dropped.
std::vector<Clause> split_clauses(std::string_view text);

// Removes every bracketed group of only ASCII letters and "-" (a language tag), brackets
// included, also when the ")" is missing; other groups are kept, a missing ")" supplied.
std::string remove_language_markers(std::string_view phonemes);

// White space runs to single blanks, no blank before , . ! ? ; : ) ” nor after ( “, trimmed.
std::string tidy_spacing(std::string_view phonemes);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
