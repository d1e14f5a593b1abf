/*
 * Exercises the text helpers behind drills: they pull literal markers out of a grammar pattern,
 * add a saved word to a prompt, look for a term, and cut text down to drill size. Term lookup
 * takes an optional token provider, which lets an inflected form match its dictionary form;
 * without one only literal text matches. The fitting helper also takes a counting function, so the
 * tests can choose their own unit of length.
 */
#include "core/drill_text.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "core/stub_provider.h"

namespace {

using namespace tessoru_core::drill_text;
using tessoru_core::vocab::VocabItem;

TEST(DrillText, ProductionMarkers) {
  struct Case {
    const char* pattern;
    std::vector<std::string> markers;
  };
  const std::vector<Case> cases{
      {"〜ば〜ほど", {"ば", "ほど"}},
      {"V-てしまう", {"てしまう"}},
      {"（名詞）によって", {"によって"}},
      {"〜ている／〜てある", {"ている"}},
      {"〜も〜も", {"も"}},
      {"V-N", {}},
      {"N1はN2です", {"はN2です"}},
      {"あ（B【C）】い）う", {"あいう"}},  // depth alone counts; a stray closer is dropped
      {"「〜ながら」+ V", {"ながら"}},
      {"〜たり〜たりする|〜とか", {"たり", "たりする"}},
  };
  // Only the first alternative before ／ or | contributes, and a repeated marker is listed once, so
  // 〜も〜も gives a single も.
  for (const auto& c : cases) EXPECT_EQ(production_markers(c.pattern), c.markers) << c.pattern;
}

TEST(DrillText, ProductionInstruction) {
  VocabItem word;
  word.lemma = "勉強";
  word.reading = "べんきょう";
  word.gloss = "学习;读书";
  // Only the first gloss before the semicolon is used. The reading is shown only when it differs
  // from the lemma, as the すし case below checks.
  EXPECT_EQ(prod_instruction("用『〜ている』说一件你自己的事", &word),
            "用『〜ている』说一件你自己的事 —— 用上你收藏的『勉強』(べんきょう・学习)");
  word.lemma = "すし";
  word.reading = "すし";
  EXPECT_EQ(prod_instruction("X", &word), "X —— 用上你收藏的『すし』(学习)");
  EXPECT_EQ(prod_instruction("X", nullptr), "X");
}

TEST(DrillText, TermsAndSentences) {
  const auto p = tessoru_test::sample_provider();
  EXPECT_TRUE(contains_term("昨日ケーキを食べた", "食べる", &p));
  EXPECT_FALSE(contains_term("昨日ケーキを食べた", "食べる", nullptr));
  EXPECT_TRUE(contains_term("昨日ケーキを食べた", "ケーキ", nullptr));

  EXPECT_TRUE(looks_like_sentence("「はい」"));
  EXPECT_TRUE(looks_like_sentence("あいうえおかきくけ"));
  EXPECT_FALSE(looks_like_sentence("ありがとう"));
  // Eight characters remain without the blanks, one short of the nine accepted above.
  EXPECT_FALSE(looks_like_sentence("あいう えおか きく"));  // blanks do not count

  // When no sentence holds the term, the whole text comes back trimmed.
  EXPECT_EQ(sentence_around("  昨日は雨  ", "本", &p), "昨日は雨");
  EXPECT_EQ(sentence_around("雨だ。\n 昨日ケーキを食べた！また？", "食べる", &p),
            "昨日ケーキを食べた");
}

TEST(DrillText, FitDrillSentence) {
  // One unit per code point makes the limit easy to see: 30 fits and 31 does not.
  const MoraCount chars = [](std::string_view s) { return tessoru_base::unicode::char_count(s); };
  const std::string thirty(30, 'a');
  EXPECT_EQ(fit_drill_sentence(thirty, "x", nullptr, chars), thirty);
  EXPECT_EQ(fit_drill_sentence("  ", "x", nullptr, chars), std::nullopt);
  EXPECT_EQ(fit_drill_sentence(std::string(31, 'a'), "a", nullptr, chars), std::nullopt);

  // The term sits in the second piece: the longest window around it that fits is pieces 2 and 3.
  const std::string a(20, 'a');
  const std::string b = "本" + std::string(9, 'b');
  const std::string c(10, 'c');
  const std::string d(25, 'd');
  // The comma counts too: pieces 1 and 2 make 20 + 1 + 10 = 31, while 2 and 3 make 21 and adding
  // the last makes 47.
  EXPECT_EQ(fit_drill_sentence(a + "、" + b + "、" + c + "、" + d, "本", nullptr, chars),
            b + "、" + c);
  // No piece holds the term; one piece only.
  EXPECT_EQ(fit_drill_sentence(a + "、" + c + "、" + d, "本", nullptr, chars), std::nullopt);
  // Blank pieces are dropped; a window that fits nowhere gives nothing.
  EXPECT_EQ(fit_drill_sentence(std::string(31, 'x') + "、、本" + std::string(31, 'y'), "本",
                               nullptr, chars),
            std::nullopt);
}

}  // namespace
