#pragma once
// The learning store: every piece of learning data in one SQLite database, reached through one
// connection behind one lock.
//
// Conventions every operation follows:
// - the lock is held from the first to the last statement of the operation;
// - when an earlier holder ended by an exception the lock is broken for good, and every operation
//   answers its failure value at once without touching the database;
// - readers never report errors: nothing, an empty list or 0;
// - writers answer true or false; writers that create a row answer its id or nothing;
// - texts are stored and compared exactly as passed.
// Only `init` (and the backup restore) answer an error value.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "core/corpus.h"
#include "core/lang_code.h"
#include "core/srs.h"
#include "core/vocab.h"
#include "store/sqlite_db.h"
#include "store/vocab_batch.h"

namespace tessoru_store {

using tessoru_core::corpus::ClipSource;
using tessoru_core::corpus::MediaAnchor;
using tessoru_core::lang::Lang;
using tessoru_core::srs::Card;
using tessoru_core::vocab::NewVocab;
using tessoru_core::vocab::VocabItem;

// The schema version `init` leaves in `PRAGMA user_version`.
inline constexpr std::int64_t kSchemaVersion = 12;

// Wall-clock Unix seconds; 0 when the clock reads a time before 1970.
std::int64_t now_secs();

// The source position stored in the three position columns of a saved sentence.
std::optional<MediaAnchor> anchor_from(const std::optional<std::string>& media_path,
                                       std::optional<std::int64_t> media_at_ms,
                                       std::optional<std::int64_t> doc_char);

// A word the learner removed whose removal the cloud sync has not reported yet.
struct Tombstone {
  std::string lang;  // "ja" or "en" as stored
  std::string lemma;
  std::int64_t deleted_at = 0;  // Unix seconds

  friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

// Words in review due by today, due by today + window, and all of them.
struct DueCounts {
  std::int64_t due_today = 0;
  std::int64_t due_window = 0;
  std::int64_t in_review = 0;

  friend bool operator==(const DueCounts&, const DueCounts&) = default;
};

// The first words of `due_ready` and how many there are in all.
struct DueList {
  std::vector<VocabItem> first;
  std::size_t total = 0;
};

// One daily counter of this device, as the sync sends it (or another device's, as it arrives).
struct StatRow {
  std::int64_t day = 0;
  std::string metric;
  std::int64_t value = 0;
  std::int64_t updated_at = 0;

  friend bool operator==(const StatRow&, const StatRow&) = default;
};

// One practice counter of a device.
struct PracticeRow {
  std::string target_key;
  std::int64_t tries = 0;
  std::int64_t successes = 0;
  std::int64_t last_at = 0;
  std::int64_t updated_at = 0;

  friend bool operator==(const PracticeRow&, const PracticeRow&) = default;
};

// Practice counters of one key summed over every device, with the latest attempt of any.
struct PracticeTotals {
  std::int64_t tries = 0;
  std::int64_t successes = 0;
  std::int64_t last_at = 0;

  friend bool operator==(const PracticeTotals&, const PracticeTotals&) = default;
};

// What the analysis of a text shows of a saved word.
struct SavedState {
  std::int64_t id = 0;
  std::string gloss;
  std::uint32_t interval_days = 0;
  std::uint32_t reps = 0;

  friend bool operator==(const SavedState&, const SavedState&) = default;
};

// The change time (of the card) and the save time of a word, as the sync compared them.
struct WordTimes {
  std::int64_t updated_at = 0;
  std::int64_t added_at = 0;
};

// A word another machine saved, as the cloud sync brings it here.
struct SyncedWord {
  NewVocab word;        // its source sentence is the example, saved with it
  std::string example;  // blank: no example
  Card card;
  std::int64_t updated_at = 0;  // the cloud's change time, kept as the word's
  std::int64_t sync_stamp = 0;  // the `updated_at` of its cloud row
  std::int64_t added_at = 0;    // when it was last saved (on the machine that saved it)
};

// The whole learning record as one document (defined with the backup code).
struct LearningBackup;

class SqliteStore {
 public:
  // Opens (creating when missing) the database file.
  static std::expected<Db, StoreError> open_connection(const std::filesystem::path& path);

  // Prepares a freshly opened connection: WAL (failure ignored), foreign keys, the tables, then the
  // migration to the current schema version.
  static std::expected<void, StoreError> init(Db& db);

