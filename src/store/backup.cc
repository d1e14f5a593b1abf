// The learning backup: its writer and reader, the collect, the restore, and the erase of all
// learning data.

#include "store/backup.h"

#include <fmt/format.h>

#include "base/json_reader.h"
#include "store/ops.h"
#include "store/rows.h"
#include "store/sqlite_store.h"

namespace tessoru_store {

using tessoru_base::json::Writer;

// ---- Writer ----

void BackupClip::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id).field("text", text).field("lang", lang).field("origin", origin);
  w.field("createdDay", created_day);
  // Optional members go through field_if here, while BackupVocab writes its optional sourceId with
  // plain field. The names must match those in the reader's read_one for BackupClip, or a written
  // backup cannot be read back.
  w.field_if("mediaPath", media_path).field_if("mediaAtMs", media_at_ms);
  w.field_if("docChar", doc_char);
  w.end_object();
}

void BackupVocab::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id).field("lemma", lemma).field("reading", reading).field("lang", lang);
  w.field("gloss", gloss).field("sourceId", source_id);
  w.key("ease").f32_fraction(ease);
  w.field("intervalDays", interval_days).field("reps", reps).field("lapses", lapses);
  w.field("dueDay", due_day).field("relearnAtMinute", relearn_at_minute);
  w.field("tags", tags).field("learning", learning);
  w.end_object();
}

void BackupStat::write_json(Writer& w) const {
  w.begin_object();
  w.field("day", day).field("metric", metric).field("value", value);
  w.end_object();
}

void BackupPractice::write_json(Writer& w) const {
  w.begin_object();
  w.field("targetKey", target_key).field("tries", tries).field("successes", successes);
  w.field("lastAt", last_at);
  w.end_object();
}

void BackupPref::write_json(Writer& w) const {
  w.begin_object();
  w.field("key", key).field("value", value);
  w.end_object();
}

void LearningBackup::write_json(Writer& w) const {
  w.begin_object();
  w.field("schemaVersion", schema_version);
  w.field("clips", clips).field("vocab", vocab).field("stats", stats);
  // practice is written even when it is empty, though the reader also accepts a document that
  // lacks it.
  w.field("practice", practice).field("prefs", prefs);
  w.end_object();
}

std::string write_backup(const LearningBackup& backup) {
  return tessoru_base::json::to_json_pretty(backup);
}

// ---- Reader ----

namespace {

using tessoru_base::json::Node;
using tessoru_base::json::ParseError;

// Reads the members of one object, keeping the first error.
class Fields {
 public:
  Fields(Node node, std::optional<ParseError>& error) : node_(node), error_(error) {}

  // On failure `out` keeps its old value and the error is stored. Returning false stops the
  // caller's && chain.
  template <class T>
  bool req(std::string_view name, T& out) {
    return keep(node_.member_as<T>(name), out);
  }
  template <class T>
  bool opt(std::string_view name, T& out, T fallback) {
    return keep(node_.member_or<T>(name, std::move(fallback)), out);
  }
  // The optional itself is the value being read, so an empty one is a success and is stored as
  // nothing. Only a failed read counts as an error.
  template <class T = std::int64_t>
  bool nullable(std::string_view name, std::optional<T>& out) {
    return keep(node_.member_nullable<T>(name), out);
  }

 private:
  // This would overwrite an earlier error. The first one survives only because every caller chains
  // its reads with && and stops at the first false.
  template <class T>
  bool keep(std::expected<T, ParseError> value, T& out) {
    if (!value) {
      error_ = std::move(value.error());
      return false;
    }
    out = std::move(*value);
    return true;
  }

