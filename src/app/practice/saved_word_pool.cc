#include "app/practice/saved_word_pool.h"

#include <algorithm>

#include "store/sqlite_store.h"

namespace tessoru {

using tessoru_core::lang::Lang;
using tessoru_core::vocab::VocabItem;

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
  std::stable_sort(learning.begin(), learning.end(), [](const VocabItem& a, const VocabItem& b) {
    if (a.card.due_day != b.card.due_day) return a.card.due_day < b.card.due_day;
    return a.card.interval_days < b.card.interval_days;
  });
  return learning;
}

std::optional<VocabItem> pick_vocab_word(tessoru_store::SqliteStore* store, std::int64_t today,
                                         std::uint64_t seed,
                                         const tessoru_core::clock::Clock& clock) {
  auto pool = saved_words_pool(store, today, clock);
  if (pool.empty()) return std::nullopt;
  return std::move(pool[seed % pool.size()]);
}

}  // namespace tessoru
