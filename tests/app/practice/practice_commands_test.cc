/*
 * Drives practice sessions from start to finish: mechanical drills are answered one after another,
 * an optional production prompt follows, and due reviews are offered at the end. The running
 * session and its reviews live in the state, while the store keeps a snapshot for restarts, the
 * history of finished sessions and the try counts per pattern. A right drill answer moves the
 * session on and a wrong one leaves it in place. Judging needs the analyser, but a session can
 * start without it. Most tests install a session with run() and then compare the returned steps
 * with what was stored.
 */
#include "app/practice/practice_commands.h"

#include <gtest/gtest.h>

#include "app/practice_fixture.h"
#include "base/json_writer.h"
#include "core/drill.h"

namespace {

using tessoru::load_practice_sessions;
using tessoru_core::clock::Clock;
using tessoru_core::drill::DrillKind;
using tessoru_core::drill::MechanicalDrill;
using tessoru_core::drill::ProductionPrompt;
using tessoru_core::session::DrillSession;
using tessoru_test::GrammarRow;

class PracticeCommands : public tessoru_test::PracticeFixture {
 protected:
  void SetUp() override {
    PracticeFixture::SetUp();
    // Two points are loaded, each with a learner sentence of its own, which session starts below
    // turn into drills.
    load_grammar({{"N5", "〜は〜です", "表示判断;例文 私は学生です。", "u", "私は学生です"},
                  {"N5", "〜ている", "表示进行", "u", "毎日走っています"}});
  }

  // Puts a session of the given drills and prompt in place, as a session start would.
  void run(std::vector<std::string> expected, std::optional<ProductionPrompt> prompt,
           std::vector<tessoru::SessionReview> reviews = {}) {
    std::vector<MechanicalDrill> drills;
    for (auto& e : expected) {
      // The sentence is part of the pattern name, so sentences have separate try counts and
      // totals() can look one up by "N5 · " plus its text.
      drills.push_back({DrillKind::substitution, "N5 · " + e, "cue", e,
                        tessoru_core::drill::generate_candidates(e, provider_)});
    }
    auto session = std::make_shared<DrillSession>(std::move(drills), std::move(prompt));
    // The snapshot is written before the state is filled, and both get the same reviews, so memory
    // and store agree when the first answer arrives.
    ASSERT_TRUE(tessoru::save_active_session(store(), *session, reviews, true, clock_));
    state_.session.with([&](auto& slot) { slot = session; });
    state_.session_reviews.with([&](auto& r) { r = reviews; });
  }

  tessoru::StepDto step() { return tessoru::session_step(state_, &provider_); }
  std::optional<tessoru::MechSubmitDto> mech(const std::string& text, bool practiced = true) {
    return tessoru::submit_mechanical(state_, text, practiced, &provider_, clock_);
  }
  std::optional<tessoru::ProdSubmitDto> prod(const std::string& text) {
    return tessoru::submit_production(state_, text, &provider_, clock_);
  }
  tessoru_store::PracticeTotals totals(const std::string& pattern) {
    // Counts are stored under a normalised key, so the pattern goes through practice_key first. A
    // pattern that was never tried gives zeros instead of an error.
    auto stats = store()->practice_stats();
    auto it = stats.find(tessoru_core::drill::practice_key(pattern));
    return it == stats.end() ? tessoru_store::PracticeTotals{} : it->second;
  }

