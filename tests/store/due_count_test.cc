// The due words are counted from a table of counts per due day that triggers keep; whatever writes
// the words, the counts stay those of the words themselves.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/backup.h"
#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::NewVocab;
using Rows = std::vector<std::vector<std::string>>;

// The counts as kept, and as the words give them.
Rows kept_counts(Raw& raw) {
  // Sorting by the three key columns lets a plain == compare this list with the one counted from
  // the words. A row left behind with n = 0 would fail that comparison, because GROUP BY gives no
  // row for an empty group.
  return raw.rows(
      "SELECT lang, due_day, relearn_at_minute, n FROM vocab_due_count ORDER BY 1, 2, 3");
}
Rows counted_from_words(Raw& raw) {
  return raw.rows(
      "SELECT lang, due_day, relearn_at_minute, COUNT(*) FROM vocab WHERE learning = 1 "
      "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3");
}

// A word is ready when its due day has come and it has no relearn minute (0) or that minute has
// been reached. At day 100, minute 1005, a word due on day 100 with relearn minute 1006 is left
// out; one with 0 or 1005 is counted.
std::int64_t words_due(Raw& raw, const char* lang, std::int64_t day, std::int64_t minute) {
  return raw.integer(
      "SELECT COUNT(*) FROM vocab WHERE learning = 1 AND lang = '" + std::string(lang) +
      "' AND due_day <= " + std::to_string(day) +
      " AND (relearn_at_minute = 0 OR relearn_at_minute <= " + std::to_string(minute) + ")");
}

// Relearn minutes are ignored here, so a word still waiting for a later minute counts, and this
// number can exceed words_due for the same day.
std::int64_t words_due_by(Raw& raw, const char* lang, std::int64_t day) {
  return raw.integer("SELECT COUNT(*) FROM vocab WHERE learning = 1 AND lang = '" +
                     std::string(lang) + "' AND due_day <= " + std::to_string(day));
}

// Every way the store writes words, and a few bulk statements beside it, in a seeded random walk;
// after each step the kept counts are those of the words, and the store's due counts agree with
// counting the rows.
TEST(DueCount, EveryWriteOfAWordKeepsTheDueCounts) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    const auto path = dir.file("t.db");
    auto store = open_store(path);
    ASSERT_TRUE(store);
    // Opened after the store, so the tables and triggers exist already. The triggers live in the
    // database itself and fire for statements run here as well.
    Raw raw(path);
    std::mt19937_64 rng(seed);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
      return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    // The ordered list makes the choice depend on the seed and the rows alone. The empty case has
    // to return first, since pick(0, -1) would be an invalid range.
    const auto some_id = [&]() -> std::optional<std::int64_t> {
      const auto ids = raw.column("SELECT id FROM vocab ORDER BY id");
      if (ids.empty()) return std::nullopt;
      return std::stoll(
          ids[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(ids.size()) - 1))]);
    };
    // Forty lemmas in two languages allow at most 80 words, so 500 steps keep running into merges,
    // refused renames and words saved again after removal.
    const auto lemma = [&] { return "語" + std::to_string(pick(0, 39)); };
    const auto lang = [&] { return pick(0, 3) == 0 ? Lang::en : Lang::ja; };
    // Braces evaluate their values left to right, so the draws come in a fixed order and a seed
    // repeats its walk. One card in three gets a relearn minute; the rest get 0.
    const auto card = [&] {
      return Card{pick(95, 105),
                  pick(0, 2) == 0 ? pick(1000, 1010) : 0,
                  2.5f,
                  static_cast<std::uint32_t>(pick(0, 9)),
                  1,
                  0};
    };
    std::optional<tessoru_store::LearningBackup> snapshot;

    for (int step = 0; step < 500; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // The upper bound must match the last case below. Cases 0 and 1 share a body, which makes
      // adding twice as likely as another operation.
      const auto op = pick(0, 13);
      const auto id = some_id();
      switch (op) {
        case 0:
        case 1:
          (void)store->add(NewVocab{.lemma = lemma(), .lang = lang()}, pick(95, 105));
          break;
        case 2:
          if (id) (void)store->update_card(*id, card());
          break;
        case 3:
          if (id) (void)store->update_card_synced(*id, card(), 5000 + step);
          break;
        case 4:
          if (id) (void)store->set_vocab_learning(*id, pick(0, 1) == 1);
          break;
        case 5:
          if (id) (void)store->remove_vocab(*id);
          break;
        case 6:
          if (id) (void)store->remove_vocab_synced(*id);
          break;
        case 7:
          if (id) (void)store->update_vocab(*id, lemma(), "よみ", "gloss");
          break;
        case 8: {
          // A batch that commits, or one whose work throws and is rolled back.
          const bool fail = pick(0, 1) == 1;
          try {
            (void)store->write_batch([&](tessoru_store::VocabBatch& batch) {
              // The look-up sees words added earlier in the same batch, so a lemma drawn twice is
              // added first and then updated.
              for (int i = 0; i < 3; ++i) {
                const auto word = NewVocab{.lemma = lemma(), .lang = lang()};
                if (auto existing = batch.vocab_id(word.lang, word.lemma)) {
                  (void)batch.update_card(*existing, card());
                  (void)batch.set_vocab_learning(*existing, pick(0, 2) != 0);
                } else {
                  (void)batch.add(word, pick(95, 105));
                }
              }
              // Thrown after all three words are handled, so the count changes made by the
              // triggers must be undone together with the rows.
              if (fail) throw std::runtime_error("rolled back");
            });
          } catch (const std::runtime_error&) {
          }
          break;
        }
        case 9:
          // One statement moves about a third of the words, so the triggers must adjust the counts
          // for every row it touches, not once per statement.
          raw.exec("UPDATE vocab SET due_day = due_day + 1 WHERE id % 3 = " +
                   std::to_string(pick(0, 2)));
          break;
        case 10:
          if (id) {
            // The NOT EXISTS guard skips a word whose lemma is saved in the other language too:
            // with 語7 in both ja and en, the switch would give two rows the same language and
            // lemma.
            raw.exec(
                "UPDATE vocab SET lang = CASE lang WHEN 'ja' THEN 'en' ELSE 'ja' END WHERE "
                "id = " +
                std::to_string(*id) +
                " AND NOT EXISTS (SELECT 1 FROM vocab o WHERE o.lemma "
                "= vocab.lemma AND o.id <> vocab.id)");
          }
          break;
        case 11:
          // The same values written again, and a column the counts do not follow.
          raw.exec("UPDATE vocab SET due_day = due_day, learning = learning, gloss = 'g'");
          break;
        case 12:
          // The first visit must take a snapshot, as there is nothing to restore yet. Later visits
          // take or restore one with equal chance, so a restore can bring back words from many
          // steps earlier, even after a clear.
          if (!snapshot || pick(0, 1) == 0) {
            snapshot = store->learning_backup();
          } else {
            ASSERT_TRUE(store->restore_learning_backup(*snapshot));
          }
          break;
        case 13:
          // Drawn about once in 140 steps (1/14 times 1/10), so the words have time to build up
          // between clears.
          if (pick(0, 9) == 0) ASSERT_TRUE(store->clear_learning_data());
          break;
      }

      ASSERT_EQ(kept_counts(raw), counted_from_words(raw));
      // Both ranges reach one past the values that card() draws, 95 to 105 and 1000 to 1010, so
      // the limits are tried below, on and above them.
      const std::int64_t day = pick(94, 106), minute = pick(999, 1011);
      for (const auto& [code, which] : {std::pair{"ja", Lang::ja}, std::pair{"en", Lang::en}}) {
        ASSERT_EQ(store->due_ready_count(which, day, minute), words_due(raw, code, day, minute));
        // The limit of 2 may shorten the returned list but not the total, which still has to count
        // every ready word.
        const auto first = store->due_ready_first(which, day, minute, 2);
        ASSERT_EQ(first.total, static_cast<std::size_t>(words_due(raw, code, day, minute)));
        const auto counts = store->due_counts(which, day, 3);
        ASSERT_EQ(counts.due_today, words_due_by(raw, code, day));
        ASSERT_EQ(counts.due_window, words_due_by(raw, code, day + 3));
        ASSERT_EQ(counts.in_review, words_due_by(raw, code, INT64_MAX));
      }
    }
    EXPECT_FALSE(kept_counts(raw).empty());
  }
}

