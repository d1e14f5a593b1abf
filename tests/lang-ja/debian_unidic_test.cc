// The analyser over Debian's full UniDic (skipped when unidic-mecab is not installed).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "fixtures/mini_unidic.h"
#include "lang-ja/features.h"
#include "lang-ja/japanese_provider.h"

using tessoru_lang_ja::JapaneseProvider;
using tessoru_lang_ja::Pos;
using tessoru_lang_ja::Token;

namespace {

class DebianUniDic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!tessoru_test::have_debian_unidic()) return;
    auto made = JapaneseProvider::try_new(tessoru_test::debian_unidic_dir());
    ASSERT_TRUE(made) << made.error();
    provider_ = new JapaneseProvider(std::move(*made));
  }
  void SetUp() override {
    if (!provider_) GTEST_SKIP() << "Debian's UniDic is not installed";
  }
  static const JapaneseProvider& p() { return *provider_; }
  static inline JapaneseProvider* provider_ = nullptr;
};

}  // namespace

// The columns the analyser reads are where Debian's dicrc documents them.
TEST_F(DebianUniDic, FeatureColumnsMatchTheDictionaryLayout) {
  std::ifstream dicrc(tessoru_test::debian_unidic_dir() / "dicrc");
  ASSERT_TRUE(dicrc);
  std::map<std::size_t, std::string> names;
  // Lines such as "; f[10]: orthBase".
  for (std::string s; std::getline(dicrc, s);) {
    std::size_t index = 0;
    char name[64] = {};
    if (std::sscanf(s.c_str(), "; f[%zu]: %63s", &index, name) == 2) names[index] = name;
  }
  namespace col = tessoru_lang_ja::unidic;
  EXPECT_EQ(names[col::kPos1], "pos1");
  EXPECT_EQ(names[col::kPos2], "pos2");
  EXPECT_EQ(names[col::kPos3], "pos3");
  EXPECT_EQ(names[col::kCType], "cType");
  EXPECT_EQ(names[col::kCForm], "cForm");
  EXPECT_EQ(names[col::kLForm], "lForm");
  EXPECT_EQ(names[col::kPron], "pron");
  EXPECT_EQ(names[col::kOrthBase], "orthBase");
}

TEST_F(DebianUniDic, TokensOfTheEdgeList) {
  const auto gakkou = p().tokenize("学校");
  ASSERT_EQ(gakkou.size(), 1u);
  EXPECT_EQ(gakkou[0], (Token{"学校",
                              "学校",
                              "がっこー",
                              "がっこう",
                              {"pos1=名詞", "pos2=普通名詞", "pos3=一般"},
                              Pos::noun}));
  EXPECT_EQ(p().kana_orthographic("学校"), "がっこう");

  const auto tabeta = p().tokenize("食べた");
  ASSERT_EQ(tabeta.size(), 2u);
  EXPECT_EQ(tabeta[0], (Token{"食べ",
                              "食べる",
                              "たべ",
                              "たべる",
                              {"cType=下一段-バ行", "cForm=連用形-一般", "pos1=動詞", "pos2=一般"},
                              Pos::verb}));
  EXPECT_EQ(tabeta[1].surface, "た");
  EXPECT_EQ(tabeta[1].pos, Pos::aux);
  EXPECT_EQ(p().kana_tokens("食べた")[0], (std::pair<std::string, std::string>{"食べ", "たべ"}));

  EXPECT_EQ(p().kana_orthographic("テレビ"), "てれび");
  EXPECT_EQ(p().tokenize("テレビ")[0].lemma, "テレビ");
  EXPECT_EQ(p().pos("。"), Pos::symbol);
  EXPECT_EQ(p().pos("お茶"), Pos::other);    // 接頭辞
  EXPECT_EQ(p().pos("この本"), Pos::other);  // 連体詞

  using Prons = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(p().readings_katakana("きょうは"), (Prons{{"きょう", "キョー"}, {"は", "ワ"}}));
}

TEST_F(DebianUniDic, PhrasePredicates) {
  EXPECT_TRUE(p().phrase_continues("東京", "から来た"));
  EXPECT_FALSE(p().phrase_continues("東京", "ですね"));
  EXPECT_FALSE(p().phrase_continues("本を読む", "から"));
  EXPECT_TRUE(p().dangling_tail("本を読み"));
  EXPECT_FALSE(p().dangling_tail("いい天気ですね"));
  EXPECT_TRUE(p().dangling_tail("雨が"));
  EXPECT_TRUE(p().continuation_head("から来た"));
}

// Surface, lemma and the feature split agree with MeCab's own node boundaries on real text with
// quoted feature fields (UniDic's accent columns hold commas).
TEST_F(DebianUniDic, QuotedAccentColumnsDoNotShiftFields) {
  std::vector<std::size_t> sizes;
  p().each_morpheme("東京から来た", [&](std::string_view, const tessoru_lang_ja::Features& f) {
    sizes.push_back(f.size());
  });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{29, 29, 29, 29}));
}

// The word list asks only for the first morpheme's part of speech; it must be the one a full
// token list starts with, also when the text is cut into pieces or starts with a symbol.
TEST_F(DebianUniDic, PosIsThatOfTheFirstToken) {
  const std::string long_latin(600, 'x');
  const std::vector<std::string> texts = {
      "食べる",
      "ゆっくり食べました",
      "「本」を読む",
      "東京大学の学生です。",
      "  コーヒー",
      long_latin + "を読む",
      "。。" + long_latin,
      "猫が好きです。" + long_latin + "犬も",
  };
  for (const auto& text : texts) {
    const auto tokens = p().tokenize(text);
    ASSERT_FALSE(tokens.empty()) << text;
    EXPECT_EQ(p().pos(text), tokens.front().pos) << text;
  }
  EXPECT_EQ(p().pos(""), std::nullopt);
}
