#include "core/wordunit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/token_builder.h"

namespace {

using namespace tessoru_test;
using tessoru_core::wordunit::merge;
using tessoru_core::wordunit::merge_rules;
using tessoru_core::wordunit::merge_with_dict;
using tessoru_core::wordunit::Part;
using tessoru_core::wordunit::Unit;

std::vector<std::string> surfaces(const std::vector<Unit>& units) {
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(u.surface);
  return out;
}

using Strings = std::vector<std::string>;

Token suru() {
  return tok("し", "為る", "し", "する", Pos::verb,
             {"cType=サ行変格", "cForm=連用形-一般", "pos1=動詞", "pos2=非自立可能"});
}
Token masu() {
  return tok("ます", "ます", "ます", "ます", Pos::aux, {"cForm=終止形-一般", "pos1=助動詞"});
}
Token desu() {
  return tok("です", "です", "です", "です", Pos::aux, {"pos1=助動詞"});
}
Token san() {
  return tok("さん", "さん", "さん", "さん", Pos::other,
             {"pos1=接尾辞", "pos2=名詞的", "pos3=一般"});
}
Token sore() {
  return tok("それ", "其れ", "それ", "それ", Pos::pron, {"pos1=代名詞"});
}

TEST(WordUnits, TeIruFormsOneUnitWithThreeParts) {
  EXPECT_TRUE(merge_rules({}).empty());
  const auto units = merge_rules({tabe(), te(), iru()});
  ASSERT_EQ(units.size(), 1u);
  const Unit& u = units[0];
  EXPECT_EQ(u.surface, "食べている");
  EXPECT_EQ(u.reading, "たべている");
  EXPECT_EQ(u.lemma, "食べる");
  EXPECT_EQ(u.lemma_reading, "たべる");
  EXPECT_EQ(u.pos, Pos::verb);
  EXPECT_EQ(u.tags, tabe().tags);
  EXPECT_TRUE(u.merged);
  ASSERT_EQ(u.parts.size(), 3u);
  // A part carries the token's dictionary-form reading and its cForm value.
  EXPECT_EQ(u.parts[0], (Part{"食べ", "食べる", "たべる", "連用形-一般", Pos::verb}));
  EXPECT_EQ(u.parts[1], (Part{"て", "て", "て", "", Pos::particle}));
  EXPECT_EQ(u.parts[2], (Part{"いる", "居る", "いる", "終止形-一般", Pos::verb}));
  EXPECT_EQ(merge({tabe(), te(), iru()}), units);
}

TEST(WordUnits, RuleTable) {
  const Token de_case = particle("で", "格助詞");
  const Token de_conj = tok("で", "て", "で", "て", Pos::particle, {"pos1=助詞", "pos2=接続助詞"});
  const Token nonde = tok("飲ん", "飲む", "のん", "のむ", Pos::verb, {"pos1=動詞", "pos2=一般"});
  const Token ba = particle("ば", "接続助詞");
  struct Case {
    const char* name;
    std::vector<Token> tokens;
    Strings units;
  };
  const std::vector<Case> cases{
      // し is non-independent but follows a noun that does not end in て/で; ます joins し.
      {"benkyou shimasu", {noun("勉強", "べんきょー"), suru(), masu()}, {"勉強", "します"}},
      {"case particle de", {noun("東京", "とーきょー", "固有名詞"), de_case}, {"東京", "で"}},
      {"conjunctive de after verb", {nonde, de_conj, iru()}, {"飲んでいる"}},
      {"conjunctive de after noun", {noun("雨", "あめ"), de_conj}, {"雨", "で"}},
      {"other conjunctive particle", {tabe(), ba}, {"食べ", "ば"}},
      {"aux after noun", {noun("学生", "がくせー"), desu()}, {"学生", "です"}},
      {"aux after aux", {tabe(), masu(), desu()}, {"食べますです"}},
      {"aux first", {desu()}, {"です"}},
      {"suffix after noun", {noun("田中", "たなか", "固有名詞"), san()}, {"田中さん"}},
      {"suffix after particle", {particle("に", "格助詞"), san()}, {"に", "さん"}},
      // 非自立 verb after a verb joins (previous token inflecting), after a particle not.
      {"non-independent after verb", {tabe(), iru()}, {"食べいる"}},
      {"non-independent after particle", {particle("が", "格助詞"), iru()}, {"が", "いる"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surfaces(merge_rules(c.tokens)), c.units) << c.name;
    // The join kinds start exactly the units that merge_rules makes.
    const auto kinds = tessoru_core::wordunit::join_kinds(c.tokens);
    ASSERT_EQ(kinds.size(), c.tokens.size()) << c.name;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), tessoru_core::wordunit::Join::starts),
              static_cast<std::ptrdiff_t>(c.units.size()))
        << c.name;
  }
  using tessoru_core::wordunit::Join;
  EXPECT_EQ(tessoru_core::wordunit::join_kinds({tabe(), te(), iru()}),
            (std::vector<Join>{Join::starts, Join::ending, Join::ending}));
  EXPECT_EQ(tessoru_core::wordunit::join_kinds({noun("田中", "たなか", "固有名詞"), san(), masu()}),
            (std::vector<Join>{Join::starts, Join::suffix, Join::starts}));
}

