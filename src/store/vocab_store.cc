// Saved words, their review cards, the due lists and the deletion records the sync reports.

#include <algorithm>
#include <exception>
#include <limits>

#include "store/ops.h"
#include "store/rows.h"
#include "store/sqlite_store.h"
#include "store/vocab_batch.h"
#include "store/vocab_rows.h"
#include "store/word_writes.h"

namespace tessoru_store {
namespace {

using tessoru_core::lang::lang_exact;
using tessoru_core::lang::lang_text;
using vocab_rows::kItemColumns;

// `kItemColumns` ends in "FROM vocab " with its space, so the clause can follow directly, whether
// it starts with WHERE or NOT INDEXED.
std::string item_query(std::string_view clause) {
  return std::string(kItemColumns).append(clause);
}

// The whole list of a language in id order: one pass over the table in key order is cheaper than a
// language index look-up followed by sorting every row of a large collection.
constexpr std::string_view kAllClause = "NOT INDEXED WHERE lang = ?1 ORDER BY id DESC";

// The shared row query: the item columns followed by one of the fixed clauses, rows that cannot be
// read left out.
template <class... Args>
std::vector<VocabItem> query_vocab(Db& db, const std::string& sql, Lang lang, const Args&... args) {
  // The language is not among the selected columns: `lang` is simply written into each item. The
  // clause must therefore restrict the rows to that language, or to an id known to have it.
  std::vector<VocabItem> out;
  auto stmt = db.prepare(sql);
  if (!stmt) return out;
  // The arguments are bound in order from ?1, so a caller must pass them by placeholder number,
  // not by where they appear in the text.
  stmt->bind_all(args...);
  while (stmt->step() == SQLITE_ROW) {
    // Read in place; a row that cannot be read is taken back out.
    if (!vocab_rows::read_item_into(*stmt, lang, out.emplace_back())) out.pop_back();
  }
  // An error ends the loop just as the last row does, and the rows read up to then are answered.
  return out;
}

// The same rows handed one by one to `visit`, read into one reused item; `visit` also gets the
// statement, for the columns a query selects after the item's.
template <class Visit, class... Args>
void visit_rows(Db& db, const std::string& sql, Lang lang, const Visit& visit,
                const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt) return;
  stmt->bind_all(args...);
  // Each row overwrites this item, so a visitor that wants to keep one must copy it. A row that
  // fails to read may leave it half written, and `visit` is then not called.
  VocabItem item;
  while (stmt->step() == SQLITE_ROW) {
    if (vocab_rows::read_item_into(*stmt, lang, item)) visit(item, *stmt);
  }
}

// Adapts a visitor that takes only the item to `visit_rows`, for queries with no extra columns.
template <class Visit, class... Args>
void visit_vocab(Db& db, const std::string& sql, Lang lang, const Visit& visit,
                 const Args&... args) {
  visit_rows(
      db, sql, lang, [&](const VocabItem& item, const Stmt&) { visit(item); }, args...);
}

// The words due now, and their order.
constexpr std::string_view kDueReadyWhere =
    "WHERE lang = ?1 AND due_day <= ?2 AND learning = 1 "
    "AND (relearn_at_minute = 0 OR relearn_at_minute <= ?3) ";
// The id breaks ties, which gives a total order; without it, `due_ready_page` could repeat or miss
// words between pages.
constexpr std::string_view kDueReadyOrder = "ORDER BY due_day ASC, relearn_at_minute ASC, id ASC";

// How many words are due now, from the counts per due day and relearn minute; the same words as
// `kDueReadyWhere` selects.
constexpr std::string_view kDueReadyCount =
    "SELECT COALESCE(SUM(n), 0) FROM vocab_due_count WHERE lang = ?1 AND due_day <= ?2 "
    "AND (relearn_at_minute = 0 OR relearn_at_minute <= ?3)";

// Kept apart from the column list so that `due_ready_texts` can put its own shorter SELECT in
// front of the same filter and order.
const std::string& due_ready_clause() {
  static const std::string clause = std::string(kDueReadyWhere).append(kDueReadyOrder);
  return clause;
}

// The static string lives as long as the program, so the returned reference stays valid and the
// text is put together only once.
const std::string& due_ready_query() {
  static const std::string sql = item_query(due_ready_clause());
  return sql;
}

// The stamp the database puts on a removal.
constexpr std::string_view kInsertTombstone =
    "INSERT INTO sync_tombstone(lang, lemma, deleted_at) "
    "VALUES(?1, ?2, CAST(strftime('%s','now') AS INTEGER)) "
    "ON CONFLICT(lang, lemma) DO UPDATE SET deleted_at = excluded.deleted_at";

// Signed overflow is undefined in C++, so the sum is made unsigned and converted back: the largest
// value plus 1 becomes the smallest.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A statement without parameters, prepared once.
bool run_cached(Db& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  return stmt && stmt->run();
}

}  // namespace

