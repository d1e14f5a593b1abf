/*
 * Pins how practice sessions are kept as one JSON text under the practice_sessions preference: an
 * optional active snapshot beside a newest-first history. Tests write through the save and
 * complete calls, or put raw text into the preference, then read back through load, history and
 * restore. Completing records an entry only while a snapshot is stored, so a session must be saved
 * before it is completed. Fixed clocks supply the times, which lets stored text be compared
 * exactly.
 */
#include "app/practice/practice_record.h"

#include <gtest/gtest.h>

#include "app/practice_fixture.h"

namespace {

using tessoru::discard_active_session;
using tessoru::load_practice_sessions;
using tessoru::practice_session_history;
using tessoru::restore_active_session;
using tessoru::save_active_session;
using tessoru_core::clock::Clock;
using tessoru_core::drill::DrillKind;
using tessoru_core::drill::MechanicalDrill;
using tessoru_core::drill::ProductionPrompt;
using tessoru_core::session::DrillSession;

MechanicalDrill drill(std::string expected) {
  return {DrillKind::substitution, "N5 · P", "cue", std::move(expected), {}};
}
ProductionPrompt prompt() {
  return {"P", "用『P』说", {"P"}, std::nullopt};
}

class PracticeRecordStore : public tessoru_test::PracticeFixture {
 protected:
  // Returns the raw preference text, with a marker that tells an absent preference from a stored
  // one.
  std::string stored() { return store()->get_pref("practice_sessions").value_or("<none>"); }
  // Saves before completing, since completing without a snapshot adds no entry. The session has
  // one drill, no prompt and no answer, so its entry counts 0 of 1 steps and takes the pattern as
  // target.
  void complete(const std::string& pattern, std::int64_t at) {
    DrillSession s({{DrillKind::substitution, pattern, "c", "e", {}}}, std::nullopt);
    ASSERT_TRUE(save_active_session(store(), s, {}, true, Clock::fixed(at)));
    tessoru::complete_active_session(store(), s, Clock::fixed(at));
  }
};

TEST_F(PracticeRecordStore, UnusableTextsCountAsEmptyAndAreReplacedByTheNextWrite) {
  const std::string history_of_one =
      R"({"version":1,"active":null,"history":[{"target":"X","completedAt":5,"completedSteps":0,"totalSteps":1}]})";
  // Four ways to be unusable: not JSON, a repeated key, text after the closing brace, and a
  // version other than 1.
  for (const std::string& text :
       {std::string("not json"), std::string(R"({"version":1,"version":1})"),
        std::string(R"({"version":1} x)"), std::string(R"({"version":2,"history":[]})")}) {
    ASSERT_TRUE(store()->set_pref("practice_sessions", text));
    EXPECT_FALSE(load_practice_sessions(store()).active) << text;
    EXPECT_TRUE(practice_session_history(store()).empty()) << text;
    EXPECT_FALSE(restore_active_session(store()).session) << text;
    EXPECT_TRUE(discard_active_session(store())) << text;
    // Discarding succeeds with nothing to remove, and the unusable text stays byte for byte until
    // a real change.
    EXPECT_EQ(stored(), text) << "nothing is written while nothing changes";

    complete("X", 5);
    EXPECT_EQ(stored(), history_of_one) << text;
  }
  // Without a store: empty, false, nothing.
  EXPECT_FALSE(save_active_session(nullptr, DrillSession(), {}, true));
  EXPECT_TRUE(discard_active_session(nullptr));
  EXPECT_TRUE(practice_session_history(nullptr).empty());
  EXPECT_FALSE(restore_active_session(nullptr).session);
}

TEST_F(PracticeRecordStore, StartTimeSurvivesStepsAndResetsWhenFresh) {
  DrillSession s({drill("a"), drill("b")}, prompt());
  ASSERT_TRUE(save_active_session(store(), s, {{7, "走る"}}, true, Clock::fixed(100)));
  // The false flag continues the session: the start stays 100 although the clock reads 200, while
  // the reviews are replaced by the empty list.
  ASSERT_TRUE(save_active_session(store(), s, {}, false, Clock::fixed(200)));
  auto record = load_practice_sessions(store());
  EXPECT_EQ(record.active->started_at, 100);
  EXPECT_TRUE(record.active->reviews.empty());
  ASSERT_TRUE(save_active_session(store(), s, {}, true, Clock::fixed(300)));
  EXPECT_EQ(load_practice_sessions(store()).active->started_at, 300);
  ASSERT_TRUE(discard_active_session(store()));
  // The discard left no earlier start to carry over, so even a continuing save takes the clock's
  // 400.
  ASSERT_TRUE(save_active_session(store(), s, {}, false, Clock::fixed(400)));
  EXPECT_EQ(load_practice_sessions(store()).active->started_at, 400);
  // A clock before 1970 reads as 0.
  ASSERT_TRUE(save_active_session(store(), s, {}, true, Clock::fixed(-50)));
  EXPECT_EQ(load_practice_sessions(store()).active->started_at, 0);
}

TEST_F(PracticeRecordStore, HistoryKeepsTheNewestTwenty) {
  tessoru::complete_active_session(store(), DrillSession(), Clock::fixed(1));
  EXPECT_EQ(stored(), "<none>") << "no snapshot, no entry";
  // One completion more than the limit of twenty, so S1 drops out and S2 becomes the oldest entry.
  for (int i = 1; i <= 21; ++i) complete("S" + std::to_string(i), i);
  auto history = practice_session_history(store());
  ASSERT_EQ(history.size(), 20u);
  EXPECT_EQ(history.front().target, "S21");
  EXPECT_EQ(history.back().target, "S2");
  EXPECT_EQ(history.front().completed_at, 21);
  EXPECT_EQ(history.front().total_steps, 1u);

  // A longer history written elsewhere is answered whole and cut at the next completion.
  auto record = load_practice_sessions(store());
  // Pads the twenty entries to 25 with copies of the oldest one.
  record.history.resize(25, record.history.back());
  ASSERT_TRUE(tessoru::save_practice_sessions(store(), record));
  EXPECT_EQ(practice_session_history(store()).size(), 25u);
  complete("S22", 22);
  EXPECT_EQ(practice_session_history(store()).size(), 20u);
}

TEST_F(PracticeRecordStore, RestoreResumesOrRemovesTheSnapshot) {
  // Writes the record as raw text, so snapshots that a live session would not produce can be
  // tried. The entry H shows whether removing a snapshot leaves the history alone.
  auto put = [&](const std::string& snapshot) {
    ASSERT_TRUE(store()->set_pref(
        "practice_sessions",
        R"({"version":1,"active":)" + snapshot +
            R"(,"history":[{"target":"H","completedAt":1,"completedSteps":1,"totalSteps":1}]})"));
  };
  const std::string drills =
      R"([{"kind":"substitution","pattern":"p","cue":"c","expected":"e","candidates":[]}])";
  const std::string production = R"({"structure":"s","instruction":"i","mustInclude":[]})";
  // The version here belongs to the snapshot and is separate from the record's own version, which
  // put keeps at 1.
  auto snapshot = [&](const std::string& ds, std::uint64_t idx, const std::string& prod,
                      const std::string& version = "1") {
    return R"({"version":)" + version + R"(,"startedAt":1,"target":"t","drills":)" + ds +
           R"(,"idx":)" + std::to_string(idx) + R"(,"production":)" + prod +
           R"(,"produced":false,"reviews":[{"id":3,"term":"語"}]})";
  };

  // Index past the end with an unanswered prompt: resumes at the production step.
  put(snapshot(drills, 7, production));
  auto r = restore_active_session(store());
  ASSERT_TRUE(r.session);
  // The stored 7 is clamped to 1, the number of drills, which is the position of the production
  // step.
  EXPECT_EQ(r.session->idx(), 1u);
  ASSERT_EQ(r.reviews.size(), 1u);
  EXPECT_EQ(r.reviews[0].word_id, 3);
  EXPECT_EQ(r.reviews[0].term, "語");
  EXPECT_TRUE(load_practice_sessions(store()).active) << "a resumable snapshot stays";

  // No drills, a prompt: resumes. No drills, no prompt: removed.
  put(snapshot("[]", 0, production));
  EXPECT_TRUE(restore_active_session(store()).session);

  // The last two hold a prompt that could be resumed, yet are removed: one for a drill kind with a
  // capital S, the other for snapshot version 2 inside a version 1 record.
  const std::vector<std::string> removed{
      snapshot(drills, 7, "null"),  // clamped to the end, nothing left
      snapshot("[]", 0, "null"),
      snapshot(
          R"([{"kind":"Substitution","pattern":"p","cue":"c","expected":"e","candidates":[]}])", 0,
          production),
      snapshot(drills, 0, production, "2"),
  };
  for (const auto& s : removed) {
    put(s);
    auto gone = restore_active_session(store());
    EXPECT_FALSE(gone.session) << s;
    EXPECT_TRUE(gone.reviews.empty()) << s;
    // Loaded after the restore, because it is the restore that takes the snapshot out of the
    // store.
    auto record = load_practice_sessions(store());
    EXPECT_FALSE(record.active) << s;
    EXPECT_EQ(record.history.size(), 1u) << "the history stays: " << s;
  }
}

}  // namespace
