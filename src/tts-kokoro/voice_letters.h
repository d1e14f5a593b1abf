#pragma once
// Letter helpers shared by the rules of the voices the application does not speak itself: full
// Unicode lower-casing, the vowel set those rules test against, and the stress-mark bookkeeping
// of the run rules.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// The code points of a text lower-cased with the full Unicode mapping of the root locale
// ("Î" → "î", "ẞ" → "ß"), invalid bytes read as U+FFFD.
std::u32string lower_code_points(std::string_view text);

// The same as UTF-8.
std::string lower_utf8(std::string_view text);

// a e i o u y, à to ä, è to ï, ò to ö, ù to ü and ă.
bool is_rule_vowel(char32_t c);

// An ASCII letter or digit.
bool is_ascii_alnum(char32_t c);

// Appends "ˈ" unless `out` holds one already, then `phonemes`.
void append_stressed(std::string& out, std::string_view phonemes);

// The text without its last code point (the empty text stays empty).
void drop_last_code_point(std::string& text);

// A voice's whole words and their phonemes.
using WordTable = std::span<const std::pair<std::string_view, std::string_view>>;

// The phonemes of `word` when the table holds it.
std::optional<std::string_view> whole_word(WordTable table, std::string_view word);

// Converts the letters of a lower-cased run from one position, answering how many it consumed.
using LetterStep = std::size_t (*)(const std::u32string& run, std::size_t at, std::string& out);

// A run lower-cased, then a whole word of `table`, else its letters walked by `step`.
std::string convert_run(std::string_view run, WordTable table, LetterStep step);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
