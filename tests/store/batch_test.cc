// Many writes in one transaction, and the indexed look-ups of saved words.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::NewVocab;
using tessoru_store::SqliteStoreTestPeer;
using tessoru_store::VocabBatch;

NewVocab word(const std::string& lemma, const std::string& reading = "よみ") {
  return NewVocab{.lemma = lemma, .reading = reading, .gloss = "g", .lang = Lang::ja};
}

TEST(StoreBatch, AnswersLikeTheOneRowMethodsAndCommitsOnce) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->add(word("猫"), 5));

  std::optional<std::int64_t> cat, dog;
  bool duplicate_edit = true, missing_card = true;
  const bool committed = store->write_batch([&](VocabBatch& b) {
    cat = b.add(word("猫", ""), 9);  // merged: same id, reading kept, card kept
    dog = b.add(word("犬"), 9);
    EXPECT_EQ(b.vocab_id(Lang::ja, "犬"), dog);  // the batch sees its own rows
    Card card;
    card.interval_days = 3;
    card.reps = 2;
    EXPECT_TRUE(b.update_card(*dog, card));
    EXPECT_TRUE(b.set_vocab_tags(*dog, "N5"));
    EXPECT_TRUE(b.set_vocab_learning(*dog, false));
    duplicate_edit = b.update_vocab(*dog, "猫", "", "");  // refused; the batch goes on
    missing_card = b.update_card(999, card);
  });
  EXPECT_TRUE(committed);
  EXPECT_FALSE(duplicate_edit);
  EXPECT_FALSE(missing_card);
  EXPECT_EQ(cat, store->vocab_id(Lang::ja, "猫"));

  const auto found = store->find_vocab(Lang::ja, "犬");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, *dog);
  EXPECT_EQ(found->card.interval_days, 3u);
  EXPECT_EQ(found->tags, "N5");
  EXPECT_FALSE(found->learning);
  EXPECT_EQ(store->find_vocab(Lang::ja, "猫")->reading, "よみ");
  EXPECT_FALSE(store->find_vocab(Lang::en, "犬"));
  EXPECT_FALSE(store->find_vocab(Lang::ja, "鳥"));
}

TEST(StoreBatch, SavedStatesAnswerEachLemmaInOrderAndLeaveNoTransactionOpen) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  const auto dog = store->add(word("犬"), 1);
  const auto cat = store->add(word("猫"), 1);
  ASSERT_TRUE(dog && cat);
  Card card;
  card.interval_days = 30;
  card.reps = 6;
  ASSERT_TRUE(store->update_card(*cat, card));
  ASSERT_TRUE(
      store->add(NewVocab{.lemma = "鳥", .reading = "", .gloss = "bird", .lang = Lang::en}, 1));

  const std::vector<std::string_view> lemmas{"猫", "鳥", "犬", "猫"};
  const auto states = store->saved_states(Lang::ja, lemmas);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0], (tessoru_store::SavedState{*cat, "g", 30, 6}));
  EXPECT_FALSE(states[1]);  // saved in another language only
  EXPECT_EQ(states[2], (tessoru_store::SavedState{*dog, "g", 0, 0}));
  EXPECT_EQ(states[3], states[0]);
  EXPECT_TRUE(store->saved_states(Lang::ja, {}).empty());

  // Its read ended: a later call sees another connection's write.
  Raw other(dir.file("t.db"));
  other.exec("UPDATE vocab SET gloss = 'dog' WHERE lemma = '犬'");
  EXPECT_EQ(store->saved_states(Lang::ja, lemmas)[2]->gloss, "dog");
}

// Saving a removed word again in a batch cancels its pending cloud deletion, whether or not the
// batch also saves words that never had one.
TEST(StoreBatch, ASavedAgainWordLosesItsTombstone) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  const auto cat = store->add(word("猫"), 1);
  const auto dog = store->add(word("犬"), 1);
  ASSERT_TRUE(cat && dog && store->remove_vocab(*cat) && store->remove_vocab(*dog));
  ASSERT_EQ(store->tombstones().size(), 2u);
  ASSERT_TRUE(store->write_batch([&](VocabBatch& b) {
    EXPECT_TRUE(b.add(word("鳥"), 2));
    EXPECT_TRUE(b.add(word("猫"), 2));
  }));
  const auto left = store->tombstones();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].lemma, "犬");
  // With none pending, the batch still saves every word.
  store->clear_tombstones(left);
  ASSERT_TRUE(store->write_batch([&](VocabBatch& b) { EXPECT_TRUE(b.add(word("犬"), 3)); }));
  EXPECT_TRUE(store->vocab_id(Lang::ja, "犬"));
  EXPECT_TRUE(store->tombstones().empty());
}

