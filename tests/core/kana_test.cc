#include "core/kana.h"

#include <gtest/gtest.h>

namespace k = tessoru_core::kana;

TEST(Kana, VowelRows) {
  struct Case {
    char32_t c;
    std::optional<char32_t> vowel;
  };
  for (const Case& c : std::initializer_list<Case>{{U'ア', U'ア'},
                                                   {U'ヵ', U'ア'},
                                                   {U'ャ', U'ア'},
                                                   {U'ヂ', U'イ'},
                                                   {U'ヴ', U'ウ'},
                                                   {U'ュ', U'ウ'},
                                                   {U'ヶ', U'エ'},
                                                   {U'ヲ', U'オ'},
                                                   {U'ョ', U'オ'},
                                                   {U'ン', std::nullopt},
                                                   {U'ッ', std::nullopt},
                                                   {U'ー', std::nullopt},
                                                   {U'あ', std::nullopt},
                                                   {U'a', std::nullopt}})
    EXPECT_EQ(k::vowel_of(c.c), c.vowel) << static_cast<unsigned>(c.c);
}

TEST(Kana, PronunciationLike) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"コウコウ", "コーコー"},
           {"ケイザイ", "ケーザイ"},  // イ after ア is not a long vowel
           {"ヂヅ", "ジズ"},
           {"オオキイ", "オーキー"},
           {"トーキョウ", "トーキョー"},  // ー keeps the vowel before it
           {"カア", "カー"},
           {"ンア", "ンア"},  // ン has no vowel
           {"ッウ", "ッウ"},
           {"エエ", "エー"},
           {"AイイA", "AイーA"},
           {"", ""},
       })
    EXPECT_EQ(k::pron_like(c.in), c.out) << c.in;
}

TEST(Kana, OrthographicReadingOfOneMorpheme) {
  struct Case {
    const char *surface, *lexeme, *base, *pron, *kana;
  };
  for (const Case& c : std::initializer_list<Case>{
           // All-kana surfaces are read as written.
           {"テレビ", "テレビ", "テレビ", "テレビ", "テレビ"},
           {"は", "ハ", "は", "ワ", "ハ"},
           {"", "*", "*", "*", ""},
           // Uninflected: the lexeme reading, not the pronunciation.
           {"学校", "ガッコウ", "学校", "ガッコー", "ガッコウ"},
           {"学校", "ガッコウ", "*", "ガッコー", "ガッコウ"},
           // No lexeme reading: the pronunciation, else the surface.
           {"ｱｲｳ", "*", "*", "*", "ｱｲｳ"},
           {"漢", "UNK", "*", "カン", "カン"},
           {"漢", "", "*", "", "漢"},
           // Inflected: lexeme reading with the base's kana tail swapped for the surface's.
           {"食べ", "タベル", "食べる", "タベ", "タベ"},
           {"食べた", "タベル", "食べる", "タベタ", "タベタ"},
           {"食べた", "タベル", "食べる", "*", "タベタ"},
           // The candidate disagrees with the pronunciation: the pronunciation wins.
           {"来", "クル", "来る", "キ", "キ"},
           {"行っ", "イク", "行く", "イッ", "イッ"},
           {"居", "イル", "居る", "*", "イ"},
           // The base's tail is not at the end of the lexeme reading, or is not kana.
           {"大き", "オオキイ", "大きな", "オーキ", "オーキ"},
           {"食べ", "タベモノ", "食べ物", "*", "食ベ"},  // the surface, in katakana
           {"私", "ワタクシ", "私-代名詞", "ワタクシ", "ワタクシ"},
       })
    EXPECT_EQ(k::token_kana(c.surface, c.lexeme, c.base, c.pron), c.kana)
        << c.surface << " " << c.lexeme << " " << c.base << " " << c.pron;
}