  Clock clock_ = Clock::fixed(tessoru_test::kNow);
};

ProductionPrompt two_markers() {
  // Neither marker occurs in an empty answer, which lets the hint list both.
  return {"〜ている", "用『〜ている』说", {"毎日", "ている"}, std::nullopt};
}

TEST_F(PracticeCommands, StepsOfThreeDrillsAndAProductionStep) {
  // Three drills plus the prompt give a total of 4.
  run({"私は学生です", "毎日走っています", "本を読みます"}, two_markers());
  auto s = step();
  // The target sentence comes first, followed by the variants made by swapping its particle: は
  // becomes が, then も.
  EXPECT_EQ(tessoru_base::json::to_json(s),
            R"({"kind":"mechanical","done":0,"total":4,"pattern":"N5 · 私は学生です","cue":"cue",)"
            R"("candidates":[{"text":"私は学生です","note":"目标句","correct":true},)"
            R"({"text":"私が学生です","note":"非目标助词 は→が","correct":false},)"
            R"({"text":"私も学生です","note":"非目标助词 は→も","correct":false}],)"
            R"("structure":null,"instruction":null,"reference":null,"review_id":null,)"
            R"("review_term":null,"review_left":0})");
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (const char* answer : {"私は学生です", "毎日走っています", "本を読みます"}) {
    auto r = mech(answer);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->passed);
    EXPECT_TRUE(r->comparison.exact);
    seen.emplace_back(r->step.kind, r->step.done);
    EXPECT_EQ(r->step.total, 4u);
  }
  // The step returned with an answer is already the next one, so the third right answer reports
  // "produce" with 3 done.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{
                      {"mechanical", 1}, {"mechanical", 2}, {"produce", 3}}));
  EXPECT_EQ(step().instruction, "用『〜ている』说");

  // A mechanical answer during the production step judges nothing and counts nothing.
  auto during = mech("本を読みます");
  ASSERT_TRUE(during);
  EXPECT_FALSE(during->passed);
  EXPECT_TRUE(during->comparison.diffs.empty());
  EXPECT_FALSE(during->comparison.exact);
  EXPECT_EQ(during->step.kind, "produce");
  // The text equals the third drill's sentence, so a count would have raised this to 2; the single
  // try comes from the loop above.
  EXPECT_EQ(totals("N5 · 本を読みます").tries, 1);

  // An empty production answer names both markers; the session is then done and in the history.
  auto p = prod("");
  ASSERT_TRUE(p);
  EXPECT_EQ(tessoru_base::json::to_json(p->hint),
            R"({"kind":"note","text":"还没识别到「毎日、ている」,可以确认后再试"})");
  EXPECT_EQ(p->step.kind, "done");
  EXPECT_EQ(p->step.done, 4u);
  auto record = load_practice_sessions(store());
  EXPECT_FALSE(record.active);
  ASSERT_EQ(record.history.size(), 1u);
  EXPECT_EQ(record.history[0].target, "N5 · 私は学生です");
  // The history counts drills only, so it says 3 of 3 where the steps above counted 4 with the
  // production step.
  EXPECT_EQ(record.history[0].completed_steps, 3u);
  EXPECT_EQ(record.history[0].total_steps, 3u);

  // Answers to a finished session change nothing; the history keeps its one entry.
  auto again = mech("私は学生です");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->passed);
  ASSERT_TRUE(prod("毎日走っています"));
  EXPECT_EQ(load_practice_sessions(store()).history.size(), 1u);
  EXPECT_EQ(step().kind, "done") << "a finished session stays active";
}

TEST_F(PracticeCommands, WrongAnswersAndSilentPractice) {
  run({"私は学生です", "毎日走っています"}, std::nullopt);
  // Only は was replaced by が, so the difference is purely functional. The answer is still wrong,
  // and the session stays on the first drill.
  auto wrong = mech("私が学生です");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->passed);
  EXPECT_TRUE(wrong->comparison.only_functional);
  EXPECT_EQ(wrong->comparison.diffs[1].kind, "particle");
  EXPECT_EQ(wrong->step.done, 0u);
  // One try, none right, stamped with the fixed time.
  EXPECT_EQ(totals("N5 · 私は学生です"), (tessoru_store::PracticeTotals{1, 0, tessoru_test::kNow}));
  EXPECT_EQ(load_practice_sessions(store()).active->idx, 0u);

  // practiced false: judged and stepped, not counted.
  auto silent = mech("私は学生です", false);
  ASSERT_TRUE(silent && silent->passed);
  EXPECT_EQ(totals("N5 · 私は学生です").tries, 1);
  // The snapshot moves on even though the try isn't counted, so a restart would resume at the
  // second drill.
  EXPECT_EQ(load_practice_sessions(store()).active->idx, 1u);

  auto right = mech("毎日走っています");
  ASSERT_TRUE(right && right->passed);
  EXPECT_EQ(totals("N5 · 毎日走っています"),
            (tessoru_store::PracticeTotals{1, 1, tessoru_test::kNow}));
}