// An add right after the look-up of its lemma writes exactly what the add alone writes: new words,
// merges (an empty reading or gloss keeps the saved one, a card and its change time stay), a
// cancelled tombstone, and look-ups that no longer answer for the added word.
TEST(StoreBatch, AnAddAfterItsLookUpWritesWhatTheAddAloneWrites) {
  const auto run = [](bool look_up) {
    TempDir dir;
    auto store = open_store(dir.file("t.db"));
    EXPECT_TRUE(store);
    const auto cat = store->add(word("猫", "ねこ"), 1);
    const auto bird = store->add(word("鳥", "とり"), 1);
    const auto fish = store->add(word("魚", "さかな"), 1);
    Card card;
    card.interval_days = 4;
    card.reps = 3;
    EXPECT_TRUE(cat && bird && fish && store->update_card(*cat, card) &&
                store->remove_vocab(*fish));
    Raw raw(dir.file("t.db"));
    raw.exec("UPDATE vocab SET added_at = 100, updated_at = 200");
    std::vector<std::optional<std::int64_t>> ids;
    EXPECT_TRUE(store->write_batch([&](VocabBatch& b) {
      const auto add = [&](const NewVocab& w) {
        if (look_up) (void)b.vocab_id(w.lang, w.lemma);
        ids.push_back(b.add(w, 7));
      };
      // Reading and card kept; gloss kept; new; tombstone cancelled; another language.
      add(word("猫", ""));
      add(NewVocab{.lemma = "鳥", .reading = "ちょう", .gloss = "", .lang = Lang::ja});
      add(word("犬", "いぬ"));
      add(word("魚", "うお"));
      add(NewVocab{.lemma = "犬", .reading = "", .gloss = "dog", .lang = Lang::en});
      // A look-up of another lemma, and one made stale by a rename, are not taken for the add's.
      if (look_up) (void)b.vocab_id(Lang::ja, "犬");
      ids.push_back(b.add(word("象", "ぞう"), 8));
      if (look_up) (void)b.vocab_id(Lang::ja, "象");
      ids.push_back(b.add(word("猫", "びょう"), 8));
      if (look_up) (void)b.vocab_id(Lang::ja, "蛙");
      ids.push_back(b.update_vocab(*bird, "蛙", "かえる", "frog") ? *bird : -1);
      ids.push_back(b.add(word("蛙", ""), 9));
    }));
    // The change times written now are the same second in both runs only by luck: told apart from
    // the fixture's but not compared.
    auto rows = raw.rows(
        "SELECT id, lemma, reading, lang, gloss, source_id, ease, interval_days, reps, lapses, "
        "due_day, relearn_at_minute, tags, learning, deleted_at, sync_stamp, "
        "CASE added_at WHEN 100 THEN 'old' WHEN 0 THEN 'none' ELSE 'now' END, "
        "CASE updated_at WHEN 200 THEN 'old' WHEN 0 THEN 'none' ELSE 'now' END "
        "FROM vocab ORDER BY id");
    const auto tombstones = raw.rows("SELECT lang, lemma FROM sync_tombstone ORDER BY lang, lemma");
    rows.insert(rows.end(), tombstones.begin(), tombstones.end());
    return std::pair{ids, rows};
  };
  const auto alone = run(false);
  const auto looked_up = run(true);
  EXPECT_EQ(looked_up.first, alone.first);
  EXPECT_EQ(looked_up.second, alone.second);
  ASSERT_EQ(alone.first.size(), 9u);
  EXPECT_TRUE(std::all_of(alone.first.begin(), alone.first.end(),
                          [](const auto& id) { return id && *id > 0; }));
}

TEST(StoreBatch, AThrowRollsBackAndLeavesTheStoreUsable) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  EXPECT_THROW(store->write_batch([&](VocabBatch& b) {
    ASSERT_TRUE(b.add(word("猫"), 1));
    throw std::runtime_error("the caller failed");
  }),
               std::runtime_error);
  EXPECT_FALSE(store->vocab_id(Lang::ja, "猫"));
  EXPECT_TRUE(store->add(word("犬"), 1));
}

TEST(StoreBatch, ATransactionSqliteAbandonsKeepsNothing) {
  TempDir dir;
  auto store = open_store(dir.file("t.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->add(word("前"), 1));
  // A statement that makes SQLite roll the whole transaction back, as a full disk can.
  Raw raw(dir.file("t.db"));
  raw.exec(
      "CREATE TRIGGER boom BEFORE INSERT ON vocab WHEN NEW.lemma = 'boom' "
      "BEGIN SELECT RAISE(ROLLBACK, 'boom'); END");
  bool before = false, boom = true, later = true;
  const bool committed = store->write_batch([&](VocabBatch& b) {
    before = b.add(word("猫"), 1).has_value();
    boom = b.add(word("boom"), 1).has_value();
    EXPECT_TRUE(b.abandoned());
    later = b.set_vocab_tags(1, "x");  // not run: it would commit on its own
  });
  EXPECT_TRUE(before);
  EXPECT_FALSE(boom);
  EXPECT_FALSE(later);
  EXPECT_FALSE(committed);
  EXPECT_EQ(raw.column("SELECT lemma || tags FROM vocab"), std::vector<std::string>{"前"});
  EXPECT_TRUE(store->add(word("犬"), 1));
}

}  // namespace
