/*
 * Tests how practice sessions are saved and restored. A live session's state is turned into a
 * snapshot, the snapshot is written inside a record as compact JSON, and the reverse path reads
 * the text and rebuilds a session. Reading checks the structure strictly, while rebuilding a
 * session separately checks the drill kinds and the snapshot version. A prompt's reference clip is
 * not carried through the snapshot.
 */
#include "core/practice_record.h"

#include <gtest/gtest.h>

namespace {

using namespace tessoru_core::practice;
using tessoru_core::corpus::ClipSource;
using tessoru_core::drill::DrillKind;
using tessoru_core::drill::MechanicalDrill;
using tessoru_core::drill::ProductionPrompt;
using tessoru_core::session::DrillSession;

// The negative start time, the quotes and the line feed are there to exercise signed numbers and
// escaping. The version and produced members keep their defaults, which the expected text shows as
// 1 and false.
PracticeSessions sample_record() {
  PracticeSessions r;
  SessionSnapshot s;
  s.started_at = -5;
  s.target = "N4 · 〜ている";
  s.drills.push_back({"substitution",
                      "N4 · 〜ている",
                      "意思:\"进行\"\n",
                      "食べている",
                      {{"食べている", "目标句", true}}});
  s.idx = 1;
  s.production = SessionProductionSnapshot{"〜ている", "用『〜ている』", {"ている", "勉強"}};
  s.reviews.push_back({42, "勉強"});
  r.active = s;
  r.history.push_back({"N5 · 〜です", 1700000000, 2, 3});
  return r;
}

TEST(PracticeRecord, WritesCompactOrderedTextThatReadsBack) {
  const PracticeSessions r = sample_record();
  const std::string text = write_practice_sessions(r);
  // The comparison is byte for byte, so changing the key order or adding white space fails even
  // where the JSON means the same.
  EXPECT_EQ(
      text,
      R"({"version":1,"active":{"version":1,"startedAt":-5,"target":"N4 · 〜ている",)"
      R"("drills":[{"kind":"substitution","pattern":"N4 · 〜ている","cue":"意思:\"进行\"\n",)"
      R"("expected":"食べている","candidates":[{"text":"食べている","note":"目标句","correct":true}]}],)"
      R"("idx":1,"production":{"structure":"〜ている","instruction":"用『〜ている』",)"
      R"("mustInclude":["ている","勉強"]},"produced":false,"reviews":[{"id":42,"term":"勉強"}]},)"
      R"("history":[{"target":"N5 · 〜です","completedAt":1700000000,"completedSteps":2,"totalSteps":3}]})");
  EXPECT_EQ(read_practice_sessions(text), r);
  // A missing active session is written as null, not left out.
  EXPECT_EQ(write_practice_sessions(PracticeSessions{}),
            R"({"version":1,"active":null,"history":[]})");
}

TEST(PracticeRecord, ReadingIsStrict) {
  const std::string good = write_practice_sessions(sample_record());
  // Edits a copy of the good text at the first occurrence only, so each bad record differs from a
  // readable one in a single spot. The text to replace must occur in the sample.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    t.replace(at, from.size(), to);
    return t;
  };
  // Each text must be refused entirely, with no partly filled record. A repeated key is refused
  // even when both values agree. The numeric limits are tested one step outside: 4294967296 is
  // 2^32 and 9223372036854775808 is 2^63.
  const std::vector<std::string> unreadable{
      "",
      "not json",
      R"({"version":1,"version":1})",
      good + " x",
      R"({"active":null})",                                   // version missing
      R"({"version":1.0})",                                   // a fraction
      R"({"version":-1})",                                    // out of range
      R"({"version":4294967296})",                            // above 32 bits
      R"({"version":1,"history":null})",                      // wrong type
      replaced(R"("idx":1)", R"("idx":1,"idx":1)"),           // duplicate deep inside
      replaced(R"("produced":false,)", ""),                   // required key missing
      replaced(R"("correct":true)", R"("correct":1)"),        // wrong type deep inside
      replaced(R"("id":42)", R"("id":9223372036854775808)"),  // above signed 64 bits
      replaced(R"("mustInclude":["ている","勉強"])", R"("mustInclude":["ている",3])"),
  };
  for (const auto& text : unreadable) EXPECT_EQ(read_practice_sessions(text), std::nullopt) << text;

  // Any key order, unknown keys skipped, optional keys absent, white space around.
  auto minimal = read_practice_sessions(R"( {"extra":{"a":[1,2]},"version":1} )");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, PracticeSessions{});
  // Version 2 is readable at both levels; refusing an unsupported snapshot is left to session_of,
  // tested further down.
  auto other = read_practice_sessions(
      R"({"history":[],"active":{"reviews":[],"produced":true,"idx":0,"drills":[],"target":"t",)"
      R"("startedAt":3,"version":2,"new":null},"version":2})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->version, 2u);
  EXPECT_EQ(other->active->version, 2u);
  EXPECT_FALSE(other->active->production);
  // Reviews may be absent from an active session, whereas produced, removed in the list above, may
  // not.
  auto no_reviews = read_practice_sessions(replaced(R"(,"reviews":[{"id":42,"term":"勉強"}])", ""));
  ASSERT_TRUE(no_reviews);
  EXPECT_TRUE(no_reviews->active->reviews.empty());
}

TEST(PracticeRecord, SnapshotOfASession) {
  // The instruction ends with a bracketed quotation of the reference sentence. The snapshot drops
  // that ending only when the quoted text equals the reference's text.
  ProductionPrompt prompt{"〜ている",
                          "用『〜ている』说 —— 用上(参考:「毎日走る。」)",
                          {"ている"},
                          ClipSource{7, "毎日走る。"}};
  DrillSession session({{DrillKind::transformation, "P", "c", "e", {}}}, prompt);
  SessionSnapshot s = snapshot_of(session.state(), 9, {{1, "走る"}});
  // The target comes from the first drill's pattern. Without drills it falls back to the
  // production structure, and with neither to a fixed label, as checked below.
  EXPECT_EQ(s.target, "P");
  EXPECT_EQ(s.drills[0].kind, "transformation");
  EXPECT_EQ(s.production->instruction, "用『〜ている』说 —— 用上");
  EXPECT_EQ(s.reviews, (std::vector<SessionReview>{{1, "走る"}}));

  // The ending is kept when it names another sentence or there is no reference.
  prompt.reference->text = "別の文";
  EXPECT_EQ(snapshot_of(DrillSession({}, prompt).state(), 0, {}).production->instruction,
            prompt.instruction);
  EXPECT_EQ(snapshot_of(DrillSession({}, prompt).state(), 0, {}).target, "〜ている");
  EXPECT_EQ(snapshot_of(DrillSession().state(), 0, {}).target, "开口练");

  auto back = session_of(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->drills(), session.drills());
  EXPECT_FALSE(back->production()->reference);

  // Kind names are case-sensitive, and an unknown one makes the whole snapshot unusable.
  s.drills[0].kind = "Substitution";
  EXPECT_FALSE(session_of(s));
  // Back to a lower-case kind, so that the version is what the next check turns on.
  s.drills[0].kind = "substitution";
  s.version = 2;
  EXPECT_FALSE(session_of(s));
}

}  // namespace
