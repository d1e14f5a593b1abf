/*
 * Tests how pronunciation or grammar drills get their wrong alternatives: generate_candidates
 * tokenizes a sentence and swaps one particle or ます ending at a time, putting the target sentence
 * first. Stub providers supply the tokens, so the expected lists depend on the words and tags
 * registered with them. The level codes and the practice key are checked at the end on their own.
 */
#include "core/drill.h"

#include <gtest/gtest.h>

#include "core/curriculum.h"
#include "core/stub_provider.h"

namespace {

using tessoru_core::curriculum::JlptLevel;
using tessoru_core::drill::DrillCandidate;
using tessoru_core::drill::generate_candidates;
using tessoru_core::drill::practice_key;
using tessoru_core::lang::Pos;

// The note names the swap, so comparing notes alone shows which variants were kept and in what
// order.
std::vector<std::string> notes(const std::vector<DrillCandidate>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.note);
  return out;
}

// Each variant changes a single token. The flag is true only for the target sentence, and は yields
// が and then も.
TEST(GenerateCandidates, ParticleVariantsOfWatashiWaGakuseiDesu) {
  const auto p = tessoru_test::sample_provider();
  EXPECT_EQ(generate_candidates("私は学生です", p),
            (std::vector<DrillCandidate>{{"私は学生です", "目标句", true},
                                         {"私が学生です", "非目标助词 は→が", false},
                                         {"私も学生です", "非目标助词 は→も", false}}));
}

TEST(GenerateCandidates, MasuFormsAndTokensThatAddNothing) {
  auto p = tessoru_test::sample_provider();
  // A masu token gives three forms in table order.
  EXPECT_EQ(
      generate_candidates("読みます", p),
      (std::vector<DrillCandidate>{{"読みます", "目标句", true},
                                   {"読みました", "非目标形式 过去:ます→ました", false},
                                   {"読みません", "非目标形式 否定:ます→ません", false},
                                   {"読みましょう", "非目标形式 意志/劝诱:ます→ましょう", false}}));
  // の is a particle outside the table; から is spelled like nothing listed; と tagged as a noun
  // is no particle; です is an auxiliary other than ます.
  p.add("と", Pos::noun).add("から", Pos::particle);
  // Without a usable swap, the target is still returned as the only candidate, even for empty
  // text.
  for (const char* text : {"私の本", "本から", "本と本", "学生です", ""}) {
    const auto got = generate_candidates(text, p);
    ASSERT_EQ(got.size(), 1u) << text;
    EXPECT_EQ(got[0], (DrillCandidate{text, "目标句", true})) << text;
  }
}

TEST(GenerateCandidates, VariantsRebuiltFromTokensLoseUntokenisedText) {
  // The stub drops nothing, so write a provider that skips the blank the way an analyser can.
  struct Skipping : tessoru_test::StubProvider {
    // Removes the blank before delegating, so the token surfaces no longer add up to the input.
    std::vector<Token> tokenize(std::string_view text) const override {
      std::string joined;
      for (char c : text)
        if (c != ' ') joined += c;
      return StubProvider::tokenize(joined);
    }
  };
  Skipping p;
  p.add("私", Pos::pron).add("は", Pos::particle).add("学生", Pos::noun);
  const auto got = generate_candidates("私は 学生", p);
  ASSERT_EQ(got.size(), 3u);
  // The target is returned exactly as passed in, while variants are joined from token surfaces and
  // so lose the blank.
  EXPECT_EQ(got[0].text, "私は 学生");
  EXPECT_EQ(got[1].text, "私が学生");
}

// At most seven variants are kept besides the target. The expected positions equal i * (n - 1) / 6
// rounded down, for i from 0 to 6. With n = 9 this gives 0, 1, 2, 4, 5, 6, 8, so the first and
// last variants survive and the gaps fall in between.
TEST(GenerateCandidates, ThinningPicksSpreadEvenly) {
  const auto p = tessoru_test::sample_provider();
  // Seven variants: returned whole (eight candidates).
  EXPECT_EQ(generate_candidates("私は本を読みます", p).size(), 8u);

  // Nine variants: positions 0, 1, 2, 4, 5, 6, 8.
  EXPECT_EQ(notes(generate_candidates("私は本を毎日に読みます", p)),
            (std::vector<std::string>{"目标句", "非目标助词 は→が", "非目标助词 は→も",
                                      "非目标助词 を→が", "非目标助词 に→で", "非目标助词 に→へ",
                                      "非目标形式 过去:ます→ました",
                                      "非目标形式 意志/劝诱:ます→ましょう"}));
  // Eight variants: positions 0..5 and 7; the one at 6 (で→に) is left out.
  EXPECT_EQ(notes(generate_candidates("私は本を毎日に昨日で", p)),
            (std::vector<std::string>{"目标句", "非目标助词 は→が", "非目标助词 は→も",
                                      "非目标助词 を→が", "非目标助词 を→に", "非目标助词 に→で",
                                      "非目标助词 に→へ", "非目标助词 で→を"}));
}

TEST(Curriculum, LevelCodes) {
  struct Case {
    const char* code;
    std::optional<JlptLevel> level;
  };
  // Case does not matter, but the code must match as a whole: surrounding blanks, extra digits and
  // levels outside 1 to 5 give no value.
  for (const auto& c : std::vector<Case>{{"n3", JlptLevel::N3},
                                         {"N1", JlptLevel::N1},
                                         {"n5", JlptLevel::N5},
                                         {" N3", std::nullopt},
                                         {"N33", std::nullopt},
                                         {"N0", std::nullopt},
                                         {"N6", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(JlptLevel::from_code(c.code), c.level) << c.code;
  }
  EXPECT_EQ(JlptLevel(JlptLevel::N2).code(), "N2");
  // A default-constructed level is N5, so a caller that needs to detect a bad code has to test the
  // optional from from_code.
  EXPECT_EQ(JlptLevel().code(), "N5");
}

TEST(PracticeKey, FnvOfThePatternBytes) {
  EXPECT_EQ(practice_key("N4 · 〜ている"), "36463e6bd6ce5791");
  // Hashing no bytes leaves the 64-bit FNV offset basis, printed as 16 lowercase hex digits.
  EXPECT_EQ(practice_key(""), "cbf29ce484222325");
  // This is the FNV-1a result, which XORs the byte in before multiplying; the other order would
  // give a different key.
  EXPECT_EQ(practice_key("a"), "af63dc4c8601ec8c");
}

}  // namespace
