/*
 * Checks the database itself: which objects a new file holds, that opening it again changes
 * nothing, and what its foreign keys and triggers do. Most tests let the store create the file and
 * then work on it through a second, raw connection, so that SQLite's own rules are seen without
 * the store's code in between. The last two tests cover a database that cannot use WAL and the
 * clock behind the time stamps.
 */
#include <gtest/gtest.h>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::dump;
using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_store::SqliteStore;

TEST(Schema, FreshFileIsVersionTwelveInWal) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  auto store = open_store(path);
  ASSERT_TRUE(store);

  Raw raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 12);
  // WAL mode is kept in the file, so this second connection reports the mode that the store set.
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "wal");
  // The filter leaves out the indexes SQLite names itself. sqlite_sequence stays in the list:
  // SQLite makes it for the AUTOINCREMENT tables. A new table, index or trigger in the schema
  // needs its line in the sorted list below.
  const std::vector<std::string> objects = raw.column(
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' ORDER "
      "BY type, name");
  const std::vector<std::string> expected = {
      "index idx_vocab_due_ready",
      "index idx_vocab_lang_lemma",
      "table ai_sentence",
      "table asr_cache",
      "table audio_clip",
      "table clip_source",
      "table daily_stat",
      "table practice_stat",
      "table pref",
      "table sqlite_sequence",
      "table sync_tombstone",
      "table vocab",
      "table vocab_due_count",
      "trigger vocab_due_count_del",
      "trigger vocab_due_count_ins",
      "trigger vocab_due_count_upd",
      "trigger vocab_touch_ins",
      "trigger vocab_touch_upd",
  };
  EXPECT_EQ(objects, expected);
  // Sorted by cid, so the order of the columns is checked here, which the shape comparison of the
  // migration tests leaves out.
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('practice_stat') ORDER BY cid"),
            (std::vector<std::string>{"device_id", "target_key", "tries", "successes", "last_at",
                                      "updated_at"}));
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('daily_stat') ORDER BY cid"),
            (std::vector<std::string>{"device_id", "day", "metric", "value", "updated_at"}));
}

TEST(Schema, OpeningAtTheCurrentVersionChangesNothing) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  {
    auto store = open_store(path);
    ASSERT_TRUE(store);
    // Rows in several tables make a rewrite of data show in the dump, not just a change of the
    // schema.
    ASSERT_TRUE(store->add({.lemma = "猫", .reading = "ねこ", .gloss = "cat"}, 19000));
    ASSERT_TRUE(store->bump_stat(19000, "speak", 2));
    ASSERT_TRUE(store->set_pref("k", "v"));
  }
  const std::string before = dump(path);
  { ASSERT_TRUE(open_store(path)); }
  EXPECT_EQ(dump(path), before);
}

TEST(Schema, ForeignKeysCascadeAndRefuseMissingRows) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  auto store = open_store(path);
  ASSERT_TRUE(store);
  const auto clip =
      store->save_clip_at("猫がいる。", tessoru_core::lang::Lang::ja, "t", 1, std::nullopt);
  ASSERT_TRUE(clip);
  const auto word = store->add({.lemma = "猫", .source_id = clip}, 1);
  ASSERT_TRUE(word);
  const auto other = store->add({.lemma = "犬"}, 1);
  ASSERT_TRUE(other);

  Raw raw(path);
  // SQLite sets this per connection, so the store's own setting does not reach this one. Without
  // it the deletes below would leave the recordings and the source_id in place.
  raw.exec("PRAGMA foreign_keys = ON");
  // Three recordings go in: one of the sentence, one of the other word and one that belongs to
  // neither.
  raw.exec("INSERT INTO audio_clip(vocab_id, source_id, pcm, sample_rate) VALUES(NULL, " +
           std::to_string(*clip) + ", x'00', 16000)");
  raw.exec("INSERT INTO audio_clip(vocab_id, pcm, sample_rate) VALUES(" + std::to_string(*other) +
           ", x'00', 16000)");
  raw.exec(
      "INSERT INTO audio_clip(vocab_id, source_id, pcm, sample_rate) VALUES(NULL, NULL, x'00', "
      "16000)");

  // Deleting the sentence keeps its word without a source and takes the sentence's recordings.
  raw.exec("DELETE FROM clip_source WHERE id = " + std::to_string(*clip));
  EXPECT_EQ(raw.one("SELECT source_id FROM vocab WHERE id = " + std::to_string(*word)), "NULL");
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM audio_clip WHERE source_id IS NOT NULL"), 0);
  // Deleting a word takes its recordings.
  raw.exec("DELETE FROM vocab WHERE id = " + std::to_string(*other));
  // Of the three recordings, the first went with the sentence and the second with its word; the
  // one that belongs to nothing stays.
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM audio_clip"), 1);

  // The store's own connection refuses a word or a recording that points at nothing.
  EXPECT_FALSE(store->add({.lemma = "鳥", .source_id = 999}, 1));
  // This refusal comes from the raw connection, where foreign keys were switched on above.
  EXPECT_THROW(raw.exec("INSERT INTO audio_clip(vocab_id, pcm, sample_rate) VALUES(999, x'00', 1)"),
               std::runtime_error);
}

