#pragma once
// Unicode helpers over ICU: code-point iteration, White_Space trimming, kana conversion and the
// kana/kanji predicates every component uses. Strings are UTF-8; invalid bytes read as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessoru_base::unicode {

inline constexpr char32_t kReplacement = U'\uFFFD';

// The code points of a UTF-8 text; each invalid or truncated sequence becomes U+FFFD.
std::u32string code_points(std::string_view text);

// The code point that starts at byte `at` of `text` (an invalid or truncated sequence reads as
// U+FFFD, as in `code_points`), moving `at` past it; `at` must be below the text's size.
char32_t next_code_point_slow(std::string_view text, std::size_t& at);
inline char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    ++at;
    return b;
  }
  return next_code_point_slow(text, at);
}

// Appends the UTF-8 form of one code point (surrogates and values above U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// The UTF-8 form of a sequence of code points.
std::string to_utf8(std::u32string_view text);

// The number of code points of a UTF-8 text (an invalid sequence counts one).
std::size_t char_count(std::string_view text);

// Unicode White_Space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). U+FEFF and U+200B are not white space.
bool is_white_space_slow(char32_t c);
inline bool is_white_space(char32_t c) {
  // Most text is ASCII or above U+3000, the last White_Space character; only the range between
  // needs the property table.
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c > 0x3000) return false;
  return is_white_space_slow(c);
}

// A letter or digit as subtitles and sentences count them: Unicode Alphabetic (kana, kanji and
// Latin letters are alphabetic), or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or truncation).
bool is_valid_utf8(std::string_view text);

// The text without White_Space at both ends; a view into `text`.
std::string_view trim(std::string_view text);

// Hiragana block as the analyser counts kana: U+3041..U+309F (includes ゝ ゞ and the sound marks).
bool is_hiragana(char32_t c);
// Katakana block U+30A1..U+30FF (includes the long-vowel mark ー, the middle dot and ヽ ヾ).
bool is_katakana(char32_t c);
bool is_kana(char32_t c);
// A kanji: CJK ideographs U+3400..U+9FFF or the iteration mark 々 (U+3005).
bool is_kanji(char32_t c);

// Katakana to hiragana: U+30A1 (ァ)..U+30F6 (ヶ) move 0x60 down (ぁ..ゖ); everything else,
// including ー and ヷ..ヺ (and any invalid bytes), is kept. The one mapping used wherever readings
// are compared in hiragana.
std::string kata_to_hira(std::string_view text);
// Hiragana to katakana: U+3041..U+3096 move 0x60 up; everything else is kept.
std::string hira_to_kata(std::string_view text);

}  // namespace tessoru_base::unicode
