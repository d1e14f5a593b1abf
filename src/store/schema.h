#pragma once
// The statements that create the current schema, shared by `init` and the migration.

namespace tessoru_store::schema {

inline constexpr const char* kClipSource =
    "CREATE TABLE IF NOT EXISTS clip_source ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "text TEXT NOT NULL, "
    "lang TEXT NOT NULL, "
    "origin TEXT NOT NULL, "
    "created_day INTEGER NOT NULL DEFAULT 0, "
    "media_path TEXT, "
    "media_at_ms INTEGER, "
    "doc_char INTEGER)";

inline constexpr const char* kAsrCache =
    "CREATE TABLE IF NOT EXISTS asr_cache ("
    "key TEXT PRIMARY KEY, "
    "json TEXT NOT NULL, "
    "updated_at INTEGER NOT NULL DEFAULT 0)";

inline constexpr const char* kSyncTombstone =
    "CREATE TABLE IF NOT EXISTS sync_tombstone ("
    "lang TEXT NOT NULL, "
    "lemma TEXT NOT NULL, "
    "deleted_at INTEGER NOT NULL, "
    "PRIMARY KEY (lang, lemma))";

inline constexpr const char* kVocab =
    "CREATE TABLE IF NOT EXISTS vocab ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "lemma TEXT NOT NULL, "
    "reading TEXT NOT NULL, "
    "lang TEXT NOT NULL, "
    "gloss TEXT NOT NULL, "
    "source_id INTEGER REFERENCES clip_source(id) ON DELETE SET NULL, "
    "ease REAL NOT NULL DEFAULT 2.5, "
    "interval_days INTEGER NOT NULL DEFAULT 0, "
    "reps INTEGER NOT NULL DEFAULT 0, "
    "lapses INTEGER NOT NULL DEFAULT 0, "
    "due_day INTEGER NOT NULL DEFAULT 0, "
    "relearn_at_minute INTEGER NOT NULL DEFAULT 0, "
    "tags TEXT NOT NULL DEFAULT '', "
    "learning INTEGER NOT NULL DEFAULT 1, "
    "updated_at INTEGER NOT NULL DEFAULT 0, "
    "deleted_at INTEGER, "
    "added_at INTEGER NOT NULL DEFAULT 0, "
    "sync_stamp INTEGER NOT NULL DEFAULT 0)";

// The words due now (learning, due day, relearn minute) in the order they are offered: the first
// ones of the list, and any page of it, come from the index without a sort. Made after the
// migrations, which give older tables these columns.
inline constexpr const char* kVocabDueReadyIndex =
    "CREATE INDEX IF NOT EXISTS idx_vocab_due_ready ON vocab(lang, learning, due_day, "
    "relearn_at_minute)";

inline constexpr const char* kAudioClip =
    "CREATE TABLE IF NOT EXISTS audio_clip ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "vocab_id INTEGER REFERENCES vocab(id) ON DELETE CASCADE, "
    "source_id INTEGER REFERENCES clip_source(id) ON DELETE CASCADE, "
    "pcm BLOB NOT NULL, "
    "sample_rate INTEGER NOT NULL, "
    "created_day INTEGER NOT NULL DEFAULT 0)";

inline constexpr const char* kPref =
    "CREATE TABLE IF NOT EXISTS pref ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL)";

inline constexpr const char* kDailyStat =
    "CREATE TABLE IF NOT EXISTS daily_stat ("
    "device_id TEXT NOT NULL DEFAULT '', "
    "day INTEGER NOT NULL, "
    "metric TEXT NOT NULL, "
    "value INTEGER NOT NULL DEFAULT 0, "
    "updated_at INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (device_id, day, metric))";

// The tables `init` creates when missing, in this order.
inline constexpr const char* kInitTables[] = {
    kClipSource, kAsrCache, kSyncTombstone, kVocab, kAudioClip, kPref, kDailyStat,
};

inline constexpr const char* kVocabLangLemmaIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_vocab_lang_lemma ON vocab(lang, lemma)";

// The practice counters before they were kept per device.
inline constexpr const char* kPracticeStatOld =
    "CREATE TABLE IF NOT EXISTS practice_stat ("
    "target_key TEXT PRIMARY KEY, "
    "tries INTEGER NOT NULL DEFAULT 0, "
    "successes INTEGER NOT NULL DEFAULT 0, "
    "last_at INTEGER NOT NULL DEFAULT 0)";

inline constexpr const char* kAiSentence =
    "CREATE TABLE IF NOT EXISTS ai_sentence ("
    "lang TEXT NOT NULL, "
    "lemma TEXT NOT NULL, "
    "sentence TEXT NOT NULL, "
    "PRIMARY KEY (lang, lemma))";

// A word's change time is the time of its card's last change (a review): edits of its texts, tags
// or learning flag leave it, so that they never make a card look newer than a review elsewhere.
inline constexpr const char* kVocabTouchUpd =
    "CREATE TRIGGER IF NOT EXISTS vocab_touch_upd "
    "AFTER UPDATE OF ease, interval_days, reps, lapses, due_day, relearn_at_minute ON vocab "
    "FOR EACH ROW WHEN NEW.updated_at = OLD.updated_at "
    "BEGIN UPDATE vocab SET updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE id = NEW.id; "
    "END";

inline constexpr const char* kVocabTouchIns =
    "CREATE TRIGGER IF NOT EXISTS vocab_touch_ins "
    "AFTER INSERT ON vocab "
    "FOR EACH ROW WHEN NEW.updated_at = 0 "
    "BEGIN UPDATE vocab SET updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE id = NEW.id; "
    "END";

// How many words in review fall due on each day and relearn minute (0: none), kept by the three
// triggers below through every write of a word, so that counting the due words reads a row per
// day instead of a row per word.
inline constexpr const char* kVocabDueCount =
    "CREATE TABLE IF NOT EXISTS vocab_due_count ("
    "lang TEXT NOT NULL, "
    "due_day INTEGER NOT NULL, "
    "relearn_at_minute INTEGER NOT NULL, "
    "n INTEGER NOT NULL, "
    "PRIMARY KEY (lang, due_day, relearn_at_minute)) WITHOUT ROWID";

inline constexpr const char* kVocabDueCountFill =
    "DELETE FROM vocab_due_count;"
    "INSERT INTO vocab_due_count(lang, due_day, relearn_at_minute, n) "
    "SELECT lang, due_day, relearn_at_minute, COUNT(*) FROM vocab WHERE learning = 1 "
    "GROUP BY lang, due_day, relearn_at_minute";

inline constexpr const char* kVocabDueCountIns =
    "CREATE TRIGGER IF NOT EXISTS vocab_due_count_ins "
    "AFTER INSERT ON vocab FOR EACH ROW WHEN NEW.learning = 1 "
    "BEGIN INSERT INTO vocab_due_count(lang, due_day, relearn_at_minute, n) "
    "VALUES (NEW.lang, NEW.due_day, NEW.relearn_at_minute, 1) "
    "ON CONFLICT(lang, due_day, relearn_at_minute) DO UPDATE SET n = n + 1; "
    "END";

inline constexpr const char* kVocabDueCountDel =
    "CREATE TRIGGER IF NOT EXISTS vocab_due_count_del "
    "AFTER DELETE ON vocab FOR EACH ROW WHEN OLD.learning = 1 "
    "BEGIN UPDATE vocab_due_count SET n = n - 1 WHERE lang = OLD.lang AND due_day = OLD.due_day "
    "AND relearn_at_minute = OLD.relearn_at_minute; "
    "DELETE FROM vocab_due_count WHERE lang = OLD.lang AND due_day = OLD.due_day "
    "AND relearn_at_minute = OLD.relearn_at_minute AND n <= 0; "
    "END";

inline constexpr const char* kVocabDueCountUpd =
    "CREATE TRIGGER IF NOT EXISTS vocab_due_count_upd "
    "AFTER UPDATE OF lang, learning, due_day, relearn_at_minute ON vocab FOR EACH ROW "
    "WHEN (OLD.learning = 1) IS NOT (NEW.learning = 1) OR (NEW.learning = 1 AND "
    "(OLD.lang IS NOT NEW.lang OR OLD.due_day IS NOT NEW.due_day "
    "OR OLD.relearn_at_minute IS NOT NEW.relearn_at_minute)) "
    "BEGIN UPDATE vocab_due_count SET n = n - 1 WHERE OLD.learning = 1 AND lang = OLD.lang "
    "AND due_day = OLD.due_day AND relearn_at_minute = OLD.relearn_at_minute; "
    "DELETE FROM vocab_due_count WHERE OLD.learning = 1 AND lang = OLD.lang "
    "AND due_day = OLD.due_day AND relearn_at_minute = OLD.relearn_at_minute AND n <= 0; "
    "INSERT INTO vocab_due_count(lang, due_day, relearn_at_minute, n) "
    "SELECT NEW.lang, NEW.due_day, NEW.relearn_at_minute, 1 WHERE NEW.learning = 1 "
    "ON CONFLICT(lang, due_day, relearn_at_minute) DO UPDATE SET n = n + 1; "
    "END";

inline constexpr const char* kRebuildDailyStat =
    "CREATE TABLE daily_stat_v9 ("
    "device_id TEXT NOT NULL DEFAULT '', "
    "day INTEGER NOT NULL, "
    "metric TEXT NOT NULL, "
    "value INTEGER NOT NULL DEFAULT 0, "
    "updated_at INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (device_id, day, metric));"
    "INSERT INTO daily_stat_v9(device_id, day, metric, value) "
    "SELECT '', day, metric, value FROM daily_stat;"
    "DROP TABLE daily_stat;"
    "ALTER TABLE daily_stat_v9 RENAME TO daily_stat;";

inline constexpr const char* kRebuildPracticeStat =
    "CREATE TABLE practice_stat_v9 ("
    "device_id TEXT NOT NULL DEFAULT '', "
    "target_key TEXT NOT NULL, "
    "tries INTEGER NOT NULL DEFAULT 0, "
    "successes INTEGER NOT NULL DEFAULT 0, "
    "last_at INTEGER NOT NULL DEFAULT 0, "
    "updated_at INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (device_id, target_key));"
    "INSERT INTO practice_stat_v9(device_id, target_key, tries, successes, last_at) "
    "SELECT '', target_key, tries, successes, last_at FROM practice_stat;"
    "DROP TABLE practice_stat;"
    "ALTER TABLE practice_stat_v9 RENAME TO practice_stat;";

}  // namespace tessoru_store::schema
