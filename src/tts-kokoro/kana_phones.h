#pragma once
// Katakana to phone tokens: one consonant token and one vowel token per mora, separated by blanks
// ("キャ" → "ky a", "カー" → "k a:"). Consonants: k g s z t d n h b p m y r w f j sh ch ts ky gy
// ny hy by py my ry dy; ン is "N", ッ is "q", ー is ":" glued to the token before it. Two-kana
// sounds take precedence over their first kana. Hiragana reads like katakana; any other character
// passes through unchanged, next to its neighbours in one token.

#include <string>
#include <string_view>

namespace tessoru_tts_kokoro::g2p {

std::string kana_to_phones(std::string_view kana);

}  // namespace tessoru_tts_kokoro::g2p