// A database of the version before the counts opens with counts of the words it already holds.
TEST(DueCount, AnEarlierDatabaseGetsTheCountsOfItsWords) {
  TempDir dir;
  const auto path = dir.file("t.db");
  {
    auto store = open_store(path);
    ASSERT_TRUE(store);
  }
  {
    Raw raw(path);
    // Takes the schema back to version 11, so that the next open has to build the counts. With the
    // triggers gone, the insert below leaves no counts behind.
    raw.exec(
        "DROP TRIGGER vocab_due_count_ins; DROP TRIGGER vocab_due_count_del; "
        "DROP TRIGGER vocab_due_count_upd; DROP TABLE vocab_due_count; PRAGMA user_version = 11");
    raw.exec(
        "INSERT INTO vocab(lemma, reading, lang, gloss, due_day, relearn_at_minute, learning) "
        "VALUES ('猫', '', 'ja', '', 10, 0, 1), ('犬', '', 'ja', '', 10, 0, 1), "
        "('鳥', '', 'ja', '', 12, 700, 1), ('魚', '', 'ja', '', 9, 0, 0), "
        "('cat', '', 'en', '', 10, 0, 1)");
  }
  auto store = open_store(path);
  ASSERT_TRUE(store);
  Raw raw(path);
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 12);
  // 猫 and 犬 share day 10 and minute 0 and form one row with n = 2; 魚 is not being learned and has
  // no row.
  EXPECT_EQ(kept_counts(raw),
            (Rows{{"en", "10", "0", "1"}, {"ja", "10", "0", "2"}, {"ja", "12", "700", "1"}}));
  EXPECT_EQ(store->due_ready_count(Lang::ja, 12, 699), 2);
  EXPECT_EQ(store->due_ready_count(Lang::ja, 12, 700), 3);
  // Its triggers follow the words from then on.
  ASSERT_TRUE(store->set_vocab_learning(*store->vocab_id(Lang::ja, "魚"), true));
  // 魚, due on day 9, joins 猫 and 犬 to make 3, while 鳥 still waits for minute 700.
  EXPECT_EQ(store->due_ready_count(Lang::ja, 12, 0), 3);
}

}  // namespace