TEST_F(PracticeCommands, LastAnswerWithoutPromptCompletesWithPendingReviews) {
  // Without a prompt the last drill ends the session. The step then shows the first waiting
  // review, id 5, and how many are left, 2.
  run({"私は学生です"}, std::nullopt, {{5, "学生"}, {6, "本"}});
  auto r = mech("私は学生です");
  ASSERT_TRUE(r);
  EXPECT_EQ(tessoru_base::json::to_json(r->step),
            R"({"kind":"done","done":1,"total":1,"pattern":null,"cue":null,"candidates":[],)"
            R"("structure":null,"instruction":null,"reference":null,"review_id":5,)"
            R"("review_term":"学生","review_left":2})");
  // The session is filed at once and does not wait for the reviews.
  EXPECT_EQ(load_practice_sessions(store()).history.size(), 1u);
}

TEST_F(PracticeCommands, NoSessionOrNoAnalyser) {
  // Having no session is reported as a finished one with a total of 0, while submitting an answer
  // yields no value.
  EXPECT_EQ(tessoru_base::json::to_json(step()),
            R"({"kind":"done","done":0,"total":0,"pattern":null,"cue":null,"candidates":[],)"
            R"("structure":null,"instruction":null,"reference":null,"review_id":null,)"
            R"("review_term":null,"review_left":0})");
  EXPECT_FALSE(mech("私"));
  EXPECT_FALSE(prod("私"));

  run({"私は学生です"}, two_markers(), {{5, "学生"}});
  // Without an analyser the answer is refused before anything is judged, so neither the position
  // nor the counts move.
  EXPECT_FALSE(tessoru::submit_mechanical(state_, "私は学生です", true, nullptr, clock_));
  EXPECT_FALSE(tessoru::submit_production(state_, "x", nullptr, clock_));
  EXPECT_EQ(step().done, 0u) << "nothing judged";
  EXPECT_EQ(totals("N5 · 私は学生です").tries, 0);

  // Abandoning drops the session, its reviews and the snapshot.
  EXPECT_TRUE(tessoru::abandon_session(state_));
  EXPECT_EQ(step().total, 0u);
  EXPECT_EQ(step().review_left, 0u);
  EXPECT_FALSE(load_practice_sessions(store()).active);
  EXPECT_TRUE(load_practice_sessions(store()).history.empty());
  EXPECT_TRUE(tessoru::abandon_session(state_)) << "nothing left to remove";

  // The comparison command without an analyser.
  EXPECT_EQ(tessoru_base::json::to_json(tessoru::fsi_compare("私", "私", nullptr)),
            R"({"exact":false,"only_functional":false,"diffs":[]})");
}

TEST_F(PracticeCommands, StartPatternSession) {
  run({"本を読みます"}, std::nullopt);
  // Unknown point or no library: null, the running session untouched.
  EXPECT_FALSE(tessoru::start_pattern_session(state_, "N5", "〜ない", "", &provider_, clock_));
  EXPECT_FALSE(tessoru::start_pattern_session(state_, "N4", "〜ている", "", &provider_, clock_));
  tessoru::AppState bare;
  EXPECT_FALSE(tessoru::start_pattern_session(bare, "N5", "〜ている", "", &provider_, clock_));
  EXPECT_EQ(step().pattern, "N5 · 本を読みます");

  // A new session replaces the running one, which does not reach the history.
  word("学生", clock_.today() - 1, 1);
  auto s = tessoru::start_pattern_session(state_, "N5", "〜ている", " 私は学生です ", &provider_,
                                          clock_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, "mechanical");
  // The given sentence, trimmed, is the first drill, the point's own 毎日走っています is the second, and
  // production is the third step.
  EXPECT_EQ(s->total, 3u);
  EXPECT_EQ(s->pattern, "N5 · 〜ている");
  EXPECT_EQ(s->cue, "意思:表示进行");
  auto record = load_practice_sessions(store());
  ASSERT_TRUE(record.active);
  EXPECT_EQ(record.active->started_at, tessoru_test::kNow);
  EXPECT_EQ(record.active->drills[0].expected, "私は学生です");
  ASSERT_EQ(record.active->reviews.size(), 1u);
  EXPECT_EQ(record.active->reviews[0].term, "学生");
  EXPECT_TRUE(record.history.empty());
  // The reviews are held in the state as well as in the snapshot, since the steps read them from
  // there.
  EXPECT_EQ(state_.session_reviews.with_or(std::size_t{0}, [](auto& r) { return r.size(); }), 1u);

  // Through to the end, the reviews are offered.
  ASSERT_TRUE(mech("私は学生です"));
  ASSERT_TRUE(mech("毎日走っています"));
  // This sentence lacks ている, so it earns only a note, yet it ends the session and brings up the
  // review.
  auto p = prod("毎日学生です");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->hint.kind, "note");
  EXPECT_EQ(p->step.review_term, "学生");
  EXPECT_EQ(tessoru::practice_session_history(state_).size(), 1u);
}

