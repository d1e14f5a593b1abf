/*
 * Collects a store's learning data into a LearningBackup, turns it into JSON text and back, and
 * restores it, checking each step and what happens when one fails. Store-level cases open a SQLite
 * file in a TempDir; where the store's own calls cannot show the result, Raw or dump reads the
 * same file directly. Text-level cases build the struct or the JSON by hand and need no database.
 * Reading and restoring are checked apart: the reader rejects malformed text, while the restore
 * rejects unsupported versions and rows that clash.
 */
#include "store/backup.h"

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
using tessoru_core::lang::Lang;
using tessoru_store::LearningBackup;
using tessoru_store::read_backup;
using tessoru_store::SqliteStore;
using tessoru_store::write_backup;

// A store holding one of everything the document carries, and of what it leaves out.
void fill(SqliteStore& store) {
  // The two clips differ in how they point back to their source: the video has a time of 1234 and
  // no document offset, the book has offset 4321. Later checks rely on this order, video first.
  const auto clip = store.save_clip_at("猫が好きです。", Lang::ja, "video.mp4", 19000,
                                       tessoru_core::corpus::MediaAnchor{"/v/video.mp4", 1234, {}});
  // ASSERT_ macros return from the enclosing function, so fill() has to return void, and a failure
  // here ends fill() but not the test that called it.
  ASSERT_TRUE(clip);
  ASSERT_TRUE(store.save_clip_at("本を読む。", Lang::ja, "book.epub", 19000,
                                 tessoru_core::corpus::MediaAnchor{"/d/book.epub", 0, 4321}));
  // Only this word links to a clip, so the document carries both a set and a null source.
  const auto cat = store.add({"猫", "ねこ", "猫 · cat", Lang::ja, clip}, 19001);
  // The quotes and the newline in the gloss have to survive JSON escaping.
  const auto dog = store.add({"犬", "いぬ", "dog \"quoted\"\n", Lang::ja, {}}, 19002);
  const auto en = store.add({"run", "", "跑", Lang::en, {}}, 19003);
  ASSERT_TRUE(cat && dog && en);
  // 2.36 has no exact binary form, so the round trip only stays identical if the written ease
  // reads back as the same float.
  ASSERT_TRUE(store.update_card(*cat, {19010, 27000000, 2.36f, 9, 3, 1}));
  ASSERT_TRUE(store.update_card(*dog, {19004, 0, 3.0f, 0, 0, 0}));
  ASSERT_TRUE(store.set_vocab_tags(*cat, "animal, N5"));
  ASSERT_TRUE(store.set_vocab_learning(*en, false));
  // Two names on one day and one name on two days: a stat row is told apart by day and name
  // together.
  ASSERT_TRUE(store.bump_stat(19001, "speak", 4));
  ASSERT_TRUE(store.bump_stat(19001, "recall_ok", 2));
  ASSERT_TRUE(store.bump_stat(19000, "speak", 1));
  ASSERT_TRUE(store.record_practice("9f2c", true, 1700000000));
  // Of these two preferences just the first reaches the document, which is why the round trip
  // expects exactly one.
  ASSERT_TRUE(store.set_pref("jlpt_level", "N4"));
  ASSERT_TRUE(store.set_pref("deepseek_key", "sk-secret"));
  // Cached results are not part of the document; the restore and clear tests look at what becomes
  // of them.
  ASSERT_TRUE(store.asr_cache_put("media", "{\"cues\":[]}"));
  ASSERT_TRUE(store.put_ai_sentence(Lang::ja, "猫", "猫がいる。"));
}

TEST(Backup, EmptyStoreWritesFiveEmptyLists) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  auto backup = store->learning_backup();
  ASSERT_TRUE(backup);
  // Empty lists stay on one line as [] and are never dropped, and no newline follows the closing
  // brace.
  EXPECT_EQ(write_backup(*backup),
            "{\n  \"schemaVersion\": 1,\n  \"clips\": [],\n  \"vocab\": [],\n  \"stats\": [],\n"
            "  \"practice\": [],\n  \"prefs\": []\n}");
}

