/*
 * Chooses saved Japanese words for practice from the first list that has any: words due now, then
 * words being learned, then all saved words. One path loads the chosen list in full and the other
 * reads only the page it needs, treating the list as a ring so that any start number is valid.
 * Picking a single word is a ring read of length one.
 */
#include "app/practice/saved_word_pool.h"

#include <algorithm>

#include "store/sqlite_store.h"

namespace tessoru {

using tessoru_core::lang::Lang;
using tessoru_core::vocab::VocabItem;

namespace {

// Which of the three lists the pool is, and its length.
struct PoolList {
  enum class Kind { due, learning, all } kind = Kind::all;
  std::int64_t size = 0;
};

// Counts instead of loading. A size of 0 can only come with `all`, and means that nothing is
// saved.
PoolList pool_list(tessoru_store::SqliteStore& store, std::int64_t today, std::int64_t minute) {
  if (const auto due = store.due_ready_count(Lang::ja, today, minute); due > 0) {
    return {PoolList::Kind::due, due};
  }
  if (const auto learning = store.vocab_count(Lang::ja, true); learning > 0) {
    return {PoolList::Kind::learning, learning};
  }
  return {PoolList::Kind::all, store.vocab_count(Lang::ja)};
}

std::vector<VocabItem> pool_page(tessoru_store::SqliteStore& store, const PoolList& list,
                                 std::int64_t today, std::int64_t minute, std::int64_t offset,
                                 std::int64_t limit) {
  switch (list.kind) {
    case PoolList::Kind::due:
      return store.due_ready_page(Lang::ja, today, minute, offset, limit);
    case PoolList::Kind::learning:
      return store.learning_page(Lang::ja, offset, limit);
    case PoolList::Kind::all:
      break;
  }
  return store.all_page(Lang::ja, offset, limit);
}

}  // namespace

std::vector<VocabItem> saved_words_pool(tessoru_store::SqliteStore* store, std::int64_t today,
                                        const tessoru_core::clock::Clock& clock) {
  if (store == nullptr) return {};
  auto due = store->due_ready(Lang::ja, today, clock.minute());
  if (!due.empty()) return due;
  auto all = store->all(Lang::ja);
  std::vector<VocabItem> learning;
  std::copy_if(all.begin(), all.end(), std::back_inserter(learning),
               [](const VocabItem& v) { return v.learning; });
  if (learning.empty()) return all;
  // Earliest due day first, then the shortest interval; the stable sort leaves full ties in the
  // store's order.
  std::stable_sort(learning.begin(), learning.end(), [](const VocabItem& a, const VocabItem& b) {
    if (a.card.due_day != b.card.due_day) return a.card.due_day < b.card.due_day;
    return a.card.interval_days < b.card.interval_days;
  });
  return learning;
}

std::vector<VocabItem> saved_words_from(tessoru_store::SqliteStore* store, std::int64_t today,
                                        std::uint64_t start, std::size_t count,
                                        const tessoru_core::clock::Clock& clock) {
  if (store == nullptr || count == 0) return {};
  // Read once, so the count and both pages use the same limit for what is due.
  const std::int64_t minute = clock.minute();
  const auto list = pool_list(*store, today, minute);
  if (list.size <= 0) return {};
  const auto size = static_cast<std::uint64_t>(list.size);
  // The size check above keeps this from dividing by zero. With 5 words, start 8 and count 4,
  // reading begins at index 3.
  const auto from = static_cast<std::int64_t>(start % size);
  const auto want = static_cast<std::int64_t>(std::min<std::uint64_t>(count, size));
  auto words = pool_page(*store, list, today, minute, from, want);
  const auto rest = want - static_cast<std::int64_t>(words.size());
  // The page reached the end of the list, so the remainder comes from its beginning: in the
  // example indexes 3 and 4 are followed by 0 and 1. The limit `from` stops before the words
  // already read, so none comes twice.
  if (rest > 0 && from > 0) {
    auto head = pool_page(*store, list, today, minute, 0, std::min(rest, from));
    words.insert(words.end(), std::make_move_iterator(head.begin()),
                 std::make_move_iterator(head.end()));
  }
  return words;
}

std::optional<VocabItem> pick_vocab_word(tessoru_store::SqliteStore* store, std::int64_t today,
                                         std::uint64_t seed,
                                         const tessoru_core::clock::Clock& clock) {
  // The seed wraps around the list: seed 7 with 3 words picks index 1.
  auto words = saved_words_from(store, today, seed, 1, clock);
  if (words.empty()) return std::nullopt;
  return std::move(words.front());
}

}  // namespace tessoru