TEST(WordUnits, SuffixJoinsMakeAWordOfTheirOwn) {
  const Token kan = tok("館", "館", "かん", "かん", Pos::other, {"pos1=接尾辞", "pos2=名詞的"});
  const Token sei = tok("生", "生", "せー", "せい", Pos::other, {"pos1=接尾辞", "pos2=名詞的"});
  const Token kata = tok("方", "方", "かた", "かた", Pos::other, {"pos1=接尾辞", "pos2=名詞的"});
  const Token tachi = tok("たち", "達", "たち", "たち", Pos::other, {"pos1=接尾辞", "pos2=名詞的"});
  const Token daigaku = tok("大学", "大学", "だいがく", "だいがく", Pos::noun,
                            {"pos1=名詞", "pos2=普通名詞", "pos3=一般"});
  struct Case {
    std::vector<Token> tokens;
    const char *lemma, *lemma_reading, *reading;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{noun("図書", "としょ"), kan}, "図書館", "としょかん", "としょかん"},
           // The written kana, not the pronunciation (せい, not せー).
           {{daigaku, sei}, "大学生", "だいがくせい", "だいがくせー"},
           // An inflected host is read as written (たべ), not as its dictionary form (たべる).
           {{tabe(), kata}, "食べ方", "たべかた", "たべかた"},
           // Two suffixes: the whole is the word.
           {{daigaku, sei, tachi}, "大学生たち", "だいがくせいたち", "だいがくせーたち"},
           {{sore(), tachi}, "それたち", "それたち", "それたち"},
       }) {
    const auto units = merge_rules(c.tokens);
    ASSERT_EQ(units.size(), 1u) << c.lemma;
    EXPECT_EQ(units[0].lemma, c.lemma);
    EXPECT_EQ(units[0].lemma_reading, c.lemma_reading) << c.lemma;
    EXPECT_EQ(units[0].reading, c.reading) << c.lemma;
    // The parts keep their own lemmas and readings.
    EXPECT_EQ(units[0].parts[0].lemma, c.tokens[0].lemma);
    EXPECT_EQ(units[0].parts.back().reading, c.tokens.back().lemma_reading);
  }

  // Units joined by the other rules keep their first token's lemma; a suffix after a particle
  // starts a unit that is its own lemma.
  const auto units = merge_rules({tabe(), masu(), particle("に", "格助詞"), san()});
  ASSERT_EQ(surfaces(units), (Strings{"食べます", "に", "さん"}));
  EXPECT_EQ(units[0].lemma, "食べる");
  EXPECT_EQ(units[0].lemma_reading, "たべる");
  EXPECT_EQ(units[2].lemma, "さん");
  EXPECT_EQ(units[2].lemma_reading, "さん");
}