// Works in two look-ups because the item needs a typed language that the item columns do not
// carry: first the stored code, then the row itself.
std::optional<VocabItem> SqliteStore::get_vocab(std::int64_t id) {
  auto stored = db_.with_or(std::optional<std::string>{}, [&](Db& db) {
    return ops::text(db, "SELECT lang FROM vocab WHERE id = ?1", id);
  });
  if (!stored) return std::nullopt;
  const auto lang = lang_exact(*stored);
  // A row whose language code `lang_exact` does not recognise cannot become an item and is
  // answered as if it were not there.
  if (!lang) return std::nullopt;
  // The lock is taken anew: a word removed in between answers nothing.
  return db_.with_or(std::optional<VocabItem>{}, [&](Db& db) -> std::optional<VocabItem> {
    static const std::string sql = item_query("WHERE id = ?1");
    auto items = query_vocab(db, sql, *lang, id);
    if (items.empty()) return std::nullopt;
    return std::move(items.front());
  });
}

std::optional<std::int64_t> SqliteStore::vocab_id(Lang lang, std::string_view lemma) {
  return db_.with_or(std::optional<std::int64_t>{},
                     [&](Db& db) { return word_writes::vocab_id(db, lang, lemma); });
}

std::optional<VocabItem> SqliteStore::find_vocab(Lang lang, std::string_view lemma) {
  return db_.with_or(std::optional<VocabItem>{}, [&](Db& db) -> std::optional<VocabItem> {
    // One look-up in the (lang, lemma) index.
    static const std::string sql = item_query("WHERE lang = ?1 AND lemma = ?2");
    // The language goes in twice: typed, to be written into the item, and as text, bound to ?1.
    auto items = query_vocab(db, sql, lang, lang_text(lang), lemma);
    if (items.empty()) return std::nullopt;
    return std::move(items.front());
  });
}

// Entry i of the answer belongs to lemma i, so a lemma given twice is answered twice. A lemma that
// is not saved, or whose row cannot be read, keeps an empty entry.
std::vector<std::optional<SavedState>> SqliteStore::saved_states(
    Lang lang, std::span<const std::string_view> lemmas) {
  std::vector<std::optional<SavedState>> out(lemmas.size());
  if (lemmas.empty()) return out;
  (void)db_.with([&](Db& db) {
    // Inside a caller's transaction the look-ups already share one.
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    // One transaction spares SQLite from starting and ending a read for each lemma, and all
    // look-ups see the same state. If it cannot start, every entry stays empty.
    if (own && !run_cached(db, "BEGIN")) return;
    {
      // The enclosing block ends `find` before COMMIT runs: its last look-up may still stand on a
      // row, and SQLite keeps a read open while a statement is active.
      auto find = db.prepare(
          "SELECT id, gloss, interval_days, reps FROM vocab WHERE lang = ?1 AND lemma = ?2");
      for (std::size_t i = 0; find && i < lemmas.size(); ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before `bind_all`.
        sqlite3_reset(find->raw());
        if (find->bind_all(lang_text(lang), lemmas[i]).step() != SQLITE_ROW) continue;
        auto id = find->int64(0);
        // The view points at the statement's current row, so the text is copied into `SavedState`
        // before the next reset.
        auto gloss = find->text_view(1);
        auto interval = rows::u32(*find, 2);
        auto reps = rows::u32(*find, 3);
        if (id && gloss && interval && reps)
          out[i] = SavedState{*id, std::string(*gloss), *interval, *reps};
      }
    }
    // A read transaction: nothing is kept or lost whichever way it ends.
    if (own && !run_cached(db, "COMMIT")) (void)db.exec("ROLLBACK");
  });
  return out;
}

