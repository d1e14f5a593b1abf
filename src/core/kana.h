#pragma once
// Kana helpers of the Japanese analyser that need no dictionary: the vowel row of a katakana, the
// pronunciation-like spelling of a katakana text, and the orthographic kana reading of a morpheme.

#include <optional>
#include <string>
#include <string_view>

namespace tessoru_core::kana {

// The vowel (ア, イ, ウ, エ or オ) of the row that lists the katakana `c`; nothing for ン, ッ, ー
// and any character outside the rows.
std::optional<char32_t> vowel_of(char32_t c);

// The katakana text spelled as a pronunciation: ヂ/ヅ as ジ/ズ, and a vowel that lengthens the one
// before it as ー (コウコウ → コーコー, ケイザイ → ケーザイ).
std::string pron_like(std::string_view katakana);

// The orthographic kana reading (katakana) of one morpheme from its surface and three UniDic
// values: the lexeme reading (lForm), the written base form (orthBase) and the pronunciation
// (pron). A value of "", "*" or "UNK" is not usable. 学校 gives ガッコウ (not ガッコー), 食べ gives
// タベ, an all-kana surface gives itself in katakana.
std::string token_kana(std::string_view surface, std::string_view lexeme_reading,
                       std::string_view base_form, std::string_view pronunciation);

}  // namespace tessoru_core::kana
