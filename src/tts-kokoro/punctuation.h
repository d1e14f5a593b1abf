#pragma once
// The punctuation the converter knows: which characters end or separate runs inside a clause, and
// the one ASCII (or dash and ellipsis) form each of them is written as.

#include <string>
#include <string_view>

namespace tessoru_tts_kokoro::g2p::espeak_compat {

// A character that ends or separates runs: ASCII ! " ( ) , . : ; ?, ¡ ¿, the danda and double
// danda, en and em dash, curly double quotes, the ellipsis, 、 。 「 」 『 』 and the full-width
// ！ （ ） ， ： ； ？ (not the full-width full stop).
bool is_clause_punctuation(char32_t c);

// Neither Unicode White_Space nor clause punctuation: a character that belongs to a run.
bool is_run_char(char32_t c);

// The written form of a clause punctuation character: ! " ( ) , . : ; ? — or …; every other
// character is answered unchanged.
char32_t normalize_punctuation(char32_t c);

// The text with every character replaced by its `normalize_punctuation` form.
std::string normalize_inline_punctuation(std::string_view text);

}  // namespace tessoru_tts_kokoro::g2p::espeak_compat
