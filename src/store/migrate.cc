// Schema migrations from every earlier version to the current one, in one transaction.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "store/rows.h"
#include "store/schema.h"
#include "store/sqlite_store.h"

namespace tessoru_store {
namespace {

using Result = std::expected<void, StoreError>;

// Runs one parameterless statement or batch.
Result exec(Db& db, const char* sql) {
  return db.exec(sql);
}

// Runs one statement with parameters to its end.
template <class... Args>
Result run(Db& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare_uncached(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->bind_all(args...);
  if (!stmt->run()) return std::unexpected(db.last_error());
  return {};
}

// Adds the column unless the table has it already.
Result add_column(Db& db, std::string_view table, std::string_view column, const char* alter) {
  // SQLite refuses to add a column twice and has no "if not exists" for it, so the table is asked
  // first. A table created from the current schema already has the column and passes unchanged.
  auto has = SqliteStore::has_column(db, table, column);
  if (!has) return std::unexpected(std::move(has.error()));
  if (*has) return {};
  return exec(db, alter);
}

Result step_0(Db& db) {
  if (auto r = add_column(db, "vocab", "tags",
                          "ALTER TABLE vocab ADD COLUMN tags TEXT NOT NULL DEFAULT ''");
      !r)
    return r;
  if (auto r = add_column(db, "vocab", "learning",
                          "ALTER TABLE vocab ADD COLUMN learning INTEGER NOT NULL DEFAULT 1");
      !r)
    return r;
  // The order matters: the merge reads and writes the tags and learning columns added above, and
  // the unique index cannot be built while a language and lemma still occur twice.
  if (auto r = SqliteStore::deduplicate_vocab(db); !r) return r;
  return exec(db, schema::kVocabLangLemmaIndex);
}

Result step_1(Db& db) {
  return add_column(db, "vocab", "relearn_at_minute",
                    "ALTER TABLE vocab ADD COLUMN relearn_at_minute INTEGER NOT NULL DEFAULT 0");
}

Result step_4(Db& db) {
  if (auto r = add_column(db, "vocab", "updated_at",
                          "ALTER TABLE vocab ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0");
      !r)
    return r;
  if (auto r =
          add_column(db, "vocab", "deleted_at", "ALTER TABLE vocab ADD COLUMN deleted_at INTEGER");
      !r)
    return r;
  // ADD COLUMN accepts only a constant default, so the column starts at 0 and the current time is
  // filled in here. Rows that already carry a time keep it.
  if (auto r = exec(db,
                    "UPDATE vocab SET updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE "
                    "updated_at = 0");
      !r)
    return r;
  if (auto r = exec(db, schema::kVocabTouchUpd); !r) return r;
  return exec(db, schema::kVocabTouchIns);
}

// Both columns are nullable and get no fill, so clips saved earlier simply have no source
// position.
Result step_5(Db& db) {
  if (auto r = add_column(db, "clip_source", "media_path",
                          "ALTER TABLE clip_source ADD COLUMN media_path TEXT");
      !r)
    return r;
  return add_column(db, "clip_source", "media_at_ms",
                    "ALTER TABLE clip_source ADD COLUMN media_at_ms INTEGER");
}

// The device id becomes part of the primary key, which SQLite cannot change in place, so both
// counter tables are rebuilt and their old rows get the device id ''. The presence of device_id
// tells whether a table was rebuilt already; each table is checked on its own, so a half-new
// database gets just what it lacks.
Result step_8(Db& db) {
  auto daily = SqliteStore::has_column(db, "daily_stat", "device_id");
  if (!daily) return std::unexpected(std::move(daily.error()));
  if (!*daily) {
    if (auto r = exec(db, schema::kRebuildDailyStat); !r) return r;
    // The rebuild copies no change time, so the moved rows stand at 0 until this stamps them.
    if (auto r =
            run(db, "UPDATE daily_stat SET updated_at = ?1 WHERE device_id = '' AND updated_at = 0",
                now_secs());
        !r)
      return r;
  }
  // The rebuild copies from practice_stat, so that table must exist by now. It is not among the
  // tables in kInitTables; for versions up to 2, run_steps creates it beforehand.
  auto practice = SqliteStore::has_column(db, "practice_stat", "device_id");
  if (!practice) return std::unexpected(std::move(practice.error()));
  if (!*practice) {
    if (auto r = exec(db, schema::kRebuildPracticeStat); !r) return r;
    if (auto r = run(
            db, "UPDATE practice_stat SET updated_at = ?1 WHERE device_id = '' AND updated_at = 0",
            now_secs());
        !r)
      return r;
  }
  return add_column(db, "clip_source", "doc_char",
                    "ALTER TABLE clip_source ADD COLUMN doc_char INTEGER");
}

// Words get a save time (their change time stands in for it) and the stamp of their cloud row
// (their change time, which earlier versions sent as the stamp), and the change time follows the
// card alone.
Result step_10(Db& db) {
  if (auto r = add_column(db, "vocab", "added_at",
                          "ALTER TABLE vocab ADD COLUMN added_at INTEGER NOT NULL DEFAULT 0");
      !r)
    return r;
  if (auto r = exec(db, "UPDATE vocab SET added_at = updated_at WHERE added_at = 0"); !r) return r;
  if (auto r = add_column(db, "vocab", "sync_stamp",
                          "ALTER TABLE vocab ADD COLUMN sync_stamp INTEGER NOT NULL DEFAULT 0");
      !r)
    return r;
  if (auto r = exec(db, "UPDATE vocab SET sync_stamp = updated_at WHERE sync_stamp = 0"); !r)
    return r;
  // CREATE TRIGGER IF NOT EXISTS would keep an existing trigger of this name with its former body,
  // so it has to be dropped for the new definition to take effect.
  if (auto r = exec(db, "DROP TRIGGER IF EXISTS vocab_touch_upd"); !r) return r;
  return exec(db, schema::kVocabTouchUpd);
}

// The due words get their count per day, filled from the words already saved. The index of due
// days without the learning flag served only the counts before; every other due query has the
// learning flag, and the index of the due list serves them.
Result step_11(Db& db) {
  // The table must exist before the fill, and the triggers then keep up what the fill counted.
  // Three learning words of one language with due day 100 and relearn minute 0 become one row with
  // n = 3; words with learning 0 are not counted.
  for (const char* sql :
       {"DROP INDEX IF EXISTS idx_vocab_due", schema::kVocabDueCount, schema::kVocabDueCountFill,
        schema::kVocabDueCountIns, schema::kVocabDueCountDel, schema::kVocabDueCountUpd}) {
    if (auto r = exec(db, sql); !r) return r;
  }
  return {};
}

// Each test asks whether the database is at or below a step's version, so one pass runs every
// later step too: from 5 it runs step_5, the two table creations, step_8, step_10 and step_11. The
// steps must stay in ascending order, because later ones use columns and tables made by earlier
// ones.
Result run_steps(Db& db, std::int64_t from) {
  if (from <= 0)
    if (auto r = step_0(db); !r) return r;
  if (from <= 1)
    if (auto r = step_1(db); !r) return r;
  if (from <= 2)
    if (auto r = exec(db, schema::kPracticeStatOld); !r) return r;
  if (from <= 3)
    if (auto r = exec(db, schema::kAiSentence); !r) return r;
  if (from <= 4)
    if (auto r = step_4(db); !r) return r;
  if (from <= 5)
    if (auto r = step_5(db); !r) return r;
  if (from <= 6)
    if (auto r = exec(db, schema::kAsrCache); !r) return r;
  if (from <= 7)
    if (auto r = exec(db, schema::kSyncTombstone); !r) return r;
  // Versions 8 and 9 both come through here; the checks inside step_8 skip what is already in
  // place.
  if (from <= 9)
    if (auto r = step_8(db); !r) return r;
  if (from <= 10)
    if (auto r = step_10(db); !r) return r;
  if (from <= 11)
    if (auto r = step_11(db); !r) return r;
  if (auto r = exec(db, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str()); !r)
    return r;
  return exec(db, "COMMIT");
}

// One row of a duplicate-word group.
struct DupRow {
  std::int64_t id = 0;
  std::string reading;
  std::string gloss;
  std::optional<std::int64_t> source_id;
  float ease = 0;
  std::uint32_t interval_days = 0;
  std::uint32_t reps = 0;
  std::uint32_t lapses = 0;
  std::int64_t due_day = 0;
  std::string tags;
  bool learning = true;
};

// Columns are read by position and must match the SELECT in deduplicate_vocab. NULL is accepted
// for the source, the tags (then empty) and the learning flag (then true); any other unreadable
// value rejects the row, which stops the merge.
std::optional<DupRow> read_dup_row(const Stmt& s) {
  DupRow row;
  auto id = s.int64(0);
  auto reading = s.text(1);
  auto gloss = s.text(2);
  auto ease = rows::f32(s, 4);
  auto interval = rows::u32(s, 5);
  auto reps = rows::u32(s, 6);
  auto lapses = rows::u32(s, 7);
  auto due = s.int64(8);
  if (!id || !reading || !gloss || !ease || !interval || !reps || !lapses || !due)
    return std::nullopt;
  if (!rows::opt_int64(s, 3, row.source_id)) return std::nullopt;
  if (!s.is_null(9)) {
    auto tags = s.text(9);
    if (!tags) return std::nullopt;
    row.tags = std::move(*tags);
  }
  if (!s.is_null(10)) {
    auto learning = s.int64(10);
    if (!learning) return std::nullopt;
    row.learning = *learning != 0;
  }
  row.id = *id;
  row.reading = std::move(*reading);
  row.gloss = std::move(*gloss);
  row.ease = *ease;
  row.interval_days = *interval;
  row.reps = *reps;
  row.lapses = *lapses;
  row.due_day = *due;
  return row;
}

// Every tag of the group, trimmed, without empties or repeats, sorted by bytes, joined with ",".
std::string merged_tags(const std::vector<DupRow>& group) {
  std::vector<std::string> pieces;
  for (const auto& row : group) {
    std::string_view rest = row.tags;
    while (true) {
      const auto comma = rest.find(',');
      const auto piece = tessoru_base::unicode::trim(rest.substr(0, comma));
      if (!piece.empty()) pieces.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // std::unique drops only neighbouring repeats, so the sort must come first. Tags "food, verb"
  // and "verb,,travel" end as "food,travel,verb".
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  std::string out;
  for (const auto& piece : pieces) {
    if (!out.empty()) out += ',';
    out += piece;
  }
  return out;
}

// The group must not be empty, and its first row survives with its own interval and reps. The
// texts and source come from the first row that has one, the rest from the most cautious value.
// Interval 30, ease 2.6, lapses 1, due 200 merged with 5, 2.1, 3, 150 gives 30, 2.1, 3, 150. One
// learning row makes the result learning.
Result merge_group(Db& db, const std::vector<DupRow>& group) {
  const DupRow& kept = group.front();
  std::string reading;
  std::string gloss;
  std::optional<std::int64_t> source_id;
  float ease = kept.ease;
  std::uint32_t lapses = kept.lapses;
  std::int64_t due_day = kept.due_day;
  bool learning = false;
  for (const auto& row : group) {
    if (reading.empty() && !row.reading.empty()) reading = row.reading;
    if (gloss.empty() && !row.gloss.empty()) gloss = row.gloss;
    if (!source_id && row.source_id) source_id = row.source_id;
    // Comparisons with NaN are false, so a NaN ease in the first row would never be replaced
    // without the extra test.
    if (std::isnan(ease) || row.ease < ease) ease = row.ease;
    lapses = std::max(lapses, row.lapses);
    due_day = std::min(due_day, row.due_day);
    learning = learning || row.learning;
  }
  const std::string tags = merged_tags(group);

  if (auto r =
          run(db,
              "UPDATE vocab SET reading=?1, gloss=?2, source_id=?3, ease=?4, interval_days=?5, "
              "reps=?6, lapses=?7, due_day=?8, tags=?9, learning=?10 WHERE id=?11",
              reading, gloss, source_id, static_cast<double>(ease), kept.interval_days, kept.reps,
              lapses, due_day, tags, std::int64_t{learning ? 1 : 0}, kept.id);
      !r)
    return r;
  for (std::size_t i = 1; i < group.size(); ++i) {
    // Audio is moved to the kept word before the delete, because the foreign key of audio_clip
    // cascades and would delete it with the duplicate.
    if (auto r = run(db, "UPDATE audio_clip SET vocab_id = ?1 WHERE vocab_id = ?2", kept.id,
                     group[i].id);
        !r)
      return r;
    if (auto r = run(db, "DELETE FROM vocab WHERE id = ?1", group[i].id); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<bool, StoreError> SqliteStore::has_column(Db& db, std::string_view table,
                                                        std::string_view column) {
  const std::string sql = fmt::format("PRAGMA table_info({})", table);
  auto stmt = db.prepare_uncached(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  int rc = stmt->step();
  for (; rc == SQLITE_ROW; rc = stmt->step()) {
    if (stmt->text_view(1) == std::optional<std::string_view>(column)) return true;
  }
  if (rc != SQLITE_DONE) return std::unexpected(db.last_error());
  return false;
}

std::expected<void, StoreError> SqliteStore::deduplicate_vocab(Db& db) {
  // All groups are collected before any merge, since changing vocab while a SELECT still walks it
  // would leave open which rows that SELECT sees.
  std::vector<std::pair<std::string, std::string>> groups;
  {
    auto stmt = db.prepare_uncached(
        "SELECT lang, lemma FROM vocab GROUP BY lang, lemma HAVING COUNT(*) > 1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    int rc = stmt->step();
    for (; rc == SQLITE_ROW; rc = stmt->step()) {
      auto lang = stmt->text(0);
      auto lemma = stmt->text(1);
      if (!lang || !lemma)
        return std::unexpected(StoreError{SQLITE_MISMATCH, "unreadable duplicate group"});
      groups.emplace_back(std::move(*lang), std::move(*lemma));
    }
    if (rc != SQLITE_DONE) return std::unexpected(db.last_error());
  }

  for (const auto& [lang, lemma] : groups) {
    std::vector<DupRow> group;
    {
      // The order decides which row survives: longest interval, then most reps, then lowest id, so
      // with equal progress id 3 is kept over id 9. During step_0 the columns of later steps, such
      // as relearn_at_minute, may not exist yet, so this query must not name them.
      auto stmt = db.prepare_uncached(
          "SELECT id, reading, gloss, source_id, ease, interval_days, reps, lapses, due_day, tags, "
          "learning "
          "FROM vocab WHERE lang = ?1 AND lemma = ?2 ORDER BY interval_days DESC, reps DESC, id "
          "ASC");
      if (!stmt) return std::unexpected(std::move(stmt.error()));
      stmt->bind_all(lang, lemma);
      int rc = stmt->step();
      for (; rc == SQLITE_ROW; rc = stmt->step()) {
        auto row = read_dup_row(*stmt);
        if (!row) return std::unexpected(StoreError{SQLITE_MISMATCH, "unreadable duplicate word"});
        group.push_back(std::move(*row));
      }
      if (rc != SQLITE_DONE) return std::unexpected(db.last_error());
    }
    if (group.empty()) continue;
    if (auto r = merge_group(db, group); !r) return r;
  }
  return {};
}

std::expected<void, StoreError> SqliteStore::migrate(Db& db) {
  std::int64_t version = 0;
  {
    auto stmt = db.prepare_uncached("PRAGMA user_version");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (stmt->step() != SQLITE_ROW) return std::unexpected(db.last_error());
    auto value = stmt->int64(0);
    if (!value) return std::unexpected(StoreError{SQLITE_MISMATCH, "unreadable schema version"});
    version = *value;
  }
  if (version > kSchemaVersion) {
    // Refused before anything changes; the caller only notes that the store could not open.
    return std::unexpected(StoreError{SQLITE_ERROR, ""});
  }
  if (version == kSchemaVersion) return {};

  if (auto begun = exec(db, "BEGIN DEFERRED"); !begun) return begun;
  auto done = run_steps(db, version);
  // SQLite rolls back schema changes as well as rows, so a failed step leaves the old version and
  // tables, and the next call starts from the same point. The result of the ROLLBACK is ignored so
  // that the caller gets the first error.
  if (!done) {
    (void)db.exec("ROLLBACK");
    return done;
  }
  return {};
}

}  // namespace tessoru_store