TEST(Backup, DocumentTextForm) {
  LearningBackup b;
  // The two words take opposite branches: null and set source, escaped and empty gloss, learning
  // on and off. Ease 3.0f must come out as 3.0, not 3.
  b.vocab.push_back(
      {7, "猫", "ねこ", "ja", "\"cat\"\n", std::nullopt, 3.0f, 1, 2, 0, 19000, 0, "", true});
  b.vocab.push_back({8, "犬", "", "ja", "", 4, 2.5f, 0, 0, 0, 19001, 5, "a,b", false});
  b.prefs.push_back({"k", "v"});
  // The comparison is exact, so member order, the two-space indent and number formatting are all
  // fixed by this text.
  EXPECT_EQ(write_backup(b), R"({
  "schemaVersion": 1,
  "clips": [],
  "vocab": [
    {
      "id": 7,
      "lemma": "猫",
      "reading": "ねこ",
      "lang": "ja",
      "gloss": "\"cat\"\n",
      "sourceId": null,
      "ease": 3.0,
      "intervalDays": 1,
      "reps": 2,
      "lapses": 0,
      "dueDay": 19000,
      "relearnAtMinute": 0,
      "tags": "",
      "learning": true
    },
    {
      "id": 8,
      "lemma": "犬",
      "reading": "",
      "lang": "ja",
      "gloss": "",
      "sourceId": 4,
      "ease": 2.5,
      "intervalDays": 0,
      "reps": 0,
      "lapses": 0,
      "dueDay": 19001,
      "relearnAtMinute": 5,
      "tags": "a,b",
      "learning": false
    }
  ],
  "stats": [],
  "practice": [],
  "prefs": [
    {
      "key": "k",
      "value": "v"
    }
  ]
})");
  auto back = read_backup(write_backup(b));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, b);
}

TEST(Backup, CollectRestoreCollectIsByteIdentical) {
  TempDir dir;
  auto source = open_store(dir.file("a.db"));
  fill(*source);
  auto first = source->learning_backup();
  ASSERT_TRUE(first);
  const std::string text = write_backup(*first);
  // Searching the whole text catches the value wherever it might have ended up, not just among the
  // preferences.
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(first->prefs.size(), 1u);

  // The target starts with a word of its own, so a restore that merged instead of replacing would
  // leave it in the second document and break the text comparison.
  auto target = open_store(dir.file("b.db"));
  ASSERT_TRUE(target->add({"消える", "", "", Lang::ja, {}}, 1));
  ASSERT_TRUE(target->set_pref("deepseek_key", "kept"));
  auto read = read_backup(text);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(target->restore_learning_backup(*read));
  auto second = target->learning_backup();
  ASSERT_TRUE(second);
  // Ids are part of the text, so this also proves that rows keep their ids and words still point
  // at the right clips.
  EXPECT_EQ(write_backup(*second), text);

  // The clips keep their way back to the video position and the document offset.
  constexpr const char* kPositions =
      "SELECT id, media_path, media_at_ms, doc_char FROM clip_source ORDER BY id";
  EXPECT_EQ(Raw(dir.file("b.db")).rows(kPositions), Raw(dir.file("a.db")).rows(kPositions));
  const auto video = target->clip(first->clips.at(0).id);
  const auto book = target->clip(first->clips.at(1).id);
  ASSERT_TRUE(video && video->source && book && book->source);
  EXPECT_EQ(video->source->media_path, "/v/video.mp4");
  EXPECT_EQ(video->source->media_at_ms, 1234u);
  EXPECT_EQ(video->source->doc_char, std::nullopt);
  EXPECT_EQ(book->source->media_path, "/d/book.epub");
  EXPECT_EQ(book->source->doc_char, 4321u);

  // What the document leaves out: change times, device rows; the hidden key is neither written
  // nor replaced.
  Raw raw(dir.file("b.db"));
  // Restored words are stamped with the time of the restore; the 60 seconds leave room for a slow
  // run.
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM vocab WHERE updated_at < strftime('%s','now') - 60"),
            "0");
  // Restored counters all sit under the empty device id with a change time of 0.
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM daily_stat WHERE device_id <> '' OR updated_at <> 0"),
            "0");
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM practice_stat WHERE device_id <> '' OR updated_at <> 0"),
            "0");
  // The target held "kept" under this key before the restore; afterwards no row is expected at
  // all.
  EXPECT_EQ(raw.one("SELECT value FROM pref WHERE key = 'deepseek_key'"), "<no row>");
}

TEST(Backup, RestoreKeepsCachesAndTombstonesAndDropsAudio) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  fill(*store);
  const auto id = store->vocab_id(Lang::ja, "犬");
  // Removing the word before the backup leaves one tombstone, which the restore must not clear.
  ASSERT_TRUE(id && store->remove_vocab(*id));
  Raw raw(dir.file("a.db"));
  // Gives each remaining word an audio row, so the count of 0 below shows that the restore deleted
  // them.
  raw.exec("INSERT INTO audio_clip(vocab_id, pcm, sample_rate) SELECT id, x'00', 16000 FROM vocab");
  auto backup = store->learning_backup();
  ASSERT_TRUE(backup);
  ASSERT_TRUE(store->restore_learning_backup(*backup));
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM audio_clip"), "0");
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM sync_tombstone"), "1");
  EXPECT_EQ(store->asr_cache_get("media"), "{\"cues\":[]}");
  EXPECT_EQ(store->get_ai_sentence(Lang::ja, "猫"), "猫がいる。");
}