  Node node_;
  // Refers to the one error object that read_backup declares and read_list passes on, so a failure
  // deep inside a list reaches the top without copying.
  std::optional<ParseError>& error_;
};

// The order of the chain decides which error is reported: a clip that lacks both id and text is
// reported for id alone.
bool read_one(Fields& f, BackupClip& c) {
  return f.req("id", c.id) && f.req("text", c.text) && f.req("lang", c.lang) &&
         f.req("origin", c.origin) && f.req("createdDay", c.created_day) &&
         f.nullable<std::string>("mediaPath", c.media_path) &&
         f.nullable("mediaAtMs", c.media_at_ms) && f.nullable("docChar", c.doc_char);
}

// relearnAtMinute may be missing and then reads as 0. Its explicit std::int64_t is needed, because
// deducing T from both the field and the int literal 0 would conflict.
bool read_one(Fields& f, BackupVocab& v) {
  return f.req("id", v.id) && f.req("lemma", v.lemma) && f.req("reading", v.reading) &&
         f.req("lang", v.lang) && f.req("gloss", v.gloss) && f.nullable("sourceId", v.source_id) &&
         f.req("ease", v.ease) && f.req("intervalDays", v.interval_days) && f.req("reps", v.reps) &&
         f.req("lapses", v.lapses) && f.req("dueDay", v.due_day) &&
         f.opt<std::int64_t>("relearnAtMinute", v.relearn_at_minute, 0) && f.req("tags", v.tags) &&
         f.req("learning", v.learning);
}

bool read_one(Fields& f, BackupStat& s) {
  return f.req("day", s.day) && f.req("metric", s.metric) && f.req("value", s.value);
}

bool read_one(Fields& f, BackupPractice& p) {
  return f.req("targetKey", p.target_key) && f.req("tries", p.tries) &&
         f.req("successes", p.successes) && f.req("lastAt", p.last_at);
}

bool read_one(Fields& f, BackupPref& p) {
  return f.req("key", p.key) && f.req("value", p.value);
}

// Reads the array member `name` of `root` into `out`; an absent optional list stays empty.
template <class R>
bool read_list(Node root, std::string_view name, bool required, std::vector<R>& out,
               std::optional<ParseError>& error) {
  std::optional<Node> list;
  if (required) {
    auto found = root.member(name);
    if (!found) {
      error = std::move(found.error());
      return false;
    }
    list = *found;
  } else {
    // find answers in two layers: a failed outer result is an error, while a successful but empty
    // inner one means the member is absent.
    auto found = root.find(name);
    if (!found) {
      error = std::move(found.error());
      return false;
    }
    // Absence is a success that leaves `out` untouched. Of the lists in read_backup, only practice
    // takes this path.
    if (!*found) return true;
    list = **found;
  }
  auto elements = list->elements();
  if (!elements) {
    error = std::move(elements.error());
    return false;
  }
  out.reserve(elements->size());
  for (const Node& element : *elements) {
    // Checked before any member is read, so an element such as a bare number is reported for its
    // own type and not for a missing member.
    if (!element.value().is_object()) {
      error = element.invalid_type("a map");
      return false;
    }
    Fields fields(element, error);
    // The element is appended first and filled in place, so a failure leaves a half-read entry at
    // the end of `out`. That does no harm because read_backup then drops the whole backup.
    if (!read_one(fields, out.emplace_back())) return false;
  }
  return true;
}

}  // namespace

// Checks the shape of the document but not the version number. A backup with another schemaVersion
// can be read here and is refused later by restore_learning_backup.
std::expected<LearningBackup, std::string> read_backup(std::string_view text) {
  auto doc = tessoru_base::json::parse_document(text);
  if (!doc) return std::unexpected(doc.error().text());
  const Node root = doc->root();
  std::optional<ParseError> error;
  LearningBackup backup;
  if (!root.value().is_object()) return std::unexpected(root.invalid_type("a map").text());
  Fields top(root, error);
  const bool ok = top.req("schemaVersion", backup.schema_version) &&
                  read_list(root, "clips", true, backup.clips, error) &&
                  read_list(root, "vocab", true, backup.vocab, error) &&
                  read_list(root, "stats", true, backup.stats, error) &&
                  read_list(root, "practice", false, backup.practice, error) &&
                  read_list(root, "prefs", true, backup.prefs, error);
  // Each path that returns false above has set the error, so the fixed text is only a fallback
  // that keeps the dereference valid.
  if (!ok) return std::unexpected(error ? error->text() : std::string("invalid backup"));
  return backup;
}

