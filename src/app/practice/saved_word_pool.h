#pragma once
// The saved words practice draws from: the Japanese words due now, else those in review ordered by
// due day and interval, else every Japanese word. Callers that want a few of them read their
// count and a page, not the whole list.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/vocab.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

std::vector<tessoru_core::vocab::VocabItem> saved_words_pool(
    tessoru_store::SqliteStore* store, std::int64_t today,
    const tessoru_core::clock::Clock& clock = {});

// Up to `count` words of the pool from position `start` modulo its length on, wrapping round to
// its first word; never a word twice.
std::vector<tessoru_core::vocab::VocabItem> saved_words_from(
    tessoru_store::SqliteStore* store, std::int64_t today, std::uint64_t start, std::size_t count,
    const tessoru_core::clock::Clock& clock = {});

// The pool's word at position seed modulo its length; nothing for an empty pool.
std::optional<tessoru_core::vocab::VocabItem> pick_vocab_word(
    tessoru_store::SqliteStore* store, std::int64_t today, std::uint64_t seed,
    const tessoru_core::clock::Clock& clock = {});

}  // namespace tessoru