TEST(Backup, RowsOfSeveralDevicesAreSummed) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  ASSERT_TRUE(store->bump_stat(19001, "speak", 4));
  ASSERT_TRUE(store->apply_remote_stat("mac-2", {19001, "speak", 3, 99}));
  ASSERT_TRUE(store->record_practice("k", true, 100));
  ASSERT_TRUE(store->apply_remote_practice("mac-2", {"k", 5, 1, 200, 99}));
  auto backup = store->learning_backup();
  ASSERT_TRUE(backup);
  ASSERT_EQ(backup->stats.size(), 1u);
  // 4 counted here plus 3 from the other device.
  EXPECT_EQ(backup->stats[0].value, 7);
  ASSERT_EQ(backup->practice.size(), 1u);
  // Attempts and successes add up, 1 + 5 = 6 and 1 + 1 = 2, while the time is the later of 100 and
  // 200.
  EXPECT_EQ(backup->practice[0], (tessoru_store::BackupPractice{"k", 6, 2, 200}));
  EXPECT_TRUE(store->restore_learning_backup(*backup));
}

TEST(Backup, FailedRestoreChangesNothing) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  fill(*store);
  const std::string before = dump(dir.file("a.db"));
  auto backup = store->learning_backup();
  ASSERT_TRUE(backup);

  // Each bad backup is a fresh copy of the valid one with a single defect, so no failure can hide
  // behind another.
  auto newer = *backup;
  newer.schema_version = 2;
  EXPECT_EQ(store->restore_learning_backup(newer).error(), "unsupported backup schema 2");

  auto twice = *backup;
  twice.vocab.push_back(twice.vocab.front());
  // A new id keeps the copy from clashing on the id, leaving the repeated word itself to break the
  // constraint. The clash needs the first copy already in the table, so the restore has begun
  // writing and must roll back.
  twice.vocab.back().id = 999;
  auto failed = store->restore_learning_backup(twice);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("UNIQUE constraint failed"), std::string::npos) << failed.error();

  auto orphan = *backup;
  // No clip has id 4242, so the word would point at nothing.
  orphan.vocab.front().source_id = 4242;
  EXPECT_FALSE(store->restore_learning_backup(orphan));

  auto same_pref = *backup;
  same_pref.prefs.push_back(same_pref.prefs.front());
  EXPECT_FALSE(store->restore_learning_backup(same_pref));

  // One comparison after all four attempts: none may leave a trace.
  EXPECT_EQ(dump(dir.file("a.db")), before);
}

TEST(Backup, BrokenLock) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  tessoru_store::SqliteStoreTestPeer::break_lock(*store);
  // With the lock broken, collect, restore and clear each report an error instead of touching the
  // data.
  EXPECT_FALSE(store->learning_backup());
  EXPECT_EQ(store->restore_learning_backup(LearningBackup{}).error(), "database lock poisoned");
  EXPECT_FALSE(store->clear_learning_data());
}

TEST(Backup, UnconvertibleRowFailsTheCollect) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  ASSERT_TRUE(store->add({"猫", "", "", Lang::ja, {}}, 1));
  Raw raw(dir.file("a.db"));
  // 4294967296 is 2^32, one more than an unsigned 32-bit count can hold. SQLite stores it without
  // complaint, so the collect has to fail rather than wrap it to 0.
  raw.exec("UPDATE vocab SET reps = 4294967296");
  EXPECT_FALSE(store->learning_backup());
}