std::optional<std::int64_t> SqliteStore::add(const NewVocab& word, std::int64_t day) {
  return db_.with_or(std::optional<std::int64_t>{},
                     [&](Db& db) { return word_writes::add_word(db, word, day); });
}

std::vector<VocabItem> SqliteStore::all(Lang lang) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    static const std::string sql = item_query(kAllClause);
    return query_vocab(db, sql, lang, lang_text(lang));
  });
}

// `visit` runs while the store's lock is held, and the item it gets is reused for the next row: it
// should be quick and copy what it keeps.
void SqliteStore::for_each(Lang lang, const std::function<void(const VocabItem&)>& visit) {
  (void)db_.with([&](Db& db) {
    static const std::string sql = item_query(kAllClause);
    visit_vocab(db, sql, lang, visit, lang_text(lang));
  });
}

void SqliteStore::for_each_with_example(
    Lang lang,
    const std::function<void(const VocabItem&, std::optional<std::string_view>)>& visit) {
  (void)db_.with([&](Db& db) {
    // The item columns with the source sentence's text after them, read in the same pass.
    static const std::string sql = [] {
      // Puts the subquery in front of the final "FROM vocab ", making it the last selected column.
      // The item columns keep their positions, so `read_item_into` still fits.
      std::string columns(kItemColumns);
      columns.replace(columns.rfind("FROM vocab "), std::string_view("FROM vocab ").size(),
                      ", (SELECT c.text FROM clip_source c WHERE c.id = vocab.source_id) "
                      "FROM vocab ");
      return columns.append(kAllClause);
    }();
    visit_rows(
        db, sql, lang,
        [&](const VocabItem& item, const Stmt& s) {
          // The item columns take indexes 0 to 13, so the count, 14, is the index of the example
          // text. The view belongs to the current row and must be copied to outlive the call.
          visit(item, s.text_view(vocab_rows::kItemColumnCount));
        },
        lang_text(lang));
  });
}

bool SqliteStore::update_card(std::int64_t id, const Card& card) {
  return db_.with_or(false, [&](Db& db) { return word_writes::update_card(db, id, card); });
}

bool SqliteStore::update_vocab(std::int64_t id, std::string_view lemma, std::string_view reading,
                               std::string_view gloss) {
  return db_.with_or(
      false, [&](Db& db) { return word_writes::update_vocab(db, id, lemma, reading, gloss); });
}

bool SqliteStore::set_vocab_tags(std::int64_t id, std::string_view tags) {
  return db_.with_or(false, [&](Db& db) { return word_writes::set_tags(db, id, tags); });
}

bool SqliteStore::set_vocab_learning(std::int64_t id, bool learning) {
  return db_.with_or(false, [&](Db& db) { return word_writes::set_learning(db, id, learning); });
}

