#pragma once
// Many writes of saved words under one hold of the store's lock and in one transaction, so that
// importing 50,000 rows costs one commit instead of one per row.
//
// Each operation answers what the store's method of the same name answers. When SQLite abandons
// the transaction (a full disk, an I/O error), every later operation answers its failure value and
// the batch does not commit: the store then holds none of the batch's rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/lang_code.h"
#include "core/srs.h"
#include "core/vocab.h"
#include "store/sqlite_db.h"

namespace tessoru_store {

class VocabBatch {
 public:
  VocabBatch(const VocabBatch&) = delete;
  VocabBatch& operator=(const VocabBatch&) = delete;

  std::optional<std::int64_t> vocab_id(tessoru_core::lang::Lang lang, std::string_view lemma);
  // Right after `vocab_id` of the same language and lemma found no saved word, a plain insert.
  std::optional<std::int64_t> add(const tessoru_core::vocab::NewVocab& word, std::int64_t day);
  bool update_card(std::int64_t id, const tessoru_core::srs::Card& card);
  bool update_vocab(std::int64_t id, std::string_view lemma, std::string_view reading,
                    std::string_view gloss);
  bool set_vocab_tags(std::int64_t id, std::string_view tags);
  bool set_vocab_learning(std::int64_t id, bool learning);

  // SQLite ended the transaction on its own; nothing of the batch will be kept.
  bool abandoned() const { return abandoned_; }

 private:
  friend class SqliteStore;
  explicit VocabBatch(Db& db) : db_(db) {}

  // Runs one operation unless the transaction is gone, and notices when it goes.
  template <class F, class R = std::invoke_result_t<F, Db&>>
  R run(R failure, F&& f);

  Db& db_;
  bool abandoned_ = false;
  // Read at the first add: nothing in a batch records a deletion.
  std::optional<bool> deletions_;
  // The last answer of `vocab_id`, until the next operation.
  struct LookedUp {
    tessoru_core::lang::Lang lang;
    std::string lemma;
    std::optional<std::int64_t> id;
  };
  std::optional<LookedUp> looked_up_;
};

}  // namespace tessoru_store