TEST(WordUnits, RuleThreeLooksAtThePreviousTokenNotTheUnit) {
  // 勉強 + し + て + いる: いる follows the token て, so it joins the unit して.
  const auto units = merge_rules({noun("勉強", "べんきょー"), suru(), te(), iru()});
  EXPECT_EQ(surfaces(units), (Strings{"勉強", "している"}));
  EXPECT_EQ(units[1].lemma, "為る");
}

TEST(WordUnits, DictionaryPassFusesKnownHeadwordsAndFixedParticlePairs) {
  const std::set<std::string> known{"それでは", "天気予報"};
  const auto in_dict = [&](std::string_view s) { return known.count(std::string(s)) > 0; };
  const auto nothing = [](std::string_view) { return false; };
  const Token de_case = particle("で", "格助詞");
  const Token wa = particle("は", "係助詞", "わ");

  const auto sorede = merge_with_dict({sore(), de_case, wa}, in_dict);
  ASSERT_EQ(surfaces(sorede), Strings{"それでは"});
  EXPECT_EQ(sorede[0].lemma, "それでは");
  EXPECT_EQ(sorede[0].lemma_reading, "それでは");  // particles give their surface, not わ
  EXPECT_EQ(sorede[0].pos, Pos::pron);
  EXPECT_EQ(sorede[0].parts.size(), 3u);
  EXPECT_TRUE(sorede[0].merged);
  EXPECT_EQ(surfaces(merge_with_dict({sore(), de_case, wa}, nothing)),
            (Strings{"それ", "で", "は"}));

  // には after a noun needs no dictionary.
  const auto niwa =
      merge_with_dict({noun("学校", "がっこー"), particle("に", "格助詞"), wa}, nothing);
  ASSERT_EQ(surfaces(niwa), (Strings{"学校", "には"}));
  EXPECT_EQ(niwa[1].reading, "には");
  EXPECT_EQ(surfaces(merge_with_dict({particle("と", "格助詞"), wa}, nullptr)), Strings{"とは"});
  EXPECT_EQ(
      surfaces(merge_with_dict({particle("より", "格助詞"), particle("も", "係助詞")}, nothing)),
      Strings{"よりも"});
  EXPECT_EQ(
      surfaces(merge_with_dict({particle("で", "格助詞"), particle("も", "係助詞")}, nothing)),
      (Strings{"で", "も"}));

  // Compound nouns: both common nouns and a known headword.
  EXPECT_EQ(surfaces(merge_with_dict({noun("天気", "てんき"), noun("予報", "よほー")}, in_dict)),
            Strings{"天気予報"});
  EXPECT_EQ(surfaces(merge_with_dict({noun("天気", "てんき"), noun("予報", "よほー", "固有名詞")},
                                     in_dict)),
            (Strings{"天気", "予報"}));
}

TEST(WordUnits, MergedUnitsStayOutOfTheDictionaryPass) {
  std::vector<std::string> asked;
  const auto record = [&](std::string_view s) {
    asked.emplace_back(s);
    return true;
  };
  // 食べて is merged; the following は must not fuse with it even though the test says yes.
  const auto units = merge_with_dict({tabe(), te(), particle("は", "係助詞", "わ")}, record);
  EXPECT_EQ(surfaces(units), (Strings{"食べて", "は"}));
  EXPECT_TRUE(asked.empty());

  // A fused unit is not looked at again: 天気予報 + 番組 stays two units.
  const auto chain = merge_with_dict(
      {noun("天気", "てんき"), noun("予報", "よほー"), noun("番組", "ばんぐみ")}, record);
  EXPECT_EQ(surfaces(chain), (Strings{"天気予報", "番組"}));
}

}  // namespace
