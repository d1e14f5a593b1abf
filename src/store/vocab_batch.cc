#include "store/vocab_batch.h"

#include <sqlite3.h>

#include <utility>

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
  looked_up_.reset();
  auto id = run(std::optional<std::int64_t>{},
                [&](Db& db) { return word_writes::vocab_id(db, lang, lemma); });
  if (!abandoned_) looked_up_ = LookedUp{lang, std::string(lemma), id};
  return id;
}

std::optional<std::int64_t> VocabBatch::add(const tessoru_core::vocab::NewVocab& word,
                                            std::int64_t day) {
  const auto looked_up = std::exchange(looked_up_, std::nullopt);
  return run(std::optional<std::int64_t>{}, [&](Db& db) -> std::optional<std::int64_t> {
    if (!deletions_) deletions_ = word_writes::deletions_pending(db);
    // A saved word goes through the upsert, which also spends a row number: the words added after
    // it keep the ids that gives them.
    if (looked_up && !looked_up->id && looked_up->lang == word.lang &&
        looked_up->lemma == word.lemma) {
      if (auto id = word_writes::insert_new_word(db, word, day, *deletions_)) return id;
      // A failed write may have ended the transaction; nothing more is written outside it.
      if (sqlite3_get_autocommit(db.handle())) return std::nullopt;
    }
    return word_writes::add_word(db, word, day, *deletions_);
  });
}

bool VocabBatch::update_card(std::int64_t id, const tessoru_core::srs::Card& card) {
  looked_up_.reset();
  return run(false, [&](Db& db) { return word_writes::update_card(db, id, card); });
}

bool VocabBatch::update_vocab(std::int64_t id, std::string_view lemma, std::string_view reading,
                              std::string_view gloss) {
  looked_up_.reset();
  // A rename may leave a tombstone that a later add of the old lemma in this batch must cancel.
  deletions_ = true;
  return run(false,
             [&](Db& db) { return word_writes::update_vocab(db, id, lemma, reading, gloss); });
}

bool VocabBatch::set_vocab_tags(std::int64_t id, std::string_view tags) {
  looked_up_.reset();
  return run(false, [&](Db& db) { return word_writes::set_tags(db, id, tags); });
}

bool VocabBatch::set_vocab_learning(std::int64_t id, bool learning) {
  looked_up_.reset();
  return run(false, [&](Db& db) { return word_writes::set_learning(db, id, learning); });
}

}  // namespace tessoru_store
