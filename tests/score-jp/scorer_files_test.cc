/*
 * Checks the two JSON files that accompany a model, and what is derived from the vocabulary. The
 * settings are read leniently: a value of the wrong type falls back to its default, and only text
 * that is not JSON is an error. The vocabulary is read strictly, because its ids index the model's
 * output. The unknown id and the kana-only flag are then computed from the finished map.
 */
#include "score-jp/scorer_files.h"

#include <gtest/gtest.h>

namespace {

using tessoru_score_jp::read_meta;
using tessoru_score_jp::read_vocab;
using tessoru_score_jp::spells_kana_only;
using tessoru_score_jp::unk_id_of;
using tessoru_score_jp::Vocab;

TEST(ReadMeta, KeysOfTheWrongTypeOrMissingTakeTheirDefaults) {
  const struct {
    const char* text;
    std::uint64_t pad;
    std::uint32_t rate;
    bool normalize;
    float gap;
  } cases[] = {
      {"{}", 0, 16000, true, 0.8f},
      {R"({"pad_token_id": 3, "sample_rate": 8000, "do_normalize": false, "ood_gap_max": 1.5})", 3,
       8000, false, 1.5f},
      {R"({"ood_gap_max": 1})", 0, 16000, true, 1.0f},        // an integer is a number too
      {R"({"pad_token_id": -1})", 0, 16000, true, 0.8f},      // negative: missing
      {R"({"pad_token_id": 2.0})", 0, 16000, true, 0.8f},     // fractional: missing
      {R"({"sample_rate": "22050"})", 0, 16000, true, 0.8f},  // a string: missing
      {R"({"sample_rate": -16000})", 0, 16000, true, 0.8f},
      {R"({"sample_rate": 4294983296})", 0, 16000, true, 0.8f},  // kept in 32 bits
      {R"({"do_normalize": 0, "ood_gap_max": "1"})", 0, 16000, true, 0.8f},
      {R"({"ood_gap_max": null, "do_normalize": null})", 0, 16000, true, 0.8f},
      {R"([{"pad_token_id": 3}])", 0, 16000, true, 0.8f},  // not an object: every default
      {"42", 0, 16000, true, 0.8f},
      {R"({"pad_token_id": 5, "other": {"x": [1, 2]}})", 5, 16000, true, 0.8f},
  };
  // A bad value must not fail the reading, so success is asserted before the fields. The rate
  // 4294983296 is 2^32 + 16000, whose low 32 bits are 16000.
  for (const auto& c : cases) {
    const auto meta = read_meta(c.text);
    ASSERT_TRUE(meta) << c.text << ": " << meta.error();
    EXPECT_EQ(meta->pad_token_id, c.pad) << c.text;
    EXPECT_EQ(meta->sample_rate, c.rate) << c.text;
    EXPECT_EQ(meta->do_normalize, c.normalize) << c.text;
    EXPECT_EQ(meta->ood_gap_max, c.gap) << c.text;
  }
}

TEST(ReadMeta, TextThatIsNotJsonIsAnError) {
  // A trailing comma and text after a complete value are refused as well, not just input that is
  // cut short.
  for (const char* text : {"", "{", "{\"a\": 1,}", "nul", "{} x"}) {
    const auto meta = read_meta(text);
    ASSERT_FALSE(meta) << text;
    EXPECT_NE(meta.error().find("parse error"), std::string::npos) << meta.error();
  }
}

TEST(ReadVocab, AMapOfStringToNonNegativeInteger) {
  const auto vocab = read_vocab(R"({"<pad>": 0, "あ": 2, "い": 3, "猫": 18446744073709551615})");
  ASSERT_TRUE(vocab) << vocab.error();
  EXPECT_EQ(vocab->size(), 4u);
  EXPECT_EQ(vocab->at("あ"), 2u);
  // This is 2^64 - 1, the largest id the type holds; passing through a signed integer or a double
  // would change it.
  EXPECT_EQ(vocab->at("猫"), 18446744073709551615u);

  // One bad entry rejects the whole vocabulary, unlike the settings, where it would count as
  // missing.
  for (const char* text : {R"({"あ": -1})", R"({"あ": 1.5})", R"({"あ": "1"})", R"({"あ": [1]})",
                           R"(["あ"])", "7", "{"}) {
    EXPECT_FALSE(read_vocab(text)) << text;
  }
  EXPECT_EQ(read_vocab(R"({"あ": -1})").error(),
            "invalid value for token \"あ\": -1, expected a non-negative integer");
}

TEST(UnkId, UnkFirstThenBracketedThenZero) {
  const struct {
    Vocab vocab;
    std::uint64_t unk;
  } cases[] = {
      {{{"<unk>", 5}, {"[UNK]", 7}}, 5},
      {{{"[UNK]", 7}, {"あ", 2}}, 7},
      {{{"<pad>", 3}, {"あ", 2}}, 0},
      {{}, 0},
  };
  // The third case shows that 0 is a fixed fallback and not the id of "<pad>", which is 3 there.
  for (const auto& c : cases) EXPECT_EQ(unk_id_of(c.vocab), c.unk);
}

TEST(KanaOnly, OneKanjiAnywhereMakesItFalse) {
  // Markers, Latin letters and the long vowel mark do not spoil the result: what counts is the
  // absence of kanji, so an empty vocabulary passes too.
  EXPECT_TRUE(spells_kana_only({{"<pad>", 0}, {"あ", 1}, {"ア", 2}, {"ー", 3}, {"a", 4}}));
  EXPECT_TRUE(spells_kana_only({}));
  EXPECT_FALSE(spells_kana_only({{"あ", 1}, {"日", 2}}));
  // The range is U+4E00 … U+9FFF; its neighbours do not count.
  EXPECT_FALSE(spells_kana_only({{"\u4E00", 1}}));
  EXPECT_FALSE(spells_kana_only({{"\u9FFF", 1}}));
  EXPECT_TRUE(spells_kana_only({{"\u4DFF", 1}, {"\uA000", 2}}));
  // The kanji stands in the middle, so looking at a token's first character alone would miss it.
  EXPECT_FALSE(spells_kana_only({{"x日x", 1}}));  // a token of several characters
}

}  // namespace