  // Brings a database of an older schema version to the current one in one transaction; refuses a
  // newer one without changing it.
  static std::expected<void, StoreError> migrate(Db& db);

  // Whether `table` (one of the schema's fixed names) has the column.
  static std::expected<bool, StoreError> has_column(Db& db, std::string_view table,
                                                    std::string_view column);

  // Merges saved words that occur more than once in one language into one row each.
  static std::expected<void, StoreError> deduplicate_vocab(Db& db);

  // Opens the file, runs `init` and wraps the connection: the usual way to get a store.
  static std::expected<std::unique_ptr<SqliteStore>, StoreError> open(
      const std::filesystem::path& path);

  // Wraps a connection that `init` has prepared.
  explicit SqliteStore(Db db);

  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // ---- Preferences and key-value caches ----
  std::optional<std::string> get_pref(std::string_view key);
  bool set_pref(std::string_view key, std::string_view value);
  bool delete_pref(std::string_view key);
  std::optional<std::string> asr_cache_get(std::string_view key);
  bool asr_cache_put(std::string_view key, std::string_view json);
  std::optional<std::string> get_ai_sentence(Lang lang, std::string_view lemma);
  bool put_ai_sentence(Lang lang, std::string_view lemma, std::string_view sentence);

  // ---- Saved sentences ----
  std::optional<std::int64_t> save_clip_at(std::string_view text, Lang lang,
                                           std::string_view origin, std::int64_t day,
                                           const std::optional<MediaAnchor>& anchor);
  std::vector<ClipSource> recent(Lang lang, std::int64_t limit);
  std::optional<ClipSource> clip(std::int64_t id);
  std::optional<std::string> clip_text(std::int64_t id);
  // The texts of the saved sentences among `ids`, read in one pass; ids without a sentence are
  // left out.
  std::unordered_map<std::int64_t, std::string> clip_texts(std::span<const std::int64_t> ids);
  // Sentences of the language containing at least one of the non-empty terms, newest first.
  std::vector<ClipSource> clips_containing(Lang lang, std::span<const std::string> terms,
                                           std::int64_t limit);

