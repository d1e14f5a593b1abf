#pragma once
// How a row of `vocab` becomes a saved word: the shared column list and its typed read, for every
// store operation that answers `VocabItem`s.

#include <optional>
#include <string_view>

#include "store/rows.h"
#include "store/sqlite_db.h"
#include "store/sqlite_store.h"

namespace tessoru_store::vocab_rows {

// Selects the item columns; a clause (WHERE ..., ORDER BY ...) follows.
inline constexpr std::string_view kItemColumns =
    "SELECT id, lemma, reading, gloss, source_id, ease, interval_days, reps, lapses, due_day, "
    "COALESCE(relearn_at_minute, 0), COALESCE(tags, ''), COALESCE(learning, 1), "
    "COALESCE(updated_at, 0) "
    "FROM vocab ";
inline constexpr int kItemColumnCount = 14;

// Reads one row of the item columns into `item`; false when a value does not have the type the
// record needs (`item` is then partly written).
inline bool read_item_into(const Stmt& s, Lang lang, VocabItem& item) {
  auto id = s.int64(0);
  auto lemma = s.text_view(1);
  auto reading = s.text_view(2);
  auto gloss = s.text_view(3);
  auto ease = rows::f32(s, 5);
  auto interval = rows::u32(s, 6);
  auto reps = rows::u32(s, 7);
  auto lapses = rows::u32(s, 8);
  auto due = s.int64(9);
  auto relearn = s.int64(10);
  auto tags = s.text_view(11);
  auto learning = s.int64(12);
  auto updated = s.int64(13);
  if (!id || !lemma || !reading || !gloss || !ease || !interval || !reps || !lapses || !due ||
      !relearn || !tags || !learning || !updated)
    return false;
  if (!rows::opt_int64(s, 4, item.source_id)) return false;
  item.id = *id;
  item.lemma.assign(*lemma);
  item.reading.assign(*reading);
  item.lang = lang;
  item.gloss.assign(*gloss);
  item.tags.assign(*tags);
  item.learning = *learning != 0;
  item.card = Card{*due, *relearn, *ease, *interval, *reps, *lapses};
  item.updated_at = *updated;
  return true;
}

// One row of the item columns; nothing when a value does not have the type the record needs.
inline std::optional<VocabItem> read_item(const Stmt& s, Lang lang) {
  std::optional<VocabItem> item(std::in_place);
  if (!read_item_into(s, lang, *item)) return std::nullopt;
  return item;
}

}  // namespace tessoru_store::vocab_rows