// Runs `work` in one transaction and answers true only once it is committed. An operation that
// merely answers its failure value does not undo the batch; an exception, an abandoned transaction
// or a failed COMMIT does.
bool SqliteStore::write_batch(const std::function<void(VocabBatch&)>& work) {
  std::exception_ptr thrown;
  const bool committed = db_.with_or(false, [&](Db& db) {
    // IMMEDIATE takes the write lock at once, so a conflict with another writer shows up here,
    // before `work` is called, and not halfway through.
    if (!db.exec("BEGIN IMMEDIATE")) return false;
    VocabBatch batch(db);
    try {
      work(batch);
    } catch (...) {
      // Rolled back here and rethrown outside the lock, so a failing caller does not break the
      // store for good.
      thrown = std::current_exception();
    }
    // The order matters: COMMIT is tried only if `work` returned normally and the transaction
    // still exists.
    if (!thrown && !batch.abandoned() && db.exec("COMMIT")) return true;
    // SQLite may already have ended the transaction by itself; ROLLBACK is sent only while one is
    // still open, as after an exception or a COMMIT that was refused.
    if (!sqlite3_get_autocommit(db.handle())) (void)db.exec("ROLLBACK");
    return false;
  });
  if (thrown) std::rethrow_exception(thrown);
  return committed;
}

bool SqliteStore::remove_vocab(std::int64_t id) {
  return db_.with_or(false, [&](Db& db) {
    // The delete and its tombstone commit together, so a crash cannot keep one without the other.
    if (!db.exec("BEGIN IMMEDIATE")) return false;
    // The language and lemma are read before the delete, since the tombstone needs them and the
    // row is gone afterwards.
    std::optional<std::pair<std::string, std::string>> pair;
    if (auto stmt = db.prepare("SELECT lang, lemma FROM vocab WHERE id = ?1")) {
      stmt->bind(1, id);
      if (stmt->step() == SQLITE_ROW) {
        auto lang = stmt->text(0);
        auto lemma = stmt->text(1);
        if (lang && lemma) pair.emplace(std::move(*lang), std::move(*lemma));
      }
    }
    (void)ops::ran(db, "DELETE FROM audio_clip WHERE vocab_id = ?1", id);
    const auto removed = ops::write(db, "DELETE FROM vocab WHERE id = ?1", id);
    if (!removed) {
      (void)db.exec("ROLLBACK");
      return false;
    }
    // An id that matched no row leaves no tombstone, so the sync is not told of a removal that did
    // not happen.
    if (*removed > 0 && pair) (void)ops::ran(db, kInsertTombstone, pair->first, pair->second);
    if (!db.exec("COMMIT")) {
      (void)db.exec("ROLLBACK");
      return false;
    }
    // For an unknown id the transaction still commits, with any audio rows of that id deleted, but
    // the answer is false.
    return *removed > 0;
  });
}

// The counts are cumulative: with `today` 100 and `window` 7, due_today covers days up to 100 and
// due_window days up to 107, the first included. The relearn minute is not looked at, so due_today
// can exceed `due_ready_count`.
DueCounts SqliteStore::due_counts(Lang lang, std::int64_t today, std::int64_t window) {
  return db_.with_or(DueCounts{}, [&](Db& db) {
    const std::string_view code = lang_text(lang);
    constexpr std::string_view kDueBy =
        "SELECT COALESCE(SUM(n), 0) FROM vocab_due_count WHERE lang = ?1 AND due_day <= ?2";
    DueCounts counts;
    counts.due_today = ops::int64(db, kDueBy, code, today).value_or(0);
    counts.due_window = ops::int64(db, kDueBy, code, wrapping_add(today, window)).value_or(0);
    // With no limit on the day, this takes in every word of the language that the count table
    // holds. Each of the three counts falls back to 0 by itself if its query fails.
    counts.in_review =
        ops::int64(db, "SELECT COALESCE(SUM(n), 0) FROM vocab_due_count WHERE lang = ?1", code)
            .value_or(0);
    return counts;
  });
}

std::vector<VocabItem> SqliteStore::due_ready(Lang lang, std::int64_t today,
                                              std::int64_t now_minute) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    return query_vocab(db, due_ready_query(), lang, lang_text(lang), today, now_minute);
  });
}

