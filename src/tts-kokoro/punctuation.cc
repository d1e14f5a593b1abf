/*
 * Holds the character tables that decide where a run stops and how the mark that stopped it is
 * written. The first two functions classify a character, and the last two rewrite one character or
 * a whole text. A mark added to the first table usually needs a case in `normalize_punctuation`
 * too, or it is written unchanged, as the ellipsis is.
 */
#include "tts-kokoro/punctuation.h"

#include "base/unicode.h"

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// The apostrophe and the hyphen are not listed, so "l'una" or "bem-vindo" stays one run.
bool is_clause_punctuation(char32_t c) {
  switch (c) {
    case U'!':
    case U'"':
    case U'(':
    case U')':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'\u00A1':
    case U'\u00BF':
    case U'\u0964':
    case U'\u0965':
    case U'\u2013':
    case U'\u2014':
    case U'\u201C':
    case U'\u201D':
    case U'\u2026':
    case U'\u3001':
    case U'\u3002':
    case U'\u300C':
    case U'\u300D':
    case U'\u300E':
    case U'\u300F':
    case U'\uFF01':
    case U'\uFF08':
    case U'\uFF09':
    case U'\uFF0C':
    case U'\uFF1A':
    case U'\uFF1B':
    case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

bool is_run_char(char32_t c) {
  return !tessoru_base::unicode::is_white_space(c) && !is_clause_punctuation(c);
}

// Every result maps to itself, so normalizing text a second time changes nothing.
char32_t normalize_punctuation(char32_t c) {
  switch (c) {
    case U'!':
    case U'\u00A1':
    case U'\uFF01':
      return U'!';
    case U'"':
    case U'\u201C':
    case U'\u201D':
    case U'\u300C':
    case U'\u300D':
    case U'\u300E':
    case U'\u300F':
      return U'"';
    case U'(':
    case U'\uFF08':
      return U'(';
    case U')':
    case U'\uFF09':
      return U')';
    case U',':
    case U'\u3001':
    case U'\uFF0C':
      return U',';
    case U'.':
    case U'\u0964':
    case U'\u0965':
    case U'\u3002':
      return U'.';
    case U':':
    case U'\uFF1A':
      return U':';
    case U';':
    case U'\uFF1B':
      return U';';
    case U'?':
    case U'\u00BF':
    case U'\uFF1F':
      return U'?';
    case U'\u2013':
    case U'\u2014':
      return U'\u2014';
    default:
      return c;
  }
}

std::string normalize_inline_punctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // `char` may be signed, so the byte is compared as unsigned; otherwise the bytes of a
    // multi-byte character could pass as ASCII. ASCII maps to ASCII here, which keeps the
    // narrowing to `char` lossless.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      out.push_back(static_cast<char>(normalize_punctuation(static_cast<char32_t>(text[at++]))));
      continue;
    }
    tessoru_base::unicode::append_utf8(
        out, normalize_punctuation(tessoru_base::unicode::next_code_point(text, at)));
  }
  return out;
}

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
