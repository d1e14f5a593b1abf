#include "core/grammar_match.h"

#include <gtest/gtest.h>

#include "core/token_builder.h"

namespace {

using namespace tessoru_test;
using tessoru_core::grammar_match::expand_optional;
using tessoru_core::grammar_match::forms_ranked;
using tessoru_core::grammar_match::Hit;
using tessoru_core::grammar_match::Matcher;
using Forms = std::vector<std::pair<std::string, bool>>;
using Strings = std::vector<std::string>;

TEST(GrammarForms, PatternTable) {
  struct Case {
    const char* pattern;
    Forms forms;
  };
  const std::vector<Case> cases{
      {"〜ている", {{"ている", true}}},
      {"  ～ている \n", {{"ている", true}}},
      {"〜そうだ", {{"そうです", false}, {"そうだ", true}}},
      {"〜(さ)せる", {{"させる", false}}},  // せる is too short
      {"〜について（の）", {{"について", false}, {"についての", false}}},
      {"〜てもいい／〜てもかまわない", {{"てもいい", true}, {"てもかまわない", true}}},
      {"〜てもいい/ てもかまわない", {{"てもいい", true}, {"てもかまわない", true}}},
      {"〜ところ", {}},  // stop-list
      {"〜ところだ", {{"ところです", false}, {"ところだ", true}}},
      {"〜られる", {}},
      {"〜ば〜ほど", {}},
      {"〜「て」形", {}},
      {"〜て＋いる", {}},
      {"〜て+いる", {}},
      {"〜ても、", {}},
      {"〜など…", {}},
      {"動詞＋ている", {}},
      {"ものの", {}},
      {"", {}},
      {"〜", {}},
      {"〜ように。", {}},  // 。 is not a form character
      {"〜ABC", {}},
      {"〜ように／〜ように", {{"ように", true}}},
      // The same form from an optional and a plain alternative ends up primary.
      {"〜ように(だ)／〜ように", {{"ように", true}, {"ようにです", false}, {"ようにだ", false}}},
      {"〜(の)(だ", {}},  // bracket left open
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forms_ranked(c.pattern), c.forms) << c.pattern;
  }
}

TEST(GrammarForms, ExpandOptional) {
  EXPECT_EQ(expand_optional("abc"), Strings{"abc"});
  EXPECT_EQ(expand_optional("a(b)c"), (Strings{"ac", "abc"}));
  EXPECT_EQ(expand_optional("a（b）c(d)e"), (Strings{"ace", "abce", "acde", "abcde"}));
  EXPECT_EQ(expand_optional("a(b"), Strings{});
  EXPECT_EQ(expand_optional("a(b)c(d)(e)"), Strings{});  // more than two optional parts
  EXPECT_EQ(expand_optional(""), Strings{""});
}

// 食べ て いる and friends, as the analyser gives them.
Token shimau() {
  return tok("しまっ", "仕舞う", "しまっ", "しまう", Pos::verb, {"pos1=動詞", "pos2=非自立可能"});
}
Token ta() {
  return tok("た", "た", "た", "た", Pos::aux, {"pos1=助動詞"});
}

TEST(GrammarMatcher, TeIruHitsFromTheParticle) {
  const Matcher m({{0, "〜ている"}});
  EXPECT_EQ(m.find({tabe(), te(), iru()}), (std::vector<Hit>{{0, 1, 3}}));
  // Token 0 never starts a span.
  EXPECT_TRUE(m.find({te(), iru()}).empty());
  EXPECT_TRUE(m.find({}).empty());
}

TEST(GrammarMatcher, ReadingKeyMatchesTheDictionaryFormOfTheLastToken) {
  const Matcher m({{0, "〜てしまう"}});
  EXPECT_EQ(m.find({tabe(), te(), shimau(), ta()}), (std::vector<Hit>{{0, 1, 3}}));
  // Not for a last token written with kanji.
  const Token kanji = tok("仕舞っ", "仕舞う", "しまっ", "しまう", Pos::verb, {"pos2=非自立可能"});
  EXPECT_TRUE(m.find({tabe(), te(), kanji}).empty());
}

