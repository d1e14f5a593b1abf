// Migration from every earlier schema version.
//
// The fixtures for versions 0 to 9 are our own reconstructions: each is the version-10 schema with
// the objects that the migration step of that version and of every later one adds taken away
// (columns, tables, indexes and triggers), built with the same column definitions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::dump;
using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_store::SqliteStore;

// What each step adds; applying steps 0..v-1 to the base gives the reconstructed version v.
const char* const kBase =
    "CREATE TABLE clip_source (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, lang TEXT "
    "NOT NULL, "
    "origin TEXT NOT NULL, created_day INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE vocab (id INTEGER PRIMARY KEY AUTOINCREMENT, lemma TEXT NOT NULL, reading TEXT "
    "NOT NULL, "
    "lang TEXT NOT NULL, gloss TEXT NOT NULL, source_id INTEGER REFERENCES clip_source(id) ON "
    "DELETE SET NULL, "
    "ease REAL NOT NULL DEFAULT 2.5, interval_days INTEGER NOT NULL DEFAULT 0, reps INTEGER NOT "
    "NULL DEFAULT 0, "
    "lapses INTEGER NOT NULL DEFAULT 0, due_day INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX idx_vocab_due ON vocab(lang, due_day);"
    "CREATE TABLE audio_clip (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "vocab_id INTEGER REFERENCES vocab(id) ON DELETE CASCADE, "
    "source_id INTEGER REFERENCES clip_source(id) ON DELETE CASCADE, pcm BLOB NOT NULL, "
    "sample_rate INTEGER NOT NULL, created_day INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE pref (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE daily_stat (day INTEGER NOT NULL, metric TEXT NOT NULL, value INTEGER NOT NULL "
    "DEFAULT 0, "
    "PRIMARY KEY (day, metric));";

// Entry v holds what the step from version v to v+1 adds, and the order matters: step 8 drops the
// practice_stat table that step 2 creates, then builds it again with device_id in its key. The
// failure test below also runs entries 6 and 7 on their own.
const char* const kStepAdds[10] = {
    /* 0 */
    "ALTER TABLE vocab ADD COLUMN tags TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE vocab ADD COLUMN learning INTEGER NOT NULL DEFAULT 1;"
    "CREATE UNIQUE INDEX idx_vocab_lang_lemma ON vocab(lang, lemma);",
    /* 1 */ "ALTER TABLE vocab ADD COLUMN relearn_at_minute INTEGER NOT NULL DEFAULT 0;",
    /* 2 */
    "CREATE TABLE practice_stat (target_key TEXT PRIMARY KEY, tries INTEGER NOT NULL DEFAULT 0, "
    "successes INTEGER NOT NULL DEFAULT 0, last_at INTEGER NOT NULL DEFAULT 0);",
    /* 3 */
    "CREATE TABLE ai_sentence (lang TEXT NOT NULL, lemma TEXT NOT NULL, sentence TEXT NOT NULL, "
    "PRIMARY KEY (lang, lemma));",
    /* 4 */
    "ALTER TABLE vocab ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE vocab ADD COLUMN deleted_at INTEGER;"
    "CREATE TRIGGER vocab_touch_upd AFTER UPDATE OF lemma, reading, gloss, source_id, ease, "
    "interval_days, "
    "reps, lapses, due_day, relearn_at_minute, tags, learning ON vocab FOR EACH ROW "
    "WHEN NEW.updated_at = OLD.updated_at BEGIN UPDATE vocab SET updated_at = "
    "CAST(strftime('%s','now') AS INTEGER) WHERE id = NEW.id; END;"
    "CREATE TRIGGER vocab_touch_ins AFTER INSERT ON vocab FOR EACH ROW WHEN NEW.updated_at = 0 "
    "BEGIN "
    "UPDATE vocab SET updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE id = NEW.id; END;",
    /* 5 */
    "ALTER TABLE clip_source ADD COLUMN media_path TEXT;"
    "ALTER TABLE clip_source ADD COLUMN media_at_ms INTEGER;",
    /* 6 */
    "CREATE TABLE asr_cache (key TEXT PRIMARY KEY, json TEXT NOT NULL, updated_at INTEGER NOT NULL "
    "DEFAULT 0);",
    /* 7 */
    "CREATE TABLE sync_tombstone (lang TEXT NOT NULL, lemma TEXT NOT NULL, deleted_at INTEGER NOT "
    "NULL, "
    "PRIMARY KEY (lang, lemma));",
    /* 8 */
    "DROP TABLE daily_stat;"
    "CREATE TABLE daily_stat (device_id TEXT NOT NULL DEFAULT '', day INTEGER NOT NULL, metric "
    "TEXT NOT NULL, "
    "value INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY "
    "(device_id, day, metric));"
    "DROP TABLE practice_stat;"
    "CREATE TABLE practice_stat (device_id TEXT NOT NULL DEFAULT '', target_key TEXT NOT NULL, "
    "tries INTEGER NOT NULL DEFAULT 0, successes INTEGER NOT NULL DEFAULT 0, last_at INTEGER NOT "
    "NULL DEFAULT 0, "
    "updated_at INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (device_id, target_key));",
    /* 9 */ "ALTER TABLE clip_source ADD COLUMN doc_char INTEGER;",
};

