/*
 * Turns a run of letters into phonemes: the run is lower-cased once, looked up whole in the
 * voice's table, and walked letter by letter with the voice's step function when the table does
 * not hold it. The other functions are small tests and string edits on code points or UTF-8
 * output. None of them keeps state; what a run has produced so far lives in the `out` string
 * alone.
 */
#include "tts-kokoro/voice_letters.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/unicode.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

std::string lower_utf8(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::u32string lower_code_points(std::string_view text) {
  return tessoru_base::unicode::code_points(lower_utf8(text));
}

bool is_rule_vowel(char32_t c) {
  switch (c) {
    case U'a':
    case U'e':
    case U'i':
    case U'o':
    case U'u':
    case U'y':
    case U'\u0103':
      return true;
    default:
      return (c >= 0xE0 && c <= 0xE4) || (c >= 0xE8 && c <= 0xEF) || (c >= 0xF2 && c <= 0xF6) ||
             (c >= 0xF9 && c <= 0xFC);
  }
}

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

void append_stressed(std::string& out, std::string_view phonemes) {
  // The search covers the whole output, so the first stressed part of a run gets the mark and
  // later ones add bare phonemes.
  if (out.find("ˈ") == std::string::npos) out += "ˈ";
  out += phonemes;
}

// Steps back over continuation bytes (10xxxxxx), then cuts the lead byte too: "aˈ" is 61 CB 88, so
// `end` goes from 3 to 2 and one byte stays.
void drop_last_code_point(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
  text.resize(end > 0 ? end - 1 : 0);
}

// The first matching row wins, and the answer is a view into the table's own text.
std::optional<std::string_view> whole_word(WordTable table, std::string_view word) {
  for (const auto& [whole, phonemes] : table) {
    if (whole == word) return phonemes;
  }
  return std::nullopt;
}

std::string convert_run(std::string_view run, WordTable table, LetterStep step) {
  const std::string lower = lower_utf8(run);
  // The lower-cased run is what gets compared, so a table key with a capital would not match.
  if (const auto phonemes = whole_word(table, lower)) return std::string(*phonemes);
  const std::u32string w = tessoru_base::unicode::code_points(lower);
  std::string out;
  // `step` must answer at least 1, or the loop would stay at the same letter for good.
  for (std::size_t i = 0; i < w.size();) i += step(w, i, out);
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
