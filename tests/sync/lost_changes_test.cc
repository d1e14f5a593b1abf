// Ordinary use of two machines that must lose no review, deletion or rename, in both row rules of
// the loopback backend: a word saved where it is not held yet, a change that reaches the cloud
// after another machine's cursor passed its time, a rename, an edit that is no review, a change in
// the second of the last upload, and a review made while a pull is being applied.

#include <string>

#include <gtest/gtest.h>

#include "core/srs.h"
#include "sync/content_map.h"
#include "sync/machine_fixture.h"
#include "sync/records.h"

namespace {

using tessoru_core::srs::Card;
using tessoru_core::srs::Grade;
using tessoru_fakes::UpsertRule;
using tessoru_sync_test::Lang;
using tessoru_sync_test::Machine;

constexpr std::int64_t T = 1'700'000'000;

class LostChanges : public tessoru_sync_test::SyncTest,
                    public ::testing::WithParamInterface<UpsertRule> {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    fake->configure({.upsert = GetParam()});
    a = machine("lost-a", "machine-a");
    b = machine("lost-b", "machine-b");
  }

  void synced(Machine& m) {
    auto r = sync(m);
    ASSERT_TRUE(r) << m.machine_id << ": " << r.error();
  }
  void add(Machine& m, const std::string& lemma, std::int64_t at) {
    ASSERT_NE(m.add(lemma), 0);
    m.stamp(lemma, at);
  }
  // One review graded "good" on day 19,000 at the change time `at`.
  void grade(Machine& m, const std::string& lemma, std::int64_t at) {
    const auto word = m.store->get_vocab(m.id(lemma));
    ASSERT_TRUE(word) << lemma;
    auto card = tessoru_core::srs::schedule(word->card, Grade::good, 19'000, 0);
    card.relearn_at_minute = 0;
    ASSERT_TRUE(m.store->update_card(word->id, card));
    m.stamp(lemma, at);
  }
  std::optional<Card> card(Machine& m, const std::string& lemma) {
    const auto word = m.store->get_vocab(m.id(lemma));
    if (!word) return std::nullopt;
    return word->card;
  }
  std::optional<std::uint32_t> cloud_reps(const std::string& lemma) {
    for (const auto& row : fake->rows("vocab_sync")) {
      if (row["content_key"] == tessoru::sync::content_key("ja", lemma) &&
          row["deleted_at"].is_null()) {
        return row["card"]["reps"].get<std::uint32_t>();
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<Machine> a;
  std::unique_ptr<Machine> b;
};

TEST_P(LostChanges, AWordSavedWhereItIsNotHeldTakesTheCloudHistory) {
  add(*a, "勉強", T);
  for (int i = 1; i <= 4; ++i) grade(*a, "勉強", T + i);
  synced(*a);
  // B saves the word itself, later than A's last review, before it ever synced.
  add(*b, "勉強", T + 100);
  synced(*b);
  synced(*a);
  ASSERT_TRUE(card(*a, "勉強") && card(*b, "勉強"));
  EXPECT_EQ(card(*a, "勉強")->reps, 4u);
  EXPECT_EQ(card(*b, "勉強")->reps, 4u);
  EXPECT_EQ(cloud_reps("勉強"), 4u);
}

TEST_P(LostChanges, AChangeThatReachesTheCloudLateIsPulledByEveryMachine) {
  add(*a, "食べる", T);
  synced(*a);
  synced(*b);
  // B reviews while offline; A goes on far past that time and syncs meanwhile.
  grade(*b, "食べる", T + 50);
  add(*a, "他", T + 5'000);
  synced(*a);
  synced(*a);  // A's cursor now stands at its own row of T + 5,000
  synced(*b);
  synced(*a);
  EXPECT_EQ(card(*a, "食べる"), card(*b, "食べる"));
  EXPECT_EQ(card(*a, "食べる")->reps, 1u);
  EXPECT_EQ(cloud_reps("食べる"), 1u);
}

TEST_P(LostChanges, ADeletionThatReachesTheCloudLateIsPulledByEveryMachine) {
  add(*a, "飲む", T);
  a->stamp_saved("飲む", T);
  synced(*a);
  synced(*b);
  ASSERT_TRUE(b->store->remove_vocab(b->id("飲む")));
  b->stamp_tombstone("飲む", T + 50);
  add(*a, "他", T + 5'000);
  synced(*a);
  synced(*a);  // A's cursor now stands at its own row of T + 5,000
  synced(*b);
  synced(*a);
  EXPECT_EQ(a->id("飲む"), 0);
  EXPECT_EQ(b->id("飲む"), 0);
  EXPECT_EQ(cloud_reps("飲む"), std::nullopt);
}

TEST_P(LostChanges, ARenamedWordDoesNotComeBackUnderItsOldLemma) {
  add(*a, "食べる", T);
  synced(*a);
  synced(*b);
  ASSERT_NE(b->id("食べる"), 0);
  ASSERT_TRUE(a->store->update_vocab(a->id("食べる"), "食う", "", "eat"));
  synced(*a);
  synced(*b);
  synced(*a);
  for (Machine* m : {a.get(), b.get()}) {
    EXPECT_EQ(m->id("食べる"), 0) << m->machine_id;
    EXPECT_NE(m->id("食う"), 0) << m->machine_id;
  }
  EXPECT_EQ(cloud_reps("食べる"), std::nullopt);
  EXPECT_EQ(cloud_reps("食う"), 0u);
}

TEST_P(LostChanges, AnEditThatIsNoReviewKeepsAReviewMadeElsewhere) {
  add(*a, "見る", T);
  synced(*a);
  synced(*b);
  grade(*b, "見る", T + 100);
  synced(*b);
  // A edits the gloss (and its tags and learning flag, and saves the word again) before it pulled
  // B's review.
  const auto id = a->id("見る");
  ASSERT_TRUE(a->store->update_vocab(id, "見る", "みる", "see"));
  ASSERT_TRUE(a->store->set_vocab_tags(id, "n5"));
  ASSERT_TRUE(a->store->set_vocab_learning(id, false));
  ASSERT_TRUE(a->store->add({"見る", "", "look", Lang::ja, std::nullopt}, 1));
  synced(*a);
  synced(*b);
  EXPECT_EQ(card(*a, "見る")->reps, 1u);
  EXPECT_EQ(card(*b, "見る")->reps, 1u);
  EXPECT_EQ(cloud_reps("見る"), 1u);
}

TEST_P(LostChanges, AChangeInTheSecondOfTheLastUploadGoesAgain) {
  // The machines' clocks stand still at T: every upload and change happens in that second.
  add(*a, "書く", T);
  synced(*a);
  grade(*a, "書く", T);
  synced(*a);
  synced(*a);
  EXPECT_EQ(cloud_reps("書く"), 1u);
  synced(*b);
  EXPECT_EQ(card(*b, "書く")->reps, 1u);
}

TEST_P(LostChanges, AReviewMadeWhileAPullIsAppliedIsKept) {
  add(*a, "走る", T);
  grade(*a, "走る", T + 10);
  // The local words as the pull read them, then a review before the pulled row is written.
  const auto local =
      tessoru::sync::local_key_map(a->store->all(Lang::ja), a->store->added_times(Lang::ja));
  grade(*a, "走る", T + 30);
  const Card mine = *card(*a, "走る");
  const auto row = tessoru::sync::card_row_from(nlohmann::ordered_json::parse(
      R"({"content_key":")" + tessoru::sync::content_key("ja", "走る") +
      R"(","lang":"ja","card":{"ease":2.5,"interval_days":9,"reps":7,"lapses":0,"due_day":5},)"
      R"("updated_at":1700000020,"deleted_at":null})"));
  ASSERT_TRUE(row);
  const auto done = tessoru::sync::apply_pull({row}, local, *a->store, 0);
  EXPECT_EQ(done.applied, 0u);
  EXPECT_EQ(card(*a, "走る"), mine);
}

INSTANTIATE_TEST_SUITE_P(RowRules, LostChanges,
                         ::testing::Values(UpsertRule::newer, UpsertRule::always),
                         [](const auto& info) {
                           return std::string(info.param == UpsertRule::newer ? "Newer" : "Always");
                         });

}  // namespace