// Builds the reconstructed schema of `version` in a new file, with `user_version` set.
void make_version(const std::filesystem::path& path, int version) {
  Raw raw(path);
  raw.exec(kBase);
  // Version 3 runs entries 0, 1 and 2, so it has practice_stat but no ai_sentence yet; version 0
  // runs none and is the bare base. The index is not checked, so version must lie between 0 and
  // 10.
  for (int step = 0; step < version; ++step) raw.exec(kStepAdds[step]);
  raw.exec("PRAGMA user_version = " + std::to_string(version));
}

// Columns of every table and the names of every index and trigger, independent of column order.
std::string shape(const std::filesystem::path& path) {
  Raw raw(path);
  std::string out;
  // Tables are sorted by name because a migrated file and a fresh one may create them in a
  // different order. The sqlite_sequence table that SQLite adds for AUTOINCREMENT is listed too.
  for (const auto& table :
       raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out += table + ":";
    for (const auto& row :
         raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                  table + "') ORDER BY name")) {
      // A column reads name/type/notnull/default/pk; in the base schema the lemma of vocab gives
      // "lemma/TEXT/1/NULL/0". The sort by name is needed because ALTER TABLE ADD COLUMN puts a
      // new column last, wherever a fresh table has it.
      out += " " + row[0] + "/" + row[1] + "/" + row[2] + "/" + row[3] + "/" + row[4];
    }
    out += "\n";
  }
  // This also lists the automatic indexes SQLite makes for primary keys such as the text key of
  // pref, so a rebuilt table that lost its key shows here as well.
  for (const auto& name : raw.column("SELECT type || ' ' || name FROM sqlite_master WHERE type IN "
                                     "('index', 'trigger') ORDER BY type, name")) {
    out += name + "\n";
  }
  // Foreign keys of the tables that have them.
  for (const char* table : {"vocab", "audio_clip"}) {
    // The column names from, table and to are SQL keywords, hence the quotes. The base schema
    // gives "vocab fk source_id->clip_source.id SET NULL", so a table rebuilt without its delete
    // rule differs from the fresh one.
    for (const auto& row :
         raw.rows(std::string("SELECT \"from\", \"table\", \"to\", on_delete FROM "
                              "pragma_foreign_key_list('") +
                  table + "') ORDER BY \"from\"")) {
      out +=
          std::string(table) + " fk " + row[0] + "->" + row[1] + "." + row[2] + " " + row[3] + "\n";
    }
  }
  return out;
}

