/*
 * Drives a DrillSession through its two stages, mechanical drills in order and then an optional
 * production prompt, and checks the index, step and progress along the way. Answers are analysed
 * with the stub provider's token table, so what counts as a particle slip or a found marker
 * depends on the words listed there. Further tests cover restoring from saved numbers, the hints
 * for missing markers, and adding choices to drills that were built without them.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include "core/stub_provider.h"

namespace {

using tessoru_core::drill::MechanicalDrill;
using tessoru_core::drill::ProductionPrompt;
using tessoru_core::session::DrillSession;
using tessoru_core::session::ProductionResult;
using tessoru_core::session::Step;

MechanicalDrill drill(std::string expected) {
  return {tessoru_core::drill::DrillKind::substitution, "N5 · P", "cue", std::move(expected), {}};
}

ProductionPrompt prompt(std::vector<std::string> markers) {
  return {"〜ている", "用『〜ている』说一件你自己的事", std::move(markers), std::nullopt};
}

// Gives an empty string for any result other than Note, so a case that expects a hint fails on the
// comparison instead of throwing.
std::string hint_of(const ProductionResult& r) {
  if (auto* n = std::get_if<ProductionResult::Note>(&r.value)) return n->hint;
  return {};
}

TEST(DrillSession, StepsThroughDrillsThenProduction) {
  const auto p = tessoru_test::sample_provider();
  DrillSession s({drill("私は学生です"), drill("毎日走っています")}, prompt({"毎日"}));
  EXPECT_EQ(s.progress(), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));

  // Only は became が, and the stub tags both as particles, so the comparison holds functional
  // errors alone. A wrong answer leaves the index at 0, and the same drill is then answered again.
  auto wrong = s.submit_mechanical("私が学生です", p);
  EXPECT_FALSE(wrong.advanced);
  EXPECT_TRUE(wrong.comparison.only_functional_errors());
  EXPECT_EQ(s.idx(), 0u);

  EXPECT_TRUE(s.submit_mechanical("私は学生です", p).advanced);
  EXPECT_TRUE(s.submit_mechanical("毎日走っています", p).advanced);
  EXPECT_EQ(s.current_step(), Step::produce);
  EXPECT_EQ(s.progress(), (std::pair<std::uint64_t, std::uint64_t>{2, 2}));

  // After the last drill: an empty comparison and no change.
  auto after = s.submit_mechanical("私は学生です", p);
  EXPECT_FALSE(after.advanced);
  EXPECT_FALSE(after.comparison.exact);
  EXPECT_TRUE(after.comparison.diffs.empty());
  EXPECT_EQ(s.idx(), 2u);

  EXPECT_TRUE(std::holds_alternative<ProductionResult::Good>(
      s.submit_production("毎日走っています", p).value));
  EXPECT_TRUE(s.finished());
}

TEST(DrillSession, EmptyAndRestoredSessions) {
  DrillSession empty;
  EXPECT_TRUE(empty.finished());
  EXPECT_EQ(empty.progress(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

  std::vector<MechanicalDrill> five(5, drill("私"));
  // The saved index 7 is past the five drills and is clamped to 5. What follows depends on the
  // prompt and the produced flag: a prompt not yet produced gives the produce step, while no
  // prompt, or one already produced, means finished.
  auto with_prompt = DrillSession::restore(five, prompt({"私"}), 7, false);
  EXPECT_EQ(with_prompt.idx(), 5u);
  EXPECT_EQ(with_prompt.current_step(), Step::produce);
  EXPECT_EQ(with_prompt.progress(), (std::pair<std::uint64_t, std::uint64_t>{5, 5}));
  EXPECT_TRUE(DrillSession::restore(five, std::nullopt, 7, false).finished());
  EXPECT_TRUE(DrillSession::restore(five, prompt({"私"}), 7, true).finished());
  EXPECT_EQ(DrillSession::restore(five, std::nullopt, 2, false).current_step(), Step::mechanical);
}

TEST(DrillSession, ProductionMarkers) {
  const auto p = tessoru_test::sample_provider();
  struct Case {
    std::vector<std::string> markers;
    const char* answer;
    std::string hint;  // empty: Good
  };
  // The hint names just the markers that were not found: 毎日 is in the first answer, so ている stands
  // alone, while the empty answer lists both, joined by 、.
  const std::vector<Case> cases{
      // ている is not in 走っています: no surface holds it and no lemma equals it.
      {{"毎日", "ている"}, "毎日走っています", "还没识别到「ている」,可以确认后再试"},
      // A marker in dictionary form is found through a token's lemma.
      {{"食べる"}, "昨日ケーキを食べた", ""},
      {{"毎日", "ている"}, "", "还没识别到「毎日、ている」,可以确认后再试"},
  };
  for (const auto& c : cases) {
    DrillSession s({}, prompt(c.markers));
    const auto r = s.submit_production(c.answer, p);
    if (c.hint.empty()) {
      EXPECT_TRUE(std::holds_alternative<ProductionResult::Good>(r.value)) << c.answer;
    } else {
      EXPECT_EQ(hint_of(r), c.hint) << c.answer;
    }
    // An attempt counts as produced even when it only earned a hint.
    EXPECT_TRUE(s.produced());
  }

  // Nothing to check: no prompt, or no markers; produced is still set, even mid-session.
  DrillSession none({drill("私")}, std::nullopt);
  EXPECT_TRUE(
      std::holds_alternative<ProductionResult::Unsure>(none.submit_production("x", p).value));
  EXPECT_TRUE(none.produced());
  EXPECT_EQ(none.current_step(), Step::mechanical);
  DrillSession bare({}, prompt({}));
  EXPECT_TRUE(
      std::holds_alternative<ProductionResult::Unsure>(bare.submit_production("x", p).value));
}

TEST(DrillSession, DrillsBuiltWithoutAnalyserGetTheirChoicesLater) {
  const auto p = tessoru_test::sample_provider();
  DrillSession s({drill("私は学生です")}, std::nullopt);
  EXPECT_TRUE(s.fill_missing_candidates(p));
  ASSERT_EQ(s.drills()[0].candidates.size(), 3u);
  EXPECT_TRUE(s.drills()[0].candidates[0].correct);
  // The drill has its choices by now, so a second call changes nothing and reports false.
  EXPECT_FALSE(s.fill_missing_candidates(p));
}

}  // namespace