  // ---- Saved words and review cards ----
  std::optional<VocabItem> get_vocab(std::int64_t id);
  std::optional<std::int64_t> vocab_id(Lang lang, std::string_view lemma);
  // The saved word with this language and lemma, by one index look-up.
  std::optional<VocabItem> find_vocab(Lang lang, std::string_view lemma);
  // The saved state of each lemma, in order (nothing where none is saved): one index look-up each,
  // all in one read transaction, so a sentence's words lock the file once, not once each.
  std::vector<std::optional<SavedState>> saved_states(Lang lang,
                                                      std::span<const std::string_view> lemmas);
  // Saves the word due on `day`, or merges it into the saved word with the same language and lemma.
  std::optional<std::int64_t> add(const NewVocab& word, std::int64_t day);
  std::vector<VocabItem> all(Lang lang);
  // Calls `visit` with every word `all` answers, in the same order, without keeping them: one item
  // is refilled row after row. `visit` runs under the store's lock and must not call the store.
  void for_each(Lang lang, const std::function<void(const VocabItem&)>& visit);
  // `for_each` with the text of the saved sentence each word was taken from, read in the same
  // query; nothing for a word without a source or whose sentence is gone.
  void for_each_with_example(
      Lang lang,
      const std::function<void(const VocabItem&, std::optional<std::string_view>)>& visit);
  bool update_card(std::int64_t id, const Card& card);
  // A changed lemma leaves a tombstone for the old one (the cloud forgets the old word) and counts
  // as saving the new one.
  bool update_vocab(std::int64_t id, std::string_view lemma, std::string_view reading,
                    std::string_view gloss);
  bool set_vocab_tags(std::int64_t id, std::string_view tags);
  bool set_vocab_learning(std::int64_t id, bool learning);
  // Runs `work` with the lock held and every write of the batch in one transaction; answers
  // whether it was committed (false: none of its writes is kept). An exception from `work` rolls
  // the batch back and leaves by this call; the store stays usable.
  bool write_batch(const std::function<void(VocabBatch&)>& work);
  // Deletes the word and its recordings and leaves a tombstone, in one transaction.
  bool remove_vocab(std::int64_t id);
  DueCounts due_counts(Lang lang, std::int64_t today, std::int64_t window);
  std::vector<VocabItem> due_ready(Lang lang, std::int64_t today, std::int64_t now_minute);
  // The text of each word `due_ready` answers, in its order: the reading, or the lemma when the
  // reading is empty.
  std::vector<std::string> due_ready_texts(Lang lang, std::int64_t today, std::int64_t now_minute);
  // The first `limit` words `due_ready` answers (all of them without a limit) and their count.
  DueList due_ready_first(Lang lang, std::int64_t today, std::int64_t now_minute,
                          std::optional<std::size_t> limit);
  // The length of `due_ready`'s list, and `limit` of its words from position `offset` on.
  std::int64_t due_ready_count(Lang lang, std::int64_t today, std::int64_t now_minute);
  std::vector<VocabItem> due_ready_page(Lang lang, std::int64_t today, std::int64_t now_minute,
                                        std::int64_t offset, std::int64_t limit);
  // The number of words of the language (only those marked learning, when asked).
  std::int64_t vocab_count(Lang lang, bool learning_only = false);
  // `limit` words of `all`'s list (newest first) from position `offset` on.
  std::vector<VocabItem> all_page(Lang lang, std::int64_t offset, std::int64_t limit);
  // `limit` of the words marked learning, by due day, then interval, then newest first, from
  // position `offset` on.
  std::vector<VocabItem> learning_page(Lang lang, std::int64_t offset, std::int64_t limit);
  std::vector<VocabItem> practiced_recent(Lang lang, std::int64_t limit);
  std::vector<Tombstone> tombstones();
  void clear_tombstones(std::span<const Tombstone> list);
  // A removal that came from the cloud: no tombstone. With `unchanged`, only while the word's
  // change and save times are still those given (a review or save made meanwhile keeps the word).
  bool remove_vocab_synced(std::int64_t id, std::optional<WordTimes> unchanged = std::nullopt);
  // A card that came from the cloud keeps the cloud's change time; with `unchanged`, it is written
  // only while the word's change and save times are still those given, in the same statement.
  bool update_card_synced(std::int64_t id, const Card& card, std::int64_t updated_at,
                          std::optional<WordTimes> unchanged = std::nullopt);
  // When each word of the language was last saved (added, saved again or renamed) here, or on
  // another machine when the sync brought that later time, by id.
  std::unordered_map<std::int64_t, std::int64_t> added_times(Lang lang);
  // The save time and the `updated_at` of the word's cloud row as last sent or received, by id.
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> sync_times(Lang lang);
  // Records the stamps of cloud rows sent or received (word id, stamp), in one transaction.
  bool set_sync_stamps(std::span<const std::pair<std::int64_t, std::int64_t>> stamps);
  // Takes a later save time of each word (word id, time), as another machine saved it again, in
  // one transaction; an earlier one leaves the word's own.
  bool raise_saved_times(std::span<const std::pair<std::int64_t, std::int64_t>> saves);
  // Saves each word with its example (a sentence of origin "sync" saved on `day`) and its card, all
  // in one transaction: for each word whether it was saved with its card. A word the store refuses
  // is left out alone; when the transaction cannot commit, none is saved.
  std::vector<bool> import_synced(std::span<const SyncedWord> words, std::int64_t day);

  // ---- Statistics, streak and practice counters ----
  bool bump_stat(std::int64_t day, std::string_view metric, std::int64_t amount);
  std::int64_t stat_total(std::string_view metric, std::int64_t first_day);
  std::vector<std::int64_t> stat_series(std::string_view metric, std::int64_t first_day,
                                        std::int64_t last_day);
  std::int64_t streak(std::int64_t today);
  std::vector<StatRow> own_stats_since(std::int64_t time);
  bool apply_remote_stat(std::string_view device_id, const StatRow& row);
  bool record_practice(std::string_view target_key, bool success, std::int64_t time);
  std::map<std::string, PracticeTotals> practice_stats();
  std::vector<PracticeRow> own_practice_since(std::int64_t time);
  bool apply_remote_practice(std::string_view device_id, const PracticeRow& row);

  // ---- The whole learning record (implemented with the backup code) ----
  std::optional<LearningBackup> learning_backup();
  std::expected<void, std::string> restore_learning_backup(const LearningBackup& backup);
  bool clear_learning_data();

 private:
  friend struct SqliteStoreTestPeer;

  tessoru_base::Guarded<Db> db_;
};

}  // namespace tessoru_store