// ---- Collect, restore, erase ----

namespace {

// Runs a query to its end, reading each row with `read` (false: the row cannot be converted).
template <class R, class F>
bool collect_rows(Db& db, std::string_view sql, std::vector<R>& out, F read) {
  auto stmt = db.prepare(sql);
  if (!stmt) return false;
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) {
    // Stops at the first row that cannot be converted, so one bad row fails the entire query
    // instead of being skipped.
    if (!read(*stmt, out.emplace_back())) return false;
  }
  // The loop ends on any code other than SQLITE_ROW. Only SQLITE_DONE means all rows were seen; an
  // error after, say, three rows must not pass as a complete list of three.
  return rc == SQLITE_DONE;
}

// Turns a column read into a step of an && chain: nothing means failure and leaves `out` as it
// was.
template <class T>
bool set(std::optional<T> value, T& out) {
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// An optional text column: NULL is nothing-with-success.
bool opt_text(const Stmt& s, int col, std::optional<std::string>& out) {
  // NULL has to be handled before set, which would treat a missing value as a failed read.
  if (s.is_null(col)) {
    out.reset();
    return true;
  }
  return set(s.text(col), out.emplace());
}

// The numbers are column positions in kCollectClips, so a change to that SELECT list must be made
// here too. The same pairing holds for the other row readers and their queries.
bool read_clip(const Stmt& s, BackupClip& c) {
  return set(s.int64(0), c.id) && set(s.text(1), c.text) && set(s.text(2), c.lang) &&
         set(s.text(3), c.origin) && set(s.int64(4), c.created_day) &&
         opt_text(s, 5, c.media_path) && rows::opt_int64(s, 6, c.media_at_ms) &&
         rows::opt_int64(s, 7, c.doc_char);
}

bool read_vocab(const Stmt& s, BackupVocab& v) {
  std::int64_t learning = 0;
  const bool ok = set(s.int64(0), v.id) && set(s.text(1), v.lemma) && set(s.text(2), v.reading) &&
                  set(s.text(3), v.lang) && set(s.text(4), v.gloss) &&
                  rows::opt_int64(s, 5, v.source_id) && set(rows::f32(s, 6), v.ease) &&
                  set(rows::u32(s, 7), v.interval_days) && set(rows::u32(s, 8), v.reps) &&
                  set(rows::u32(s, 9), v.lapses) && set(s.int64(10), v.due_day) &&
                  set(s.int64(11), v.relearn_at_minute) && set(s.text(12), v.tags) &&
                  set(s.int64(13), learning);
  // Any non-zero integer counts as true. If the chain failed earlier this is set from the initial
  // 0, which doesn't matter because the caller discards the row.
  v.learning = learning != 0;
  return ok;
}

bool read_stat(const Stmt& s, BackupStat& st) {
  return set(s.int64(0), st.day) && set(s.text(1), st.metric) && set(s.int64(2), st.value);
}

bool read_practice(const Stmt& s, BackupPractice& p) {
  return set(s.text(0), p.target_key) && set(s.int64(1), p.tries) && set(s.int64(2), p.successes) &&
         set(s.int64(3), p.last_at);
}

bool read_pref(const Stmt& s, BackupPref& p) {
  return set(s.text(0), p.key) && set(s.text(1), p.value);
}

// Statistics and practice counters of every device are summed per day and metric, and per practice
// key (the latest attempt of any device kept), because the document carries no device id and the
// restore writes every entry as a row of this device. A store whose rows are all this device's
// reads exactly as its rows.
constexpr std::string_view kCollectClips =
    "SELECT id, text, lang, origin, created_day, media_path, media_at_ms, doc_char "
    "FROM clip_source ORDER BY id";
constexpr std::string_view kCollectVocab =
    "SELECT id, lemma, reading, lang, gloss, source_id, ease, interval_days, reps, lapses, "
    "due_day, relearn_at_minute, tags, learning FROM vocab ORDER BY id";
// For example, two devices with values 3 and 4 for the same day and metric give one entry of 7.
constexpr std::string_view kCollectStats =
    "SELECT day, metric, SUM(value) FROM daily_stat GROUP BY day, metric ORDER BY day, metric";
// For example, rows of 5 tries, 4 successes, last_at 100 and of 2 tries, 1 success, last_at 250
// merge into 7, 5 and 250.
constexpr std::string_view kCollectPractice =
    "SELECT target_key, SUM(tries), SUM(successes), MAX(last_at) FROM practice_stat "
    "GROUP BY target_key ORDER BY target_key";
// One key is held back here, so its value never enters a collected backup.
constexpr std::string_view kCollectPrefs =
    "SELECT key, value FROM pref WHERE key <> 'deepseek_key' ORDER BY key";

// Runs the statements of a transaction; the first failure rolls everything back.
class Transaction {
 public:
  explicit Transaction(Db& db) : db_(db) {}

  // DEFERRED takes no database lock until a statement first touches the data. open_ is set only
  // after BEGIN succeeds, so a failed begin never triggers a rollback.
  std::expected<void, std::string> begin() {
    if (auto done = db_.exec("BEGIN DEFERRED"); !done) return std::unexpected(done.error().message);
    open_ = true;
    return {};
  }

  // Arguments bind by position to ?1, ?2 and so on, so their order must follow the SQL.
  template <class... Args>
  std::expected<void, std::string> run(std::string_view sql, const Args&... args) {
    auto stmt = db_.prepare(sql);
    if (!stmt) return fail(stmt.error().message);
    stmt->bind_all(args...);
    // The error message is copied before fail runs its ROLLBACK, which could otherwise replace the
    // connection's last error.
    if (!stmt->run()) return fail(db_.last_error().message);
    return {};
  }

  std::expected<void, std::string> commit() {
    // A failed COMMIT can leave the transaction open in SQLite, for instance when the database is
    // busy, so it is rolled back explicitly.
    if (auto done = db_.exec("COMMIT"); !done) return fail(done.error().message);
    open_ = false;
    return {};
  }

  // Covers a return that skips commit. After a successful commit or a handled failure open_ is
  // false and nothing happens.
  ~Transaction() {
    if (open_) (void)db_.exec("ROLLBACK");
  }

 private:
  std::expected<void, std::string> fail(std::string message) {
    if (open_) (void)db_.exec("ROLLBACK");
    open_ = false;
    return std::unexpected(std::move(message));
  }

  Db& db_;
  bool open_ = false;
};

// Returns from the enclosing function or lambda with the failed result itself, so that function
// must have the same return type. The do/while makes the macro a single statement that needs its
// semicolon.
#define BACKUP_TRY(expr)                           \
  do {                                             \
    if (auto done_ = (expr); !done_) return done_; \
  } while (false)

}  // namespace