// Builds one file per version, puts the same few rows in it through a raw connection, then opens
// it with the store, which migrates it. The schema must match that of a fresh file, and the rows
// must come back through the store's own readers.
TEST(Migration, EveryEarlierVersionReachesTheSameSchemaAndKeepsItsData) {
  TempDir dir;
  const auto fresh = dir.file("fresh.db");
  // The returned store is a temporary, so it is closed again before shape reads the file.
  ASSERT_TRUE(open_store(fresh));
  const std::string expected_shape = shape(fresh);

  for (int version = 0; version <= 9; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    const auto path = dir.file(("v" + std::to_string(version) + ".db").c_str());
    make_version(path, version);
    {
      // The inner block ends this connection before the store opens the file, so the migration
      // does not meet a second open connection.
      Raw raw(path);
      // The inserts name only columns of the base schema, so the same text works for each version;
      // columns added later take their defaults. Ids 1 and 3 are fixed so that the checks below
      // can ask for them.
      raw.exec(
          "INSERT INTO clip_source(id, text, lang, origin, created_day) VALUES(1, '猫が好き', "
          "'ja', 'o', 7)");
      raw.exec(
          "INSERT INTO vocab(id, lemma, reading, lang, gloss, source_id, ease, interval_days, "
          "reps, lapses, due_day) "
          "VALUES(3, '猫', 'ねこ', 'ja', 'cat', 1, 2.1, 6, 2, 1, 19001)");
      raw.exec("INSERT INTO audio_clip(vocab_id, pcm, sample_rate) VALUES(3, x'0102', 16000)");
      raw.exec("INSERT INTO pref(key, value) VALUES('jlpt_level', 'N4')");
      raw.exec("INSERT INTO daily_stat(day, metric, value) VALUES(19000, 'speak', 3)");
      // Step 2 creates practice_stat, so version 3 is the first to have it. In version 9 the table
      // also has device_id, which defaults to the empty text here.
      if (version >= 3) {
        raw.exec(
            "INSERT INTO practice_stat(target_key, tries, successes, last_at) VALUES('k1', 4, 2, "
            "1234)");
      }
    }
    // Taken before the store opens the file, so it is a lower bound for any time that the
    // migration writes.
    const std::int64_t before = tessoru_store::now_secs();
    auto store = open_store(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(shape(path), expected_shape);

    Raw raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 12);
    const auto word = store->get_vocab(3);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->lemma, "猫");
    EXPECT_EQ(word->reading, "ねこ");
    EXPECT_EQ(word->gloss, "cat");
    EXPECT_EQ(word->source_id, 1);
    // The card reads due day, relearn minute, ease, interval, reps, lapses. The relearn minute was
    // not inserted and must be 0, whether the fixture or the migration added its column.
    EXPECT_EQ(word->card, (tessoru_core::srs::Card{19001, 0, 2.1f, 6, 2, 1}));
    EXPECT_EQ(word->tags, "");
    EXPECT_TRUE(word->learning);
    // From version 5 on, the insert trigger stamped the word when it was inserted. Versions 0 to 4
    // have no updated_at column at that point, so there the migration itself has to leave a time
    // other than the default 0.
    EXPECT_GT(word->updated_at, 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM audio_clip WHERE vocab_id = 3"), 1);
    EXPECT_EQ(store->get_pref("jlpt_level"), "N4");
    const auto clip = store->clip(1);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->text, "猫が好き");
    // The clip was inserted without a media path, so it must read back with no position.
    EXPECT_FALSE(clip->source);

    // Old statistics become this device's rows; the migration stamps them unless they already had
    // device ids (version 9).
    EXPECT_EQ(raw.rows("SELECT device_id, day, metric, value FROM daily_stat"),
              (std::vector<std::vector<std::string>>{{"", "19000", "speak", "3"}}));
    const auto stat_time = raw.integer("SELECT updated_at FROM daily_stat");
    // In version 9 the inserted row already had an updated_at column and took its default 0, which
    // has to survive. Below 9 the table is rebuilt and the row gets the time of the migration.
    if (version < 9) {
      EXPECT_GE(stat_time, before);
    } else {
      EXPECT_EQ(stat_time, 0);
    }
    if (version >= 3) {
      EXPECT_EQ(
          raw.rows("SELECT device_id, target_key, tries, successes, last_at FROM practice_stat"),
          (std::vector<std::vector<std::string>>{{"", "k1", "4", "2", "1234"}}));
    }
    // Versions 0 to 2 had no practice table, so they end with an empty one and not with an error.
    EXPECT_EQ(store->practice_stats().size(), version >= 3 ? 1u : 0u);
  }
}

