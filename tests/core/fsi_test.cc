#include "core/fsi.h"

#include <gtest/gtest.h>

#include "core/stub_provider.h"

namespace {

using tessoru_core::fsi::compare;
using tessoru_core::fsi::Comparison;
using tessoru_core::fsi::Diff;
using tessoru_core::lang::Pos;
using K = Diff::Kind;

Diff d(K kind, std::string e, std::string g = {}) {
  return {kind, std::move(e), std::move(g)};
}

tessoru_test::StubProvider letters() {
  // Single letters with a part of speech each, for alignments written by hand.
  tessoru_test::StubProvider p;
  p.add("N", Pos::noun).add("M", Pos::noun).add("P", Pos::particle).add("Q", Pos::particle);
  p.add("V", Pos::verb).add("W", Pos::verb).add("A", Pos::aux).add("X", Pos::noun);
  p.add("Y", Pos::noun).add("Z", Pos::noun).add("U", Pos::noun);
  return p;
}

TEST(Compare, ParticleSlip) {
  const auto p = tessoru_test::sample_provider();
  const Comparison c = compare("私は学生です", "私が学生です", p);
  EXPECT_EQ(c.diffs, (std::vector<Diff>{Diff::same("私"), d(K::Particle, "は", "が"),
                                        Diff::same("学生"), Diff::same("です")}));
  EXPECT_FALSE(c.exact);
  EXPECT_TRUE(c.only_functional_errors());
}

TEST(Compare, IdenticalAndEmptyTexts) {
  const auto p = tessoru_test::sample_provider();
  const Comparison same = compare("私は学生です", "私は学生です", p);
  EXPECT_TRUE(same.exact);
  EXPECT_FALSE(same.only_functional_errors());
  EXPECT_EQ(same.diffs.size(), 4u);

  const Comparison empty = compare("", "", p);
  EXPECT_TRUE(empty.exact);
  EXPECT_TRUE(empty.diffs.empty());

  EXPECT_EQ(compare("私は", "", p).diffs,
            (std::vector<Diff>{Diff::missing("私"), Diff::missing("は")}));
  EXPECT_EQ(compare("", "私は", p).diffs,
            (std::vector<Diff>{Diff::extra("私"), Diff::extra("は")}));
  EXPECT_FALSE(compare("", "私", p).exact);
}

TEST(Compare, Alignments) {
  const auto p = letters();
  struct Case {
    const char* expected;
    const char* answer;
    std::vector<Diff> diffs;
  };
  const std::vector<Case> cases{
      // Substitutions classified by the two parts of speech.
      {"NP", "NN", {Diff::same("N"), d(K::Word, "P", "N")}},
      {"NA", "NV", {Diff::same("N"), d(K::Conjugation, "A", "V")}},
      {"VN", "PN", {d(K::Word, "V", "P"), Diff::same("N")}},
      {"NP", "NQ", {Diff::same("N"), d(K::Particle, "P", "Q")}},
      {"VW", "WV", {Diff::missing("V"), Diff::same("W"), Diff::extra("V")}},
      {"NV", "NW", {Diff::same("N"), d(K::Conjugation, "V", "W")}},
      // A word added in the middle.
      {"NPV", "NPMV", {Diff::same("N"), Diff::same("P"), Diff::extra("M"), Diff::same("V")}},
      // Nothing in common: Delete X, Delete Y, Insert Z, Insert U; paired greedily.
      {"XY", "ZU", {Diff::missing("X"), d(K::Word, "Y", "Z"), Diff::extra("U")}},
  };
  for (const auto& c : cases) {
    const Comparison got = compare(c.expected, c.answer, p);
    EXPECT_EQ(got.diffs, c.diffs) << c.expected << " / " << c.answer;
    EXPECT_FALSE(got.exact);
  }
  EXPECT_FALSE(compare("NP", "NN", p).only_functional_errors());
  EXPECT_TRUE(compare("NA", "NV", p).only_functional_errors());
}

TEST(Compare, LongTextsStayBoundedAndValid) {
  // Two 200,000-character texts of one token per character that differ near both ends and in the
  // middle: far beyond the aligned bound, the answer still accounts for every token in order.
  const auto p = letters();
  std::string expected(200000, 'N');
  std::string answer = expected;
  answer[3] = 'M';
  answer[100000] = 'P';
  answer[199990] = 'M';
  const Comparison c = compare(expected, answer, p);
  EXPECT_FALSE(c.exact);
  std::string rebuilt_expected;
  std::string rebuilt_answer;
  for (const auto& diff : c.diffs) {
    switch (diff.kind) {
      case K::Same:
        rebuilt_expected += diff.expected;
        rebuilt_answer += diff.expected;
        break;
      case K::Missing:
        rebuilt_expected += diff.expected;
        break;
      case K::Extra:
        rebuilt_answer += diff.got;
        break;
      default:
        rebuilt_expected += diff.expected;
        rebuilt_answer += diff.got;
    }
  }
  EXPECT_EQ(rebuilt_expected, expected);
  EXPECT_EQ(rebuilt_answer, answer);
  // The first slip is inside the aligned part and comes out as a word substitution.
  EXPECT_EQ(c.diffs[3], d(K::Word, "N", "M"));

  EXPECT_TRUE(compare(expected, expected, p).exact);
}

}  // namespace