std::optional<LearningBackup> SqliteStore::learning_backup() {
  return db_.with_or(std::optional<LearningBackup>{}, [](Db& db) -> std::optional<LearningBackup> {
    LearningBackup backup;
    // The first failing query gives up the whole backup, so a caller gets all five lists or
    // nothing.
    if (!collect_rows(db, kCollectClips, backup.clips, read_clip) ||
        !collect_rows(db, kCollectVocab, backup.vocab, read_vocab) ||
        !collect_rows(db, kCollectStats, backup.stats, read_stat) ||
        !collect_rows(db, kCollectPractice, backup.practice, read_practice) ||
        !collect_rows(db, kCollectPrefs, backup.prefs, read_pref))
      return std::nullopt;
    backup.schema_version = kBackupSchemaVersion;
    return backup;
  });
}

std::expected<void, std::string> SqliteStore::restore_learning_backup(
    const LearningBackup& backup) {
  // Checked before the transaction begins, so a refused version leaves the stored data untouched.
  if (backup.schema_version != kBackupSchemaVersion) {
    return std::unexpected(fmt::format("unsupported backup schema {}", backup.schema_version));
  }
  auto outcome = db_.with([&](Db& db) -> std::expected<void, std::string> {
    Transaction tx(db);
    BACKUP_TRY(tx.begin());
    // Everything is deleted inside the same transaction as the inserts, so any later failure
    // brings the old rows back. audio_clip is emptied and not refilled, as the backup has no list
    // for it. vocab is emptied before clip_source and filled after it.
    for (const char* table :
         {"audio_clip", "vocab", "clip_source", "daily_stat", "practice_stat", "pref"}) {
      BACKUP_TRY(tx.run(fmt::format("DELETE FROM {}", table)));
    }
    for (const auto& c : backup.clips) {
      BACKUP_TRY(tx.run(
          "INSERT INTO clip_source(id, text, lang, origin, created_day, media_path, media_at_ms, "
          "doc_char) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          c.id, c.text, c.lang, c.origin, c.created_day, c.media_path, c.media_at_ms, c.doc_char));
    }
    for (const auto& v : backup.vocab) {
      // Ids are inserted as they stand in the document, not newly assigned, so sourceId values
      // keep their meaning. learning is stored as 1 or 0, the reverse of read_vocab.
      BACKUP_TRY(tx.run(
          "INSERT INTO vocab(id, lemma, reading, lang, gloss, source_id, ease, interval_days, "
          "reps, lapses, due_day, relearn_at_minute, tags, learning) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
          v.id, v.lemma, v.reading, v.lang, v.gloss, v.source_id, static_cast<double>(v.ease),
          v.interval_days, v.reps, v.lapses, v.due_day, v.relearn_at_minute, v.tags,
          std::int64_t{v.learning ? 1 : 0}));
    }
    for (const auto& s : backup.stats) {
      BACKUP_TRY(tx.run("INSERT INTO daily_stat(day, metric, value) VALUES(?1, ?2, ?3)", s.day,
                        s.metric, s.value));
    }
    for (const auto& p : backup.practice) {
      BACKUP_TRY(tx.run(
          "INSERT INTO practice_stat(target_key, tries, successes, last_at) VALUES(?1, ?2, ?3, ?4)",
          p.target_key, p.tries, p.successes, p.last_at));
    }
    for (const auto& p : backup.prefs) {
      // An entry under this key is passed over without an error, so a document that contains it
      // still restores.
      if (p.key == kBackupHiddenPref) continue;
      BACKUP_TRY(tx.run("INSERT INTO pref(key, value) VALUES(?1, ?2)", p.key, p.value));
    }
    return tx.commit();
  });
  // There are two layers of result: an empty outer one means the work did not run under the lock,
  // while the inner one carries the restore's own success or database error.
  if (!outcome) return std::unexpected(std::string("database lock poisoned"));
  return *outcome;
}

bool SqliteStore::clear_learning_data() {
  return db_.with_or(false, [](Db& db) {
    Transaction tx(db);
    if (!tx.begin()) return false;
    // Goes beyond the restore's list with ai_sentence and sync_tombstone, but leaves out pref, so
    // settings survive. Table names cannot be bound as parameters, hence the formatted SQL from
    // fixed literals.
    for (const char* table : {"audio_clip", "vocab", "clip_source", "daily_stat", "practice_stat",
                              "ai_sentence", "sync_tombstone"}) {
      if (!tx.run(fmt::format("DELETE FROM {}", table))) return false;
    }
    // The one pref row that is erased along with the learning data; it shares the transaction, so
    // it goes only if all the tables are cleared too.
    if (!tx.run("DELETE FROM pref WHERE key = 'practice_sessions'")) return false;
    return tx.commit().has_value();
  });
}

}  // namespace tessoru_store