// Version 0 with `tags` and `learning` already present, and duplicate words.
void make_duplicates(const std::filesystem::path& path) {
  // Version 0 has no unique index on lang and lemma, which is what lets the duplicates in.
  // user_version stays 0 although the two columns of step 0 are added here, so the migration must
  // look before it adds them: SQLite refuses to add a column twice.
  make_version(path, 0);
  Raw raw(path);
  raw.exec(
      "ALTER TABLE vocab ADD COLUMN tags TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE vocab ADD COLUMN learning INTEGER NOT NULL DEFAULT 1;");
  // Rows 5 and 7 are one pair and rows 10 and 11 the other. Each pair has equal intervals, so reps
  // decide between 5 and 7 (2 against 4), while 10 and 11 also tie on reps. Row 8 shares its lemma
  // with the first pair but not its language.
  raw.exec(
      "INSERT INTO vocab(id, lemma, reading, lang, gloss, ease, interval_days, reps, lapses, "
      "due_day, tags, learning) "
      "VALUES(5, '見る', '', 'ja', 'G', 2.5, 3, 2, 1, 100, 'b, a', 0),"
      "      (7, '見る', 'R', 'ja', '', 2.1, 3, 4, 0, 90, 'a,c', 1),"
      "      (8, '見る', 'E', 'en', 'e', 2.5, 0, 0, 0, 1, '', 1),"
      "      (10, '山', 'やま', 'ja', 'hill', 2.4, 2, 1, 0, 50, '', 1),"
      "      (11, '山', 'さん', 'ja', 'mountain', 2.2, 2, 1, 3, 40, ' x ,,', 0)");
  raw.exec(
      "INSERT INTO audio_clip(vocab_id, pcm, sample_rate) VALUES(5, x'01', 16000), (5, x'02', "
      "16000), "
      "(7, x'03', 16000), (11, x'04', 16000)");
}

// One row of each pair survives and takes from the other what it lacks. The due day and the ease
// are the lower of the two, so a merged word is not shown later than either row asked for.
TEST(Migration, DuplicateWordsMergeIntoTheKeptRow) {
  TempDir dir;
  const auto path = dir.file("dups.db");
  make_duplicates(path);
  auto store = open_store(path);
  ASSERT_TRUE(store);
  Raw raw(path);

  // B (id 7) has more reviews in a row and stays; A's recordings move to it.
  EXPECT_FALSE(store->get_vocab(5));
  const auto kept = store->get_vocab(7);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->reading, "R");
  // The gloss of row 7 is empty, so it takes "G" from row 5; its own reading "R" stays, as row 5
  // has none.
  EXPECT_EQ(kept->gloss, "G");
  // The lists "b, a" and "a,c" are split at commas, trimmed, joined without repeats and sorted.
  EXPECT_EQ(kept->tags, "a,b,c");
  EXPECT_TRUE(kept->learning);
  // Due day 90 is the lower of 100 and 90, ease 2.1 the lower of 2.5 and 2.1, and the 1 lapse
  // comes from row 5, since row 7 had none.
  EXPECT_EQ(kept->card, (tessoru_core::srs::Card{90, 0, 2.1f, 3, 4, 1}));
  // The vocab_id of a recording cascades on delete, so with foreign keys enforced the recordings
  // must move before row 5 is deleted, or they would go with it.
  EXPECT_EQ(raw.column("SELECT hex(pcm) FROM audio_clip WHERE vocab_id = 7 ORDER BY id"),
            (std::vector<std::string>{"01", "02", "03"}));

  // Equal interval and reps: the lower id stays.
  EXPECT_FALSE(store->get_vocab(11));
  const auto hill = store->get_vocab(10);
  ASSERT_TRUE(hill);
  EXPECT_EQ(hill->reading, "やま");
  EXPECT_EQ(hill->gloss, "hill");
  // Row 11 had " x ,,": the blanks around x are cut and the empty parts dropped.
  EXPECT_EQ(hill->tags, "x");
  // The kept row 10 was due on day 50 with ease 2.4 and no lapses; day 40, ease 2.2 and 3 lapses
  // all come from the deleted row 11.
  EXPECT_EQ(hill->card, (tessoru_core::srs::Card{40, 0, 2.2f, 2, 1, 3}));
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM audio_clip WHERE vocab_id = 10"), 1);

  // The same lemma in the other language is another word.
  EXPECT_TRUE(store->get_vocab(8));
  // Five rows went in and one of each pair is gone, which leaves 7, 8 and 10.
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM vocab"), 3);
}

