#pragma once
// Text functions of the pitch-accent component: kana folding, moras and the high/low pattern.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"

namespace tessoru_accent_jp {

// Katakana to hiragana (U+30A1..U+30F6 down by 0x60; ー and ヷ..ヺ kept): the one mapping used
// wherever readings are compared in hiragana.
using tessoru_base::unicode::kata_to_hira;

// The moras of a text: each character starts a mora, except the 18 small kana ゃゅょぁぃぅぇぉゎ
// ャュョァィゥェォヮ, which join the mora before them (when there is one). っ, ー and ん are moras.
std::vector<std::string> moras(std::string_view text);

// The Tokyo high/low pattern of n moras with kernel k (0 = flat): true = high.
std::vector<bool> hl(std::size_t n, std::uint8_t k);

}  // namespace tessoru_accent_jp