// Answers how many words are due along with the first of them: with 30 due and a limit of 10,
// total is 30 and `first` holds 10. Without a limit, `first` holds them all.
DueList SqliteStore::due_ready_first(Lang lang, std::int64_t today, std::int64_t now_minute,
                                     std::optional<std::size_t> limit) {
  return db_.with_or(DueList{}, [&](Db& db) {
    DueList out;
    if (limit) {
      // The database counts the due words and answers only the first ones, under one lock so that
      // the count and the rows agree.
      static const std::string first_sql = due_ready_query() + " LIMIT ?4";
      const auto total = ops::int64(db, kDueReadyCount, lang_text(lang), today, now_minute);
      // Without a count there is nothing to pair the rows with, so a failed count answers an empty
      // list.
      if (!total) return out;
      out.total = static_cast<std::size_t>(*total);
      if (*limit == 0 || *total == 0) return out;
      // SQLite takes a negative LIMIT as no limit. A `limit` above the int64 range would turn
      // negative in the cast, so it is capped first.
      const auto rows = static_cast<std::int64_t>(std::min<std::size_t>(
          *limit, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
      out.first = query_vocab(db, first_sql, lang, lang_text(lang), today, now_minute, rows);
      return out;
    }
    // Without a limit every row is read anyway, so the total is counted in the same pass and
    // covers just the rows that could be read.
    visit_vocab(
        db, due_ready_query(), lang,
        [&](const VocabItem& item) {
          if (!limit || out.first.size() < *limit) out.first.push_back(item);
          ++out.total;
        },
        lang_text(lang), today, now_minute);
    return out;
  });
}

// Answers one text a word, in the order of `due_ready`: the reading, or the lemma where the
// reading is empty.
std::vector<std::string> SqliteStore::due_ready_texts(Lang lang, std::int64_t today,
                                                      std::int64_t now_minute) {
  return db_.with_or(std::vector<std::string>{}, [&](Db& db) {
    // Only the two text columns: a start-up with thousands of due words reads no more than it uses.
    static const std::string sql =
        std::string("SELECT lemma, reading FROM vocab ").append(due_ready_clause());
    std::vector<std::string> out;
    auto stmt = db.prepare(sql);
    if (!stmt) return out;
    stmt->bind_all(lang_text(lang), today, now_minute);
    while (stmt->step() == SQLITE_ROW) {
      auto lemma = stmt->text_view(0);
      auto reading = stmt->text_view(1);
      if (!lemma || !reading) continue;
      out.emplace_back(reading->empty() ? *lemma : *reading);
    }
    return out;
  });
}

// Sums the per-day counts instead of reading the words themselves; a failed query also answers 0.
std::int64_t SqliteStore::due_ready_count(Lang lang, std::int64_t today, std::int64_t now_minute) {
  return db_.with_or(std::int64_t{0}, [&](Db& db) {
    return ops::int64(db, kDueReadyCount, lang_text(lang), today, now_minute).value_or(0);
  });
}

std::vector<VocabItem> SqliteStore::due_ready_page(Lang lang, std::int64_t today,
                                                   std::int64_t now_minute, std::int64_t offset,
                                                   std::int64_t limit) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    // ?1 to ?3 belong to the shared due clause, so paging starts at ?4. Offset is ?4 and limit ?5
    // to match the argument order of the call below.
    static const std::string sql = due_ready_query() + " LIMIT ?5 OFFSET ?4";
    // The offset counts rows in the database, while unreadable rows are dropped afterwards. A page
    // shorter than `limit` therefore does not prove that it is the last.
    return query_vocab(db, sql, lang, lang_text(lang), today, now_minute, offset, limit);
  });
}

// Counts in the database without reading items, so a row that `all` would leave out as unreadable
// is still counted.
std::int64_t SqliteStore::vocab_count(Lang lang, bool learning_only) {
  return db_.with_or(std::int64_t{0}, [&](Db& db) {
    return ops::int64(db,
                      learning_only ? "SELECT COUNT(*) FROM vocab WHERE lang = ?1 AND learning = 1"
                                    : "SELECT COUNT(*) FROM vocab WHERE lang = ?1",
                      lang_text(lang))
        .value_or(0);
  });
}