// Every statement of the migration that fails must leave the file as it was; these fixtures make a
// statement fail at chosen points by occupying a name that the migration needs.
TEST(Migration, AFailureLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* blocker;
  };
  // Tables and indexes share one set of names in SQLite, so a table called idx_vocab_lang_lemma
  // makes the creation of that index fail. The third case adds another 山 in Japanese whose
  // interval of -1 the merge cannot accept.
  const Case cases[] = {
      {"unique index of step 0, after the column additions and the merge",
       "CREATE TABLE idx_vocab_lang_lemma (x)"},
      {"daily_stat rebuild, after every earlier step", "CREATE TABLE daily_stat_v9 (x)"},
      {"unreadable duplicate row fails the merge",
       "INSERT INTO vocab(lemma, reading, lang, gloss, interval_days) VALUES('山', '', 'ja', '', "
       "-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.file("fail.db");
    make_duplicates(path);
    // The two tables `init` creates before migrating are there already, so nothing but the
    // migration can change the file.
    Raw(path).exec(std::string(kStepAdds[6]) + kStepAdds[7] + c.blocker);
    // Taken after the blocker is in place, so it is the exact state that the failed open must
    // leave behind.
    const std::string before = dump(path);

    auto opened = SqliteStore::open(path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(dump(path), before);
    // SQLite keeps user_version in the database header and changes it under the same transactions
    // as the tables, so a rollback takes it back too. A number left higher would make the next
    // open skip steps that were undone.
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 0);
  }
}

TEST(Migration, NewerVersionIsRefusedUntouched) {
  TempDir dir;
  const auto path = dir.file("v13.db");
  {
    // A real store writes the file first, so the version number is the one thing wrong with it
    // later. The block closes the store before the number is changed.
    auto store = open_store(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->add({.lemma = "猫", .reading = "ねこ"}, 19000));
  }
  Raw(path).exec("PRAGMA user_version = 13");
  const std::string before = dump(path);
  EXPECT_FALSE(SqliteStore::open(path));
  EXPECT_EQ(dump(path), before);
  EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 13);
}

TEST(Migration, HasColumnComparesNamesExactly) {
  TempDir dir;
  const auto path = dir.file("cols.db");
  make_version(path, 0);
  // This opens the file without migrating it: tags, which step 0 would add, is still missing
  // below.
  auto db = SqliteStore::open_connection(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(SqliteStore::has_column(*db, "vocab", "lemma"), true);
  // SQLite itself ignores case in column names, so this answer shows that the name is compared as
  // plain text.
  EXPECT_EQ(SqliteStore::has_column(*db, "vocab", "Lemma"), false);
  EXPECT_EQ(SqliteStore::has_column(*db, "vocab", "tags"), false);
  // SQLite lists no columns for an unknown table, so the answer is a plain no and not an error.
  EXPECT_EQ(SqliteStore::has_column(*db, "no_such_table", "x"), false);
}

}  // namespace