TEST(Backup, ClearLearningDataKeepsSettingsAndTranscriptions) {
  TempDir dir;
  auto store = open_store(dir.file("a.db"));
  fill(*store);
  // The one preference that counts as learning data: the key list below no longer has it, while
  // the other two stay.
  ASSERT_TRUE(store->set_pref("practice_sessions", "{}"));
  const auto id = store->vocab_id(Lang::ja, "犬");
  ASSERT_TRUE(id && store->remove_vocab(*id));
  ASSERT_TRUE(store->clear_learning_data());
  Raw raw(dir.file("a.db"));
  for (const char* table : {"audio_clip", "vocab", "clip_source", "daily_stat", "practice_stat",
                            "ai_sentence", "sync_tombstone"}) {
    EXPECT_EQ(raw.one(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(raw.column("SELECT key FROM pref ORDER BY key"),
            (std::vector<std::string>{"deepseek_key", "jlpt_level"}));
  // Transcriptions survive the clear, unlike the AI sentences in the list above.
  EXPECT_EQ(raw.one("SELECT COUNT(*) FROM asr_cache"), "1");
}

// ---- Reading ----

constexpr const char* kWord =
    R"({"id":1,"lemma":"猫","reading":"ねこ","lang":"ja","gloss":"cat","ease":2.5,"intervalDays":0,)"
    R"("reps":0,"lapses":0,"dueDay":5,"tags":"","learning":true})";

// Leaves out "practice", as kWord leaves out the source and relearn members, so reading it
// exercises the defaults. The extra text goes in after "prefs" and must bring its own leading
// comma.
std::string doc_with(const std::string& vocab_element, const std::string& extra = "") {
  return R"({"schemaVersion":1,"clips":[],"vocab":[)" + vocab_element +
         R"(],"stats":[],"prefs":[])" + extra + "}";
}

TEST(Backup, ReaderDefaultsAndSkippedMembers) {
  // An unknown member is skipped with everything nested in it, and whitespace after the closing
  // brace is accepted.
  auto read = read_backup(doc_with(kWord, R"(,"future":{"x":[1,2]})") + " \t\r\n");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->vocab.size(), 1u);
  EXPECT_EQ(read->vocab[0].source_id, std::nullopt);
  EXPECT_EQ(read->vocab[0].relearn_at_minute, 0);
  EXPECT_TRUE(read->practice.empty());

  std::string with_unknown(kWord);
  // Position 1 is just after the opening brace, so the unknown member comes first in the word.
  with_unknown.insert(1, R"("color":"red",)");
  EXPECT_TRUE(read_backup(doc_with(with_unknown)));

  // Clips of an older backup carry no position; null positions read as none too.
  auto clips = read_backup(
      R"({"schemaVersion":1,"clips":[{"id":1,"text":"a","lang":"ja","origin":"o","createdDay":2},)"
      R"({"id":2,"text":"b","lang":"ja","origin":"o","createdDay":2,"mediaPath":null,)"
      R"("mediaAtMs":null,"docChar":null},)"
      R"({"id":3,"text":"c","lang":"ja","origin":"o","createdDay":2,"mediaPath":"/v.mp4",)"
      R"("mediaAtMs":5}],"vocab":[],"stats":[],"prefs":[]})");
  ASSERT_TRUE(clips) << clips.error();
  ASSERT_EQ(clips->clips.size(), 3u);
  // The first clip lacks the position members and the second sets them to null.
  for (int i : {0, 1}) {
    EXPECT_EQ(clips->clips[i].media_path, std::nullopt);
    EXPECT_EQ(clips->clips[i].media_at_ms, std::nullopt);
    EXPECT_EQ(clips->clips[i].doc_char, std::nullopt);
  }
  EXPECT_EQ(clips->clips[2].media_path, "/v.mp4");
  EXPECT_EQ(clips->clips[2].media_at_ms, 5);
  EXPECT_EQ(clips->clips[2].doc_char, std::nullopt);
  // Null reads as no position, but a value of the wrong type is still an error.
  EXPECT_FALSE(read_backup(
      R"({"schemaVersion":1,"clips":[{"id":1,"text":"a","lang":"ja","origin":"o","createdDay":2,)"
      R"("docChar":"x"}],"vocab":[],"stats":[],"prefs":[]})"));

  // The version is the restore's concern.
  auto v2 = read_backup(R"({"schemaVersion":2,"clips":[],"vocab":[],"stats":[],"prefs":[]})");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->schema_version, 2u);
}

TEST(Backup, ReaderErrors) {
  // Swaps the first match in kWord. The searched text must occur there: otherwise find returns
  // npos and replace throws.
  const auto replaced = [](std::string from, std::string to) {
    std::string word(kWord);
    word.replace(word.find(from), from.size(), to);
    return doc_with(word);
  };
  struct Case {
    std::string text;
    std::string want;  // part of the message
  };
  const std::vector<Case> cases = {
      {"{\"schemaVersion\":1,\n\"clips\":[],\"clips\":[]}", "duplicate field `clips` at line 2"},
      {R"({"schemaVersion":1,"clips":[],"vocab":[],"stats":[]})", "missing field `prefs`"},
      {R"({"clips":[],"vocab":[],"stats":[],"prefs":[]})", "missing field `schemaVersion`"},
      {R"({"schemaVersion":1,"vocab":[],"stats":[],"prefs":[]})", "missing field `clips`"},
      {doc_with(kWord) + "x", "trailing characters"},
      {replaced("\"reps\":0", "\"reps\":-1"), "invalid value: integer `-1`, expected u32"},
      {replaced("\"id\":1", "\"id\":1.5"), "expected i64"},
      {replaced("\"learning\":true", "\"learning\":1"), "expected a boolean"},
      {replaced("\"tags\":\"\"", "\"tags\":null"), "expected a string"},
      {replaced("\"lemma\":\"猫\",", ""), "missing field `lemma`"},
      {doc_with("[]"), "expected a map"},
      {"not json", "line 1"},
  };
  for (const auto& c : cases) {
    auto read = read_backup(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.want), std::string::npos) << read.error();
    // Every error, a missing field included, must also say where reading stopped.
    EXPECT_NE(read.error().find(" column "), std::string::npos) << read.error();
  }
}

}  // namespace
