// The parts of the conversion that need no dictionary; scorer_unidic_test runs it on UniDic.
#include "score-jp/orthography.h"

#include <gtest/gtest.h>

namespace {

using tessoru_score_jp::edit_distance;
using tessoru_score_jp::to_model_orthography;
using Texts = std::vector<std::string>;

TEST(EditDistance, LevenshteinOverCharacters) {
  const struct {
    std::u32string a, b;
    std::size_t distance;
  } cases[] = {
      {U"", U"", 0},
      {U"", U"あいう", 3},
      {U"ねこ", U"ねこ", 0},
      {U"ねこ", U"いぬ", 2},
      {U"わたし", U"ぼく", 3},
      {U"よみます", U"よみました", 2},
      {U"kitten", U"sitting", 3},  // substitution, substitution, insertion
      {U"ab", U"ba", 2},
      {U"がくせい", U"せんせい", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance);
  }
}

TEST(ToModelOrthography, AModelThatSpellsKanjiTakesTheTextsAsTheyAre) {
  const Texts candidates{"猫が好き", "犬が好き"};
  EXPECT_EQ(to_model_orthography(candidates, false, nullptr), candidates);
  EXPECT_EQ(to_model_orthography(candidates, false), candidates);
}

TEST(ToModelOrthography, AKanaOnlyModelWithoutTheAnalyserHasNoTexts) {
  const Texts candidates{"ねこ"};
  EXPECT_EQ(to_model_orthography(candidates, true, nullptr), std::nullopt);
  // The shared analyser is never set up in this test.
  EXPECT_EQ(to_model_orthography(candidates, true), std::nullopt);
}

}  // namespace