// Pages through the same id order as `all`. A word added with a higher id between two calls moves
// the later rows back by one, so the next page can begin with a word already seen.
std::vector<VocabItem> SqliteStore::all_page(Lang lang, std::int64_t offset, std::int64_t limit) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    static const std::string sql =
        item_query("WHERE lang = ?1 ORDER BY id DESC LIMIT ?3 OFFSET ?2");
    return query_vocab(db, sql, lang, lang_text(lang), offset, limit);
  });
}

// Covers all words being learned, whether due yet or not; the id as last sort key keeps the pages
// from overlapping.
std::vector<VocabItem> SqliteStore::learning_page(Lang lang, std::int64_t offset,
                                                  std::int64_t limit) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    // Newest first within equal (due day, interval), as a stable sort of `all` would leave them.
    static const std::string sql = item_query(
        "WHERE lang = ?1 AND learning = 1 ORDER BY due_day ASC, interval_days ASC, id DESC "
        "LIMIT ?3 OFFSET ?2");
    return query_vocab(db, sql, lang, lang_text(lang), offset, limit);
  });
}

// Takes words with at least one repetition, earliest due day first. The order rests on the due
// day, not on a time of practice, and the limit cuts off the latest due days.
std::vector<VocabItem> SqliteStore::practiced_recent(Lang lang, std::int64_t limit) {
  return db_.with_or(std::vector<VocabItem>{}, [&](Db& db) {
    static const std::string sql = item_query(
        "WHERE lang = ?1 AND reps > 0 AND learning = 1 ORDER BY due_day ASC, id DESC LIMIT ?2");
    return query_vocab(db, sql, lang, lang_text(lang), limit);
  });
}

// The language stays the stored text and is not turned into a `Lang`, so records with a code this
// program does not know are still reported.
std::vector<Tombstone> SqliteStore::tombstones() {
  return db_.with_or(std::vector<Tombstone>{}, [&](Db& db) {
    std::vector<Tombstone> out;
    auto stmt = db.prepare("SELECT lang, lemma, deleted_at FROM sync_tombstone");
    if (!stmt) return out;
    while (stmt->step() == SQLITE_ROW) {
      auto lang = stmt->text(0);
      auto lemma = stmt->text(1);
      auto at = stmt->int64(2);
      if (lang && lemma && at) out.push_back({std::move(*lang), std::move(*lemma), *at});
    }
    return out;
  });
}

void SqliteStore::clear_tombstones(std::span<const Tombstone> list) {
  if (list.empty()) return;
  (void)db_.with([&](Db& db) {
    // No transaction is opened here, so the deletes do not depend on each other: one that fails
    // leaves its tombstone for `tombstones` to report again.
    for (const auto& tomb : list) {
      (void)ops::ran(db, "DELETE FROM sync_tombstone WHERE lang = ?1 AND lemma = ?2", tomb.lang,
                     tomb.lemma);
    }
  });
}

// Writes no tombstone, unlike `remove_vocab`, so this removal is not itself recorded as one to
// report. With `unchanged` set, the word goes only if both of its times still match.
bool SqliteStore::remove_vocab_synced(std::int64_t id, std::optional<WordTimes> unchanged) {
  return db_.with_or(false, [&](Db& db) {
    if (!unchanged) {
      (void)ops::ran(db, "DELETE FROM audio_clip WHERE vocab_id = ?1", id);
      return ops::changed(db, "DELETE FROM vocab WHERE id = ?1", id);
    }
    // The check and the delete in one transaction: a review saved meanwhile keeps the word.
    if (!db.exec("BEGIN IMMEDIATE")) return false;
    // The word is deleted first because that statement carries the check: if the times no longer
    // match, the audio delete is not reached and the rollback below ends the transaction.
    const bool removed =
        ops::changed(db, "DELETE FROM vocab WHERE id = ?1 AND updated_at = ?2 AND added_at = ?3",
                     id, unchanged->updated_at, unchanged->added_at) &&
        ops::ran(db, "DELETE FROM audio_clip WHERE vocab_id = ?1", id);
    if (!removed || !db.exec("COMMIT")) {
      (void)db.exec("ROLLBACK");
      return false;
    }
    return true;
  });
}

