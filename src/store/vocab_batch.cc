#include "store/vocab_batch.h"

#include <sqlite3.h>

#include "store/word_writes.h"

namespace tessoru_store {

template <class F, class R>
R VocabBatch::run(R failure, F&& f) {
  if (abandoned_) return failure;
  R out = f(db_);
  // SQLite rolls a transaction back by itself after some errors; later statements would then
  // commit one by one, outside the batch.
  if (sqlite3_get_autocommit(db_.handle())) {
    abandoned_ = true;
    return failure;
  }
  return out;
}

std::optional<std::int64_t> VocabBatch::vocab_id(tessoru_core::lang::Lang lang,
                                                 std::string_view lemma) {
  return run(std::optional<std::int64_t>{},
             [&](Db& db) { return word_writes::vocab_id(db, lang, lemma); });
}

std::optional<std::int64_t> VocabBatch::add(const tessoru_core::vocab::NewVocab& word,
                                            std::int64_t day) {
  return run(std::optional<std::int64_t>{}, [&](Db& db) {
    if (!deletions_) deletions_ = word_writes::deletions_pending(db);
    return word_writes::add_word(db, word, day, *deletions_);
  });
}

bool VocabBatch::update_card(std::int64_t id, const tessoru_core::srs::Card& card) {
  return run(false, [&](Db& db) { return word_writes::update_card(db, id, card); });
}

bool VocabBatch::update_vocab(std::int64_t id, std::string_view lemma, std::string_view reading,
                              std::string_view gloss) {
  // A rename may leave a tombstone that a later add of the old lemma in this batch must cancel.
  deletions_ = true;
  return run(false,
             [&](Db& db) { return word_writes::update_vocab(db, id, lemma, reading, gloss); });
}

bool VocabBatch::set_vocab_tags(std::int64_t id, std::string_view tags) {
  return run(false, [&](Db& db) { return word_writes::set_tags(db, id, tags); });
}

bool VocabBatch::set_vocab_learning(std::int64_t id, bool learning) {
  return run(false, [&](Db& db) { return word_writes::set_learning(db, id, learning); });
}

}  // namespace tessoru_store