TEST(GrammarMatcher, SpanStartsAndStops) {
  const Matcher m({{0, "〜ている"}, {2, "〜ました"}});
  // A verb after a particle does not start a span; after a verb it does.
  const Token yo = particle("よ", "終助詞");
  const Matcher iruyo({{0, "〜いるよ"}});
  EXPECT_TRUE(iruyo.find({tabe(), te(), iru(), yo}).empty());
  EXPECT_EQ(iruyo.find({tabe(), iru(), yo}), (std::vector<Hit>{{0, 1, 3}}));
  // An aux after an aux does not start: ました only from まし after the verb.
  const Token mashi = tok("まし", "ます", "まし", "ます", Pos::aux, {"pos1=助動詞"});
  EXPECT_EQ(m.find({tabe(), mashi, ta()}), (std::vector<Hit>{{2, 1, 3}}));
  // A symbol ends the span before it, even one written in kana.
  const Token sym = tok("い", "い", "", "", Pos::symbol, {"pos1=補助記号"});
  const Token ru = tok("る", "る", "る", "る", Pos::aux, {"pos1=助動詞"});
  EXPECT_TRUE(m.find({tabe(), te(), sym, ru}).empty());
  const Token kana = tok("い", "い", "い", "い", Pos::other, {"pos1=記号"});
  EXPECT_EQ(m.find({tabe(), te(), kana, ru}), (std::vector<Hit>{{0, 1, 4}}));
  // So does a word in Latin letters without a reading.
  const Token latin = tok("OK", "OK", "", "", Pos::noun, {"pos1=名詞"});
  EXPECT_TRUE(m.find({tabe(), te(), latin, iru()}).empty());
  // Spans are at most 8 tokens long.
  const Matcher long_form({{0, "〜てててててててて"}, {1, "〜ててててててててて"}});
  std::vector<Token> many{tabe()};
  for (int i = 0; i < 9; ++i) many.push_back(te());
  const auto hits = long_form.find(many);
  ASSERT_FALSE(hits.empty());
  for (const auto& h : hits) EXPECT_EQ(h.point, 0u);
}

TEST(GrammarMatcher, TiesBetweenDifferentPatternsGiveNoHit) {
  const std::vector<Token> s{tabe(), te(), iru()};
  // Two texts producing ている with the same rank: no hit.
  EXPECT_TRUE(Matcher({{0, "〜ている"}, {1, "〜ている／〜てある"}}).find(s).empty());
  // Identical texts: the point given first.
  EXPECT_EQ(Matcher({{4, "〜ている"}, {2, "〜ている"}}).find(s), (std::vector<Hit>{{4, 1, 3}}));
  // A primary form outranks a non-primary one.
  EXPECT_EQ(Matcher({{0, "〜ている(だ)"}, {1, "〜ている"}}).find(s), (std::vector<Hit>{{1, 1, 3}}));
  // A later pair with the same index replaces the pattern text.
  EXPECT_EQ(Matcher({{0, "〜ている"}, {1, "〜てある"}, {1, "〜ている"}}).find(s),
            (std::vector<Hit>{{0, 1, 3}}));
}

TEST(GrammarMatcher, ShorterHitsInsideLongerOnesAreDropped) {
  std::vector<Token> s;
  for (const char* c : {"かか", "きき", "くく", "けけ", "ここ", "ささ"})
    s.push_back(tok(c, c, c, c, Pos::noun, {"pos1=名詞"}));
  // (2,5) swallows (3,5).
  EXPECT_EQ(Matcher({{0, "〜くくけけここ"}, {1, "〜けけここ"}}).find(s),
            (std::vector<Hit>{{0, 2, 5}}));
  // (2,4) and (3,5) only overlap: both stay, by start.
  EXPECT_EQ(Matcher({{1, "〜けけここ"}, {0, "〜くくけけ"}}).find(s),
            (std::vector<Hit>{{0, 2, 4}, {1, 3, 5}}));
  // Same start, different ends: the longer one stays.
  EXPECT_EQ(Matcher({{0, "〜くくけけ"}, {1, "〜くくけけここ"}}).find(s),
            (std::vector<Hit>{{1, 2, 5}}));
}

}  // namespace
