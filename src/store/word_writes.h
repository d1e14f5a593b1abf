#pragma once
// The writes of a saved word and a saved sentence on a connection whose lock the caller holds,
// shared by the store's one-row operations, its batch of many word writes and the batched import
// of words from the cloud (both of which run them in one transaction).

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/corpus.h"
#include "core/lang_code.h"
#include "core/srs.h"
#include "core/vocab.h"
#include "store/sqlite_db.h"

namespace tessoru_store::word_writes {

// Inserts a saved sentence; its row id, or nothing.
std::optional<std::int64_t> insert_clip(
    Db& db, std::string_view text, tessoru_core::lang::Lang lang, std::string_view origin,
    std::int64_t day, const std::optional<tessoru_core::corpus::MediaAnchor>& anchor);

// Saves a word or merges it into the saved word of the same language and lemma, cancelling its
// pending cloud deletion (`deletions`: whether any may be pending); the word's id, or nothing.
std::optional<std::int64_t> add_word(Db& db, const tessoru_core::vocab::NewVocab& word,
                                     std::int64_t day, bool deletions = true);

// The same write of a word the caller has just found missing under the same transaction: a plain
// insert, with no conflict clause and no answer row to buffer. Nothing when the write fails (a
// saved word of that lemma after all); `add_word` then still merges it.
std::optional<std::int64_t> insert_new_word(Db& db, const tessoru_core::vocab::NewVocab& word,
                                            std::int64_t day, bool deletions = true);

// Whether any saved word waits for its deletion to reach the cloud.
bool deletions_pending(Db& db);

// The id of the saved word of a language and lemma, by the (lang, lemma) index.
std::optional<std::int64_t> vocab_id(Db& db, tessoru_core::lang::Lang lang, std::string_view lemma);

// Writes a card that came from the cloud together with the cloud's change time; with `if_times`
// (change time, save time) only while the word still has them.
bool write_synced_card(Db& db, std::int64_t id, const tessoru_core::srs::Card& card,
                       std::int64_t updated_at,
                       std::optional<std::pair<std::int64_t, std::int64_t>> if_times = {});

bool update_card(Db& db, std::int64_t id, const tessoru_core::srs::Card& card);
// A changed lemma leaves a tombstone for the old one, cancels one of the new one and makes the
// word's save time now; all in one savepoint.
bool update_vocab(Db& db, std::int64_t id, std::string_view lemma, std::string_view reading,
                  std::string_view gloss);
bool set_tags(Db& db, std::int64_t id, std::string_view tags);
bool set_learning(Db& db, std::int64_t id, bool learning);

}  // namespace tessoru_store::word_writes
