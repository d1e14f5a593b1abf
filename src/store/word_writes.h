#pragma once
// The writes of a saved word and a saved sentence on an open connection, shared by the store's own
// operations and by the batched import of words from the cloud (which runs them in one
// transaction).

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/corpus.h"
#include "core/srs.h"
#include "core/vocab.h"
#include "store/sqlite_db.h"

namespace tessoru_store::word_writes {

// Inserts a saved sentence; its row id, or nothing.
std::optional<std::int64_t> insert_clip(
    Db& db, std::string_view text, tessoru_core::lang::Lang lang, std::string_view origin,
    std::int64_t day, const std::optional<tessoru_core::corpus::MediaAnchor>& anchor);

// Saves a word or merges it into the saved word of the same language and lemma, cancelling its
// pending cloud deletion; the word's id, or nothing.
std::optional<std::int64_t> add_word(Db& db, const tessoru_core::vocab::NewVocab& word,
                                     std::int64_t day);

// Writes a card that came from the cloud together with the cloud's change time.
bool write_synced_card(Db& db, std::int64_t id, const tessoru_core::srs::Card& card,
                       std::int64_t updated_at);

}  // namespace tessoru_store::word_writes
