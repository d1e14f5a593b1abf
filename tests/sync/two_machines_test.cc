// Two machines with their own data roots and machine identifiers share one account on the
// loopback backend, in both of its row rules, and end up holding the same words and cards.

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/srs.h"
#include "sync/content_map.h"
#include "sync/machine_fixture.h"

namespace {

using tessoru_fakes::UpsertRule;
using tessoru_sync_test::Lang;
using tessoru_sync_test::Machine;

constexpr std::int64_t T = 1'700'000'000;

struct Word {
  tessoru_core::srs::Card card;
  std::int64_t updated_at;
  std::string example;
  friend bool operator==(const Word&, const Word&) = default;
};

class TwoMachines : public tessoru_sync_test::SyncTest,
                    public ::testing::WithParamInterface<UpsertRule> {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    fake->configure({.upsert = GetParam()});
    a = machine("a", "machine-a");
    b = machine("b", "machine-b");
  }

  void synced(Machine& m) {
    auto r = sync(m);
    ASSERT_TRUE(r) << m.machine_id << ": " << r.error();
  }
  void add(Machine& m, const std::string& lemma, std::int64_t at, const std::string& example = "") {
    ASSERT_NE(m.add(lemma, example), 0);
    m.stamp(lemma, at);
    m.stamp_saved(lemma, at);
  }
  void grade(Machine& m, const std::string& lemma, std::int64_t at) {
    const auto word = m.store->get_vocab(m.id(lemma));
    ASSERT_TRUE(word) << lemma;
    auto card = tessoru_core::srs::schedule(word->card, tessoru_core::srs::Grade::good, 19'000, 0);
    card.relearn_at_minute = 0;
    ASSERT_TRUE(m.store->update_card(word->id, card));
    m.stamp(lemma, at);
  }
  void remove(Machine& m, const std::string& lemma, std::int64_t at) {
    ASSERT_TRUE(m.store->remove_vocab(m.id(lemma)));
    m.stamp_tombstone(lemma, at);
  }
  std::map<std::string, Word> words(Machine& m) {
    std::map<std::string, Word> out;
    for (const auto& w : m.store->all(Lang::ja)) {
      std::string example;
      if (w.source_id) example = m.store->clip_text(*w.source_id).value_or("");
      out[w.lemma] = {w.card, w.updated_at, example};
    }
    return out;
  }
  // A third machine, and 読む saved on a at T and held by all three.
  std::unique_ptr<Machine> third_holding_yomu() {
    auto c = machine("c", "machine-c");
    add(*a, "読む", T);
    synced(*a);
    synced(*b);
    synced(*c);
    EXPECT_NE(c->id("読む"), 0);
    return c;
  }
  // Saves a word again that `m` holds already, at `at`.
  void save_again(Machine& m, const std::string& lemma, std::int64_t at) {
    ASSERT_TRUE(m.store->add({lemma, "", "", Lang::ja, std::nullopt}, 1));
    m.stamp_saved(lemma, at);
  }
  std::set<std::string> cloud_lemmas() {
    std::set<std::string> out;
    auto text = tessoru::sync::gunzip_text(*fake->object("learner@example.com", "content"));
    const auto map = tessoru::sync::parse_map(*text);
    for (const auto& [key, e] : map->entries) out.insert(e.lemma);
    return out;
  }

  std::unique_ptr<Machine> a;
  std::unique_ptr<Machine> b;
};

TEST_P(TwoMachines, TakeTurnsAndConverge) {
  add(*a, "食べる", T, "パンを食べる。");
  add(*a, "見る", T, "映画を見る。");
  add(*a, "行く", T);
  add(*a, "書く", T);
  ASSERT_TRUE(a->store->bump_stat(19'000, "reviews", 2));
  synced(*a);
  synced(*b);
  {
    const auto eat = b->store->get_vocab(b->id("食べる"));
    ASSERT_TRUE(eat && eat->source_id);
    EXPECT_EQ(b->store->clip(*eat->source_id)->origin, "sync");
    EXPECT_EQ(words(*b), words(*a));
  }

  // Round one.
  grade(*a, "食べる", T + 10);
  remove(*a, "行く", T + 11);
  add(*a, "話す", T + 12);
  synced(*a);
  grade(*b, "見る", T + 20);
  remove(*b, "書く", T + 21);
  add(*b, "聞く", T + 22, "音楽を聞く。");
  ASSERT_TRUE(b->store->bump_stat(19'000, "reviews", 3));
  synced(*b);

  // Round two.
  synced(*a);
  grade(*a, "見る", T + 30);
  add(*a, "読む", T + 32);
  synced(*a);
  grade(*b, "話す", T + 40);
  remove(*b, "聞く", T + 41);
  synced(*b);
  synced(*a);

  const auto held = words(*a);
  EXPECT_EQ(held, words(*b));
  EXPECT_EQ((std::set<std::string>{"食べる", "見る", "話す", "読む"}), [&] {
    std::set<std::string> s;
    for (const auto& [lemma, w] : held) s.insert(lemma);
    return s;
  }());
  EXPECT_EQ(held.at("見る").updated_at, T + 30);
  EXPECT_EQ(held.at("話す").updated_at, T + 40);
  EXPECT_EQ(held.at("食べる").example, "パンを食べる。");
  EXPECT_EQ(cloud_lemmas(), (std::set<std::string>{"食べる", "見る", "話す", "読む"}));
  // Each machine counts its own statistics and sees the other's beside them.
  EXPECT_EQ(a->store->stat_total("reviews", 0), 5);
  EXPECT_EQ(b->store->stat_total("reviews", 0), 5);

  // Later runs change nothing and bring no removed word back.
  synced(*b);
  synced(*a);
  EXPECT_EQ(words(*a), held);
  EXPECT_EQ(words(*b), held);
}

// A deletion pushed late, older than one already in the cloud, leaves the later time there: a
// third machine that saved the word again between the two deletions then gives it up too.
TEST_P(TwoMachines, AnOlderDeletionPushedLateKeepsTheLaterOne) {
  auto c = third_holding_yomu();
  remove(*b, "読む", T + 10);  // b stays offline for now
  save_again(*c, "読む", T + 20);  // not yet sent
  remove(*a, "読む", T + 30);
  synced(*a);
  synced(*b);
  synced(*c);
  synced(*a);
  synced(*b);
  for (Machine* m : {a.get(), b.get(), c.get()}) EXPECT_EQ(m->id("読む"), 0) << m->machine_id;
  const auto rows = fake->rows("vocab_sync");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["deleted_at"], T + 30);
}

// A word saved again on one machine keeps that save time in the cloud when another machine sends
// its own review of it: a deletion made before the save, sent later, then loses, and the review
// stays.
TEST_P(TwoMachines, ASaveElsewhereOutlivesACardSentFromHere) {
  auto c = third_holding_yomu();
  remove(*c, "読む", T + 10);  // c stays offline for now
  save_again(*b, "読む", T + 20);
  synced(*b);
  grade(*a, "読む", T + 30);
  synced(*a);
  synced(*c);
  synced(*b);
  synced(*a);
  synced(*c);
  const auto reviewed = a->store->get_vocab(a->id("読む"));
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(reviewed->updated_at, T + 30);
  for (Machine* m : {b.get(), c.get()}) {
    const auto held = m->store->get_vocab(m->id("読む"));
    ASSERT_TRUE(held) << m->machine_id;
    EXPECT_EQ(held->card, reviewed->card) << m->machine_id;
  }
}

INSTANTIATE_TEST_SUITE_P(RowRules, TwoMachines,
                         ::testing::Values(UpsertRule::newer, UpsertRule::always),
                         [](const auto& info) {
                           return std::string(info.param == UpsertRule::newer ? "Newer" : "Always");
                         });

}  // namespace