TEST_F(PracticeCommands, DrillWithoutChoicesCanStillBePassed) {
  // Started while the analyser was loading: no choices in memory or in the snapshot.
  auto s = tessoru::start_pattern_session(state_, "N5", "〜は〜です", "", nullptr, clock_);
  ASSERT_TRUE(s);
  // The sentence is added to the returned step alone; the stored drill keeps its empty list, so
  // the choices can still be made later.
  ASSERT_EQ(s->candidates.size(), 1u) << "the sentence itself is offered";
  EXPECT_EQ(s->candidates[0].text, "私は学生です");
  EXPECT_TRUE(s->candidates[0].correct);
  EXPECT_TRUE(load_practice_sessions(store()).active->drills[0].candidates.empty());

  // A restart restores the same choiceless drill; once the analyser is here the choices are made
  // and the answer passes; the next snapshot keeps them.
  auto restored = tessoru::restore_active_session(store());
  ASSERT_TRUE(restored.session);
  // The restored session has to be put into the state by the caller, since restoring only returns
  // it.
  state_.session.with(
      [&](auto& slot) { slot = std::make_shared<DrillSession>(std::move(*restored.session)); });
  // step() passes the analyser, so the missing choices are made at this point: the sentence and
  // two variants.
  EXPECT_EQ(step().candidates.size(), 3u);
  auto r = mech("私は学生です");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->passed);
  EXPECT_EQ(r->step.kind, "produce");
  EXPECT_EQ(load_practice_sessions(store()).active->drills[0].candidates.size(), 3u);
}

TEST_F(PracticeCommands, StoredRecordWithDuplicateKeyReadsEmptyAndIsReplaced) {
  // A repeated key makes the stored record unreadable as a whole. It is read as an empty history
  // and overwritten by the next save, so it can't block practice.
  ASSERT_TRUE(store()->set_pref("practice_sessions", R"({"version":1,"version":1})"));
  EXPECT_TRUE(tessoru::practice_session_history(state_).empty());
  run({"私は学生です"}, std::nullopt);
  ASSERT_TRUE(mech("私は学生です"));
  const auto text = store()->get_pref("practice_sessions");
  ASSERT_TRUE(text);
  // Compared as exact text, because later starts read this format back. completedAt is the fixed
  // clock's time in seconds.
  EXPECT_EQ(*text, R"({"version":1,"active":null,"history":[{"target":"N5 · 私は学生です",)"
                   R"("completedAt":1709294400,"completedSteps":1,"totalSteps":1}]})");
}

TEST_F(PracticeCommands, SessionsWithoutStore) {
  tessoru::AppState bare;
  // Only the grammar is shared. The session then lives purely in memory: answers are judged and
  // passed, nothing is recorded, and the history stays empty.
  bare.grammar = state_.grammar;
  auto s = tessoru::start_pattern_session(bare, "N5", "〜は〜です", "", &provider_, clock_);
  ASSERT_TRUE(s);
  auto r = tessoru::submit_mechanical(bare, "私は学生です", true, &provider_, clock_);
  ASSERT_TRUE(r && r->passed);
  EXPECT_TRUE(tessoru::practice_session_history(bare).empty());
  EXPECT_TRUE(tessoru::abandon_session(bare));
}

}  // namespace
