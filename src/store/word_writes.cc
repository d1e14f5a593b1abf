/*
 * Runs the single-row writes of `vocab` and keeps `sync_tombstone` in step with them, so that
 * saving or renaming to a lemma clears that lemma's pending deletion. A failed write comes back as
 * an empty optional or false. Nothing here begins a transaction: only the rename opens a
 * savepoint, which also nests inside a caller's transaction. A caller with many words to add can
 * ask `deletions_pending` once and pass the answer to each add, sparing a delete per word.
 */
#include "store/word_writes.h"

#include "store/ops.h"

namespace tessoru_store::word_writes {

using tessoru_core::lang::lang_text;
using tessoru_core::srs::Card;

std::optional<std::int64_t> vocab_id(Db& db, tessoru_core::lang::Lang lang,
                                     std::string_view lemma) {
  return ops::int64(db, "SELECT id FROM vocab WHERE lang = ?1 AND lemma = ?2", lang_text(lang),
                    lemma);
}

namespace {

// Saving a word again cancels its pending cloud deletion.
void cancel_deletion(Db& db, const tessoru_core::vocab::NewVocab& word) {
  (void)ops::ran(db, "DELETE FROM sync_tombstone WHERE lang = ?1 AND lemma = ?2",
                 lang_text(word.lang), word.lemma);
}

}  // namespace

// A merge keeps the saved card: ease, interval, reps, lapses and due day are not in the conflict
// clause, so `day` matters to a new row only. An empty reading or gloss never erases a saved one:
// saving again with reading "neko" and no gloss replaces the reading and keeps the old gloss.
std::optional<std::int64_t> add_word(Db& db, const tessoru_core::vocab::NewVocab& word,
                                     std::int64_t day, bool deletions) {
  const std::string_view lang = lang_text(word.lang);
  // The saved row's id comes back from the write itself, added or merged. A new row gets its
  // change time here (the value the insert trigger would give it) without a second write.
  auto stmt = db.prepare(
      "INSERT INTO vocab(lemma, reading, lang, gloss, source_id, ease, interval_days, reps, "
      "lapses, due_day, added_at, updated_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5, 2.5, 0, 0, 0, ?6, CAST(strftime('%s','now') AS INTEGER), "
      "CAST(strftime('%s','now') AS INTEGER)) "
      "ON CONFLICT(lang, lemma) DO UPDATE SET "
      "added_at = excluded.added_at, "
      "reading = CASE WHEN excluded.reading <> '' THEN excluded.reading ELSE vocab.reading END, "
      "gloss = CASE WHEN excluded.gloss <> '' THEN excluded.gloss ELSE vocab.gloss END, "
      "source_id = COALESCE(excluded.source_id, vocab.source_id) "
      "RETURNING id");
  if (!stmt) return std::nullopt;
  stmt->bind_all(word.lemma, word.reading, lang, word.gloss, word.source_id, day);
  if (stmt->step() != SQLITE_ROW) return std::nullopt;
  // Read before the next step, which moves past the returned row.
  const auto id = stmt->int64(0);
  // Stepped to its end, so that a failed commit of a write outside a transaction is seen.
  if (!id || stmt->step() != SQLITE_DONE) return std::nullopt;
  // Comes after the save has succeeded, so a failed one leaves the tombstone in place.
  if (deletions) cancel_deletion(db, word);
  return id;
}

// The starting card (ease 2.5, zero counts, due on `day`) is spelled out here and in `add_word`; a
// change to one belongs in both.
std::optional<std::int64_t> insert_new_word(Db& db, const tessoru_core::vocab::NewVocab& word,
                                            std::int64_t day, bool deletions) {
  if (!ops::ran(db,
                "INSERT INTO vocab(lemma, reading, lang, gloss, source_id, ease, interval_days, "
                "reps, lapses, due_day, added_at, updated_at) "
                "VALUES(?1, ?2, ?3, ?4, ?5, 2.5, 0, 0, 0, ?6, "
                "CAST(strftime('%s','now') AS INTEGER), CAST(strftime('%s','now') AS INTEGER))",
                word.lemma, word.reading, lang_text(word.lang), word.gloss, word.source_id, day))
    return std::nullopt;
  // The connection holds just one last rowid, so it is read at once, while the caller's lock keeps
  // other inserts out.
  const std::int64_t id = db.last_insert_rowid();
  if (deletions) cancel_deletion(db, word);
  return id;
}

// An answer of false stops holding once `update_vocab` changes a lemma, since that adds a
// tombstone.
bool deletions_pending(Db& db) {
  // Unknown counts as pending: a kept tombstone would delete the word saved again.
  return ops::int64(db, "SELECT EXISTS(SELECT 1 FROM sync_tombstone)").value_or(1) != 0;
}

bool write_synced_card(Db& db, std::int64_t id, const Card& card, std::int64_t updated_at,
                       std::optional<std::pair<std::int64_t, std::int64_t>> if_times) {
  if (!if_times) {
    return ops::changed(db,
                        "UPDATE vocab SET ease = ?1, interval_days = ?2, reps = ?3, lapses = ?4, "
                        "due_day = ?5, relearn_at_minute = ?6, updated_at = ?7 WHERE id = ?8",
                        static_cast<double>(card.ease), card.interval_days, card.reps, card.lapses,
                        card.due_day, card.relearn_at_minute, updated_at, id);
  }
  // The times are tested in the UPDATE itself, leaving no gap between check and write. With times
  // (100, 40) expected and `updated_at` now 120, no row matches and the newer card stays.
  // `added_at` is tested too because a merge in `add_word` sets it.
  return ops::changed(db,
                      "UPDATE vocab SET ease = ?1, interval_days = ?2, reps = ?3, lapses = ?4, "
                      "due_day = ?5, relearn_at_minute = ?6, updated_at = ?7 WHERE id = ?8 "
                      "AND updated_at = ?9 AND added_at = ?10",
                      static_cast<double>(card.ease), card.interval_days, card.reps, card.lapses,
                      card.due_day, card.relearn_at_minute, updated_at, id, if_times->first,
                      if_times->second);
}

// Leaves `updated_at` out of its SET list; a card that brings its own change time goes through
// `write_synced_card`.
bool update_card(Db& db, std::int64_t id, const Card& card) {
  return ops::changed(db,
                      "UPDATE vocab SET ease = ?1, interval_days = ?2, reps = ?3, lapses = ?4, "
                      "due_day = ?5, relearn_at_minute = ?6 WHERE id = ?7",
                      static_cast<double>(card.ease), card.interval_days, card.reps, card.lapses,
                      card.due_day, card.relearn_at_minute, id);
}

bool update_vocab(Db& db, std::int64_t id, std::string_view lemma, std::string_view reading,
                  std::string_view gloss) {
  if (!db.exec("SAVEPOINT rename_word")) return false;
  // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to remove
  // it. A surrounding transaction stays open with its earlier writes.
  const auto undo = [&] {
    (void)db.exec("ROLLBACK TO rename_word");
    (void)db.exec("RELEASE rename_word");
    return false;
  };
  // The old lemma is tombstoned only when it really changes (the cloud row of that word goes).
  if (!ops::ran(db,
                "INSERT INTO sync_tombstone(lang, lemma, deleted_at) "
                "SELECT lang, lemma, CAST(strftime('%s','now') AS INTEGER) FROM vocab "
                "WHERE id = ?1 AND lemma <> ?2 "
                "ON CONFLICT(lang, lemma) DO UPDATE SET deleted_at = excluded.deleted_at",
                id, lemma)) {
    return undo();
  }
  // With the lemma unchanged, these statements and the one above match no row, and just the
  // reading and gloss are written below.
  if (!ops::ran(db,
                "DELETE FROM sync_tombstone WHERE lemma = ?2 AND lang = "
                "(SELECT lang FROM vocab WHERE id = ?1 AND lemma <> ?2)",
                id, lemma) ||
      !ops::ran(db,
                "UPDATE vocab SET added_at = CAST(strftime('%s','now') AS INTEGER) "
                "WHERE id = ?1 AND lemma <> ?2",
                id, lemma)) {
    return undo();
  }
  // Must come last: the statements above find the old lemma by reading this row. If the new lemma
  // is already saved in that language, this write fails and the undo takes back the tombstone too.
  if (!ops::changed(db, "UPDATE vocab SET lemma = ?1, reading = ?2, gloss = ?3 WHERE id = ?4",
                    lemma, reading, gloss, id)) {
    return undo();
  }
  // Within a caller's transaction this folds the changes into it; as the outermost savepoint it
  // commits, so its result counts.
  return db.exec("RELEASE rename_word").has_value();
}

bool set_tags(Db& db, std::int64_t id, std::string_view tags) {
  return ops::changed(db, "UPDATE vocab SET tags = ?1 WHERE id = ?2", tags, id);
}

bool set_learning(Db& db, std::int64_t id, bool learning) {
  return ops::changed(db, "UPDATE vocab SET learning = ?1 WHERE id = ?2",
                      std::int64_t{learning ? 1 : 0}, id);
}

}  // namespace tessoru_store::word_writes