bool SqliteStore::update_card_synced(std::int64_t id, const Card& card, std::int64_t updated_at,
                                     std::optional<WordTimes> unchanged) {
  return db_.with_or(false, [&](Db& db) {
    std::optional<std::pair<std::int64_t, std::int64_t>> times;
    // Both values have the same type, so a swap would compile unnoticed; updated_at comes first
    // and added_at second.
    if (unchanged) times.emplace(unchanged->updated_at, unchanged->added_at);
    return word_writes::write_synced_card(db, id, card, updated_at, times);
  });
}

// Maps each word id to its added_at and sync_stamp, in that order. A word for which either cannot
// be read has no entry, so callers must not take a missing id for a missing word.
std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> SqliteStore::sync_times(
    Lang lang) {
  using Times = std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>>;
  return db_.with_or(Times{}, [&](Db& db) {
    Times out;
    auto stmt = db.prepare("SELECT id, added_at, sync_stamp FROM vocab WHERE lang = ?1");
    if (!stmt) return out;
    stmt->bind_all(lang_text(lang));
    while (stmt->step() == SQLITE_ROW) {
      auto id = stmt->int64(0);
      auto at = stmt->int64(1);
      auto stamp = stmt->int64(2);
      if (id && at && stamp) out[*id] = {*at, *stamp};
    }
    return out;
  });
}

namespace {

// Runs `sql` with ?1 and ?2 bound to each pair of `values`, in one transaction.
bool update_each(Db& db, const char* sql,
                 std::span<const std::pair<std::int64_t, std::int64_t>> values) {
  if (!db.exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  // After the first failure `ok` short-circuits the remaining updates, and the rollback below
  // undoes the earlier ones: either all pairs are stored or none.
  for (const auto& [first, second] : values) ok = ok && ops::ran(db, sql, first, second);
  if (!ok || !db.exec("COMMIT")) {
    (void)db.exec("ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace

// Each pair is a word id and a time, and the time only ever moves forward: an added_at of 100
// stays for a pair with 90 and becomes 120 for one with 120.
bool SqliteStore::raise_saved_times(std::span<const std::pair<std::int64_t, std::int64_t>> saves) {
  // An empty list is a success and returns before taking the lock or opening a write transaction.
  if (saves.empty()) return true;
  return db_.with_or(false, [&](Db& db) {
    return update_each(db, "UPDATE vocab SET added_at = ?2 WHERE id = ?1 AND added_at < ?2", saves);
  });
}

// Each pair is a word id and its new stamp. Unlike `raise_saved_times`, the stamp is replaced even
// by a lower one.
bool SqliteStore::set_sync_stamps(std::span<const std::pair<std::int64_t, std::int64_t>> stamps) {
  if (stamps.empty()) return true;
  return db_.with_or(false, [&](Db& db) {
    return update_each(db, "UPDATE vocab SET sync_stamp = ?2 WHERE id = ?1", stamps);
  });
}

// Like `sync_times` but without the stamp, so a word whose sync_stamp cannot be read still has an
// entry here.
std::unordered_map<std::int64_t, std::int64_t> SqliteStore::added_times(Lang lang) {
  using Times = std::unordered_map<std::int64_t, std::int64_t>;
  return db_.with_or(Times{}, [&](Db& db) {
    Times out;
    auto stmt = db.prepare("SELECT id, added_at FROM vocab WHERE lang = ?1");
    if (!stmt) return out;
    stmt->bind_all(lang_text(lang));
    while (stmt->step() == SQLITE_ROW) {
      auto id = stmt->int64(0);
      auto at = stmt->int64(1);
      if (id && at) out[*id] = *at;
    }
    return out;
  });
}

}  // namespace tessoru_store