// An insert is stamped when its updated_at is 0, given or by default. An update of a card column
// is stamped unless the statement changes updated_at itself. The fixture trigger of step 4 in the
// migration tests watches more columns than the current one, which leaves texts, tags and the
// learning flag alone.
TEST(Schema, TouchTriggersStampTheChangeTime) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  auto store = open_store(path);
  ASSERT_TRUE(store);
  Raw raw(path);
  const auto stamp_of = [&](const char* lemma) {
    return raw.integer(std::string("SELECT updated_at FROM vocab WHERE lemma = '") + lemma + "'");
  };
  // Read before the first write, so a stamp set by a trigger cannot be lower.
  const std::int64_t now = tessoru_store::now_secs();

  raw.exec("INSERT INTO vocab(lemma, reading, lang, gloss) VALUES('a', '', 'ja', '')");
  raw.exec(
      "INSERT INTO vocab(lemma, reading, lang, gloss, updated_at) VALUES('b', '', 'ja', '', 0)");
  raw.exec(
      "INSERT INTO vocab(lemma, reading, lang, gloss, updated_at) VALUES('c', '', 'ja', '', 77)");
  EXPECT_GE(stamp_of("a"), now);
  EXPECT_GE(stamp_of("b"), now);
  EXPECT_EQ(stamp_of("c"), 77);

  struct Case {
    const char* update;  // applied to row c, whose updated_at is reset to 5 first
    bool stamped;        // true: now; false: the explicit value 123
  };
  // The last case writes 5 over 5. The trigger sees the same value before and after and cannot
  // tell it from an update that left the time out, so it stamps the row.
  const Case cases[] = {
      {"UPDATE vocab SET interval_days = 1 WHERE lemma = 'c'", true},
      {"UPDATE vocab SET relearn_at_minute = 9 WHERE lemma = 'c'", true},
      {"UPDATE vocab SET ease = 2.0, updated_at = 123 WHERE lemma = 'c'", false},
      {"UPDATE vocab SET ease = 2.0, updated_at = 5 WHERE lemma = 'c'", true},
  };
  for (const auto& c : cases) {
    // Setting updated_at alone does not fire the stamp, so the reset holds; the next line makes
    // sure of it.
    raw.exec("UPDATE vocab SET updated_at = 5 WHERE lemma = 'c'");
    ASSERT_EQ(stamp_of("c"), 5);
    raw.exec(c.update);
    if (c.stamped) {
      EXPECT_GE(stamp_of("c"), now) << c.update;
    } else {
      EXPECT_EQ(stamp_of("c"), 123) << c.update;
    }
  }
  // Only the card's columns are tracked: texts, tags, the learning flag and the rest leave the
  // time.
  for (const char* other :
       {"UPDATE vocab SET deleted_at = 1 WHERE lemma = 'c'",
        "UPDATE vocab SET gloss = 'g', reading = 'r', tags = 't' WHERE lemma = 'c'",
        "UPDATE vocab SET learning = 0 WHERE lemma = 'c'",
        "UPDATE vocab SET lemma = 'cc' WHERE lemma = 'c'; UPDATE vocab SET lemma = 'c' WHERE lemma "
        "= 'cc'"}) {
    // The last entry renames the word and then renames it back, so that the check can still find
    // it as c.
    raw.exec("UPDATE vocab SET updated_at = 5 WHERE lemma = 'c'");
    raw.exec(other);
    EXPECT_EQ(stamp_of("c"), 5) << other;
  }
}

TEST(Schema, JournalModeThatCannotChangeStillOpens) {
  // An in-memory database cannot switch to WAL; the store opens in the mode it has.
  auto store = SqliteStore::open(":memory:");
  ASSERT_TRUE(store) << store.error().message;
  // Writing and reading a value shows that the store is usable, not merely open.
  EXPECT_TRUE((*store)->set_pref("a", "b"));
  EXPECT_EQ((*store)->get_pref("a"), "b");
}

TEST(Schema, NowSecsIsTheWallClock) {
  const auto now = tessoru_store::now_secs();
  // The lower bound rules out a clock that counts from system start, and the upper one a time in
  // milliseconds.
  EXPECT_GT(now, 1'700'000'000);
  EXPECT_LE(now, static_cast<std::int64_t>(time(nullptr)) + 1);
}

}  // namespace
