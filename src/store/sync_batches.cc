// The batched reads and writes of the cloud sync. A first sync of a large collection writes three
// rows a word, and the content map reads the example of every word: one commit and one pass
// instead of one each keep both quick.

#include <unordered_set>

#include "base/unicode.h"
#include "store/ops.h"
#include "store/sqlite_store.h"
#include "store/word_writes.h"

namespace tessoru_store {

std::vector<bool> SqliteStore::import_synced(std::span<const SyncedWord> words, std::int64_t day) {
  std::vector<bool> none(words.size(), false);
  return db_.with_or(none, [&](Db& db) {
    if (!db.exec("BEGIN IMMEDIATE")) return none;
    std::vector<bool> saved(words.size(), false);
    for (std::size_t i = 0; i < words.size(); ++i) {
      const SyncedWord& w = words[i];
      NewVocab word = w.word;
      if (!tessoru_base::unicode::trim(w.example).empty()) {
        word.source_id =
            word_writes::insert_clip(db, w.example, word.lang, "sync", day, std::nullopt);
      }
      const auto id = word_writes::add_word(db, word, day);
      // A word that came from the cloud keeps the save time it has there, not the time of the
      // import.
      saved[i] = id && word_writes::write_synced_card(db, *id, w.card, w.updated_at) &&
                 ops::ran(db, "UPDATE vocab SET added_at = ?2, sync_stamp = ?3 WHERE id = ?1", *id,
                          w.added_at, w.sync_stamp);
    }
    if (!db.exec("COMMIT")) {
      (void)db.exec("ROLLBACK");
      return none;
    }
    return saved;
  });
}

std::unordered_map<std::int64_t, std::string> SqliteStore::clip_texts(
    std::span<const std::int64_t> ids) {
  using Texts = std::unordered_map<std::int64_t, std::string>;
  if (ids.empty()) return {};
  const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  return db_.with_or(Texts{}, [&](Db& db) {
    Texts out;
    auto stmt = db.prepare("SELECT id, text FROM clip_source");
    if (!stmt) return out;
    while (stmt->step() == SQLITE_ROW) {
      const auto id = stmt->int64(0);
      if (!id || !wanted.contains(*id)) continue;
      if (auto text = stmt->text(1)) out.emplace(*id, std::move(*text));
    }
    return out;
  });
}

}  // namespace tessoru_store
