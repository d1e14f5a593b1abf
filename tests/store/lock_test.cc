// After an operation ends by an exception inside the store's lock, the store answers every later
// call with its failure value and never touches the database again.

#include <gtest/gtest.h>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::dump;
using store_test::open_store;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_store::SqliteStoreTestPeer;

// Every kind of data read below is stored first, so an empty answer afterwards comes from the
// broken lock and not from an empty database.
TEST(BrokenLock, ReadsAnswerEmptyAndWritesAnswerFalse) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  auto store = open_store(path);
  ASSERT_TRUE(store);
  const auto word = store->add({.lemma = "猫", .reading = "ねこ"}, 100);
  const auto clip = store->save_clip_at("猫だ", Lang::ja, "o", 100, std::nullopt);
  ASSERT_TRUE(word && clip);
  ASSERT_TRUE(store->set_pref("k", "v"));
  ASSERT_TRUE(store->bump_stat(100, "speak", 1));
  ASSERT_TRUE(store->record_practice("p", true, 5));
  // Adding a word and removing it at once leaves a tombstone; without one, the empty tombstones()
  // below would prove nothing.
  ASSERT_TRUE(store->remove_vocab(*store->add({.lemma = "犬"}, 100)));
  ASSERT_TRUE(store->asr_cache_put("a", "{}"));
  ASSERT_TRUE(store->put_ai_sentence(Lang::ja, "猫", "s"));

  SqliteStoreTestPeer::break_lock(*store);
  // Taken by path and not through the store, which no longer answers. The last line compares
  // against it, so a write that reports failure but still changes the database is caught.
  const std::string before = dump(path);

  // Reads.
  EXPECT_FALSE(store->get_pref("k"));
  EXPECT_FALSE(store->asr_cache_get("a"));
  EXPECT_FALSE(store->get_ai_sentence(Lang::ja, "猫"));
  EXPECT_FALSE(store->get_vocab(*word));
  EXPECT_FALSE(store->vocab_id(Lang::ja, "猫"));
  EXPECT_TRUE(store->all(Lang::ja).empty());
  EXPECT_TRUE(store->due_ready(Lang::ja, 100, 0).empty());
  EXPECT_TRUE(store->practiced_recent(Lang::ja, 10).empty());
  EXPECT_EQ(store->due_counts(Lang::ja, 100, 7), tessoru_store::DueCounts{});
  EXPECT_TRUE(store->tombstones().empty());
  EXPECT_TRUE(store->recent(Lang::ja, 10).empty());
  EXPECT_FALSE(store->clip(*clip));
  EXPECT_FALSE(store->clip_text(*clip));
  const std::vector<std::string> terms = {"猫"};
  EXPECT_TRUE(store->clips_containing(Lang::ja, terms, 10).empty());
  EXPECT_EQ(store->stat_total("speak", 0), 0);
  // The failure value keeps the shape of a real answer: days 99 to 101, both ends included, give
  // three zeros, not an empty list.
  EXPECT_EQ(store->stat_series("speak", 99, 101), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_EQ(store->streak(100), 0);
  EXPECT_TRUE(store->own_stats_since(0).empty());
  EXPECT_TRUE(store->practice_stats().empty());
  EXPECT_TRUE(store->own_practice_since(0).empty());

  // Writes.
  EXPECT_FALSE(store->set_pref("k", "w"));
  EXPECT_FALSE(store->delete_pref("k"));
  EXPECT_FALSE(store->asr_cache_put("a", "[]"));
  EXPECT_FALSE(store->put_ai_sentence(Lang::ja, "猫", "t"));
  EXPECT_FALSE(store->add({.lemma = "鳥"}, 100));
  EXPECT_FALSE(store->update_card(*word, {}));
  EXPECT_FALSE(store->update_card_synced(*word, {}, 5));
  EXPECT_FALSE(store->update_vocab(*word, "x", "", ""));
  EXPECT_FALSE(store->set_vocab_tags(*word, "t"));
  EXPECT_FALSE(store->set_vocab_learning(*word, false));
  EXPECT_FALSE(store->remove_vocab(*word));
  EXPECT_FALSE(store->remove_vocab_synced(*word));
  // No result is checked here, so only the final dump comparison can show that the tombstone of 犬
  // was left alone.
  store->clear_tombstones(std::vector<tessoru_store::Tombstone>{{"ja", "犬", 0}});
  EXPECT_FALSE(store->save_clip_at("x", Lang::ja, "o", 1, std::nullopt));
  EXPECT_FALSE(store->bump_stat(100, "speak", 1));
  EXPECT_FALSE(store->apply_remote_stat("mac", {1, "speak", 1, 1}));
  EXPECT_FALSE(store->record_practice("p", true, 6));
  EXPECT_FALSE(store->apply_remote_practice("mac", {"p", 1, 1, 1, 1}));

  // Covers all the calls above at once, the reads included: none of them may have changed what the
  // database holds.
  EXPECT_EQ(dump(path), before);
}

}  // namespace
