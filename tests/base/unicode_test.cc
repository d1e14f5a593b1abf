/*
 * Pins down the UTF-8 and kana helpers: decoding and encoding, validation, trimming, conversion
 * between hiragana and katakana, and the character classes. Two policies for malformed bytes run
 * through it. Decoding to code points turns them into kReplacement, while trimming and kana
 * conversion work on the string and pass them through unchanged. Many inputs sit on the edges of
 * ranges, where an off-by-one would show.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace u = tessoru_base::unicode;

TEST(Unicode, SteppingReadsWhatCodePointsAnswers) {
  for (std::string_view text :
       {"a日\xF0\x9F\x98\x80", "\x80x\xE6\x97", "\xC0\xAF", "\xED\xA0\x80", ""}) {
    std::u32string stepped;
    // next_code_point moves `at` forward itself. It has to advance on malformed input too, or this
    // loop would not end.
    for (std::size_t at = 0; at < text.size();) stepped.push_back(u::next_code_point(text, at));
    EXPECT_EQ(stepped, u::code_points(text));
  }
}

TEST(Unicode, CodePointsReplaceInvalidBytes) {
  EXPECT_EQ(u::code_points("a日\xF0\x9F\x98\x80"), (std::u32string{U'a', U'日', U'\U0001F600'}));
  // A lone continuation byte, a truncated sequence, an overlong form, and a surrogate encoding.
  EXPECT_EQ(u::code_points("\x80x\xE6\x97"),
            (std::u32string{u::kReplacement, U'x', u::kReplacement}));
  // Two bytes give two replacements here, while the cut-off \xE6\x97 above gives one: a valid but
  // incomplete prefix is replaced as a unit, whereas \xC0 can never start a sequence.
  EXPECT_EQ(u::code_points("\xC0\xAF"), (std::u32string{u::kReplacement, u::kReplacement}));
  // Only the first code point is checked, so the number of replacements for an encoded surrogate
  // is left open.
  EXPECT_EQ(u::code_points("\xED\xA0\x80").front(), u::kReplacement);
  EXPECT_EQ(u::char_count("日本語abc"), 6u);
  EXPECT_EQ(u::char_count("\xE6\x97"), 1u);
  EXPECT_EQ(u::char_count(""), 0u);
}

TEST(Unicode, Utf8RoundTripAndInvalidScalars) {
  const std::string text = "がっこー\U0001F600\u00A0z";
  EXPECT_EQ(u::to_utf8(u::code_points(text)), text);
  std::string out;
  // A surrogate and the first value past U+10FFFF: neither is a Unicode scalar value, so each is
  // written as U+FFFD.
  u::append_utf8(out, 0xD800);
  u::append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

TEST(Unicode, WhiteSpaceAndTrim) {
  for (char32_t c : {U'\t', U'\n', U' ', U'\u0085', U'\u00A0', U'\u2000', U'\u3000'})
    EXPECT_TRUE(u::is_white_space(c)) << static_cast<unsigned>(c);
  // The byte order mark and the zero width space lack Unicode's White_Space property, so trim
  // leaves them in place too.
  for (char32_t c : {U'\uFEFF', U'\u200B', U'a', U'あ'})
    EXPECT_FALSE(u::is_white_space(c)) << static_cast<unsigned>(c);

  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"\u3000 東京\u00A0\n", "東京"},
      {"\uFEFF東京\uFEFF", "\uFEFF東京\uFEFF"},
      {" a b ", "a b"},
      {"\u3000\u3000", ""},
      {"", ""},
      {"\xE6 ", "\xE6"},  // an invalid byte is not white space and is kept as it stands
  };
  for (const auto& c : cases) EXPECT_EQ(u::trim(c.in), c.out) << c.in;
}

TEST(Unicode, KanaConversionRanges) {
  EXPECT_EQ(u::kata_to_hira("カタカナー"), "かたかなー");
  // The two kana blocks lie 0x60 apart: ヴ U+30F4 becomes ゔ U+3094, and ヶ U+30F6 becomes ゖ U+3096,
  // the last pair that is shifted.
  EXPECT_EQ(u::kata_to_hira("ヴヵヶァ"), "ゔゕゖぁ");
  // ヷ to ヺ have no hiragana counterparts, and subtracting 0x60 would give unrelated code points.
  // The iteration marks are left alone in both directions.
  EXPECT_EQ(u::kata_to_hira("ヷヸヹヺ・ヽ漢a"), "ヷヸヹヺ・ヽ漢a");
  EXPECT_EQ(u::hira_to_kata("がっこーゔゖぁ"), "ガッコーヴヶァ");
  EXPECT_EQ(u::hira_to_kata("ゝゞゟ漢"), "ゝゞゟ漢");
  EXPECT_EQ(u::kata_to_hira(u::hira_to_kata("きょうはいいてんき")), "きょうはいいてんき");
}

TEST(Unicode, KanaAndKanjiPredicates) {
  struct Case {
    char32_t c;
    bool hira, kata, kanji;
  };
  // ー and ・ count as katakana and 々 as kanji. U+3040 is inside the hiragana block but unassigned,
  // and fullwidth Latin and halfwidth katakana belong to none of the classes.
  const Case cases[] = {
      {U'あ', true, false, false},     {U'ゖ', true, false, false},
      {U'ゝ', true, false, false},     {U'ア', false, true, false},
      {U'ー', false, true, false},     {U'ヺ', false, true, false},
      {U'・', false, true, false},     {U'々', false, false, true},
      {U'学', false, false, true},     {U'\u3400', false, false, true},
      {U'\u9FFF', false, false, true}, {U'\u3040', false, false, false},
      {U'。', false, false, false},    {U'Ａ', false, false, false},
      {U'ｱ', false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::is_hiragana(c.c), c.hira) << static_cast<unsigned>(c.c);
    EXPECT_EQ(u::is_katakana(c.c), c.kata) << static_cast<unsigned>(c.c);
    EXPECT_EQ(u::is_kana(c.c), c.hira || c.kata) << static_cast<unsigned>(c.c);
    EXPECT_EQ(u::is_kanji(c.c), c.kanji) << static_cast<unsigned>(c.c);
  }
}

TEST(Unicode, KanaConversionKeepsInvalidBytes) {
  // \xE3\x82 is the start of a kana cut short, so it must be copied as it is and neither converted
  // nor replaced.
  EXPECT_EQ(u::kata_to_hira("カ\xFFナ\xE3\x82"), "か\xFFな\xE3\x82");
  EXPECT_EQ(u::hira_to_kata("\x80か"), "\x80カ");
}

TEST(Unicode, LettersAndDigits) {
  // Covers letters and numbers of any script, including Roman, circled and superscript ones. ー
  // counts as a letter while ・ does not, although is_katakana accepts both.
  for (char32_t c : {U'a', U'Z', U'あ', U'ア', U'漢', U'7', U'٣', U'Ⅳ', U'①', U'²', U'ー'})
    EXPECT_TRUE(u::is_alphanumeric(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'。', U'！', U'♪', U'・', U'-', U'\u3000', U'😀'})
    EXPECT_FALSE(u::is_alphanumeric(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, ValidUtf8) {
  for (std::string_view ok : {"", "abc", "日本語", "\U0001F600", "\x7F"})
    EXPECT_TRUE(u::is_valid_utf8(ok));
  // The last case is well formed in shape but decodes to 0x110000, one past the Unicode limit.
  for (std::string_view bad :
       {"\x80", "\xE6\x97", "\xC0\xAF", "\xED\xA0\x80", "a\xFF", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(u::is_valid_utf8(bad));
}
