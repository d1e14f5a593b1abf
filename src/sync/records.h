#pragma once
// The records the cloud keeps, keyed by content rather than by local row numbers: the card row of
// a saved word, the review card inside it, the statistics and practice-counter rows, and the two
// keys (the content key of a word and the audio key of its cached speech).
//
// Readers of remote rows are lenient one row at a time: a row that does not read is left out
// alone (`std::nullopt` in its place), while an answer that is not a JSON array is an error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "core/srs.h"
#include "core/vocab.h"

namespace tessoru::sync {

using tessoru_core::srs::Card;
using tessoru_core::vocab::VocabItem;

// A row of the table vocab_sync (the backend adds the account's user id itself).
struct CardRow {
  std::string content_key;
  std::string lang;
  nlohmann::ordered_json card;  // any value; `card_from_json` decides whether it is a card
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> deleted_at;  // absent or null: the word is live
};

// A row of stat_sync: one daily statistic of one machine.
struct StatSyncRow {
  std::string device_id;
  std::int64_t day = 0;
  std::string metric;
  std::int64_t value = 0;
  std::int64_t updated_at = 0;
};

// A row of practice_sync: the practice counters of one key on one machine.
struct PracticeSyncRow {
  std::string device_id;
  std::string target_key;
  std::int64_t tries = 0;
  std::int64_t successes = 0;
  std::int64_t last_at = 0;
  std::int64_t updated_at = 0;
};

// The first 32 lower-case hex digits of SHA-256("{lang}|{lemma}").
std::string content_key(std::string_view lang, std::string_view lemma);
// 32 lower-case hex digits: the only keys that go into a filter or come from the cloud map.
bool is_content_key(std::string_view key);

// `content_key` of ("ja", lemma), each lemma hashed once: a sync run reads its words more than
// once.
class ContentKeys {
 public:
  const std::string& of(std::string_view lemma);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> keys_;
};

// The speech-cache key of the lemma spoken as a word in Japanese at speed 1.0, when
// "{key}.pcm" exists in the speech-cache folder.
std::optional<std::string> audio_key(const std::filesystem::path& cache_dir, std::string_view text);

// The speech files of the cache folder, listed once so that a whole word list is looked up
// without a file-system call a word.
class SpeechCacheIndex {
 public:
  explicit SpeechCacheIndex(const std::filesystem::path& cache_dir);
  // `audio_key` of the text, answered from the listing.
  std::optional<std::string> audio_key(std::string_view text) const;

 private:
  std::unordered_set<std::string> keys_;
};

// The card as {ease, interval_days, reps, lapses, due_day}; ease written as the shortest float.
void write_card_json(tessoru_base::json::Writer& w, const Card& card);
std::string card_json(const VocabItem& word);
// The card of a row; nothing unless it is an object with all five members of the right kinds.
// The due minute is not sent, so it reads as 0. An ease too large for a float is refused.
std::optional<Card> card_from_json(const nlohmann::ordered_json& value);

// {content_key, lang "ja", card, updated_at, deleted_at null} of a saved word. The card carries
// one more member, `changed_at`, the word's own change time (the time of its last review, by the
// clock of the machine that made it); `updated_at` is `stamp`, the time the row was sent (see
// sync_run.h), so that a change that reaches the cloud late is still newer than every cursor.
// `saved_at` goes in the card too: when the word was last saved (0: not known), so that a deletion
// made before it does not remove the word saved again.
void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word, std::int64_t stamp,
                    std::int64_t saved_at = 0);
// The same row with the word's content key given.
void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word, std::string_view key,
                    std::int64_t stamp, std::int64_t saved_at);
void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word);

// Whether a card holds any review: a card never reviewed has interval, reps and lapses all 0.
bool reviewed(const Card& card);
// The change time of a row's card: its `changed_at` member, else the row's `updated_at` (rows
// written before the member existed).
std::int64_t changed_at(const CardRow& row);
// The card's `saved_at` member; 0 without one.
std::int64_t saved_at(const CardRow& row);

// Readers of remote answers. The error is the parser's text for a body that is not a JSON array.
std::expected<std::vector<std::optional<CardRow>>, std::string> read_card_rows(
    std::string_view body);
std::expected<std::vector<std::optional<StatSyncRow>>, std::string> read_stat_rows(
    std::string_view body);
std::expected<std::vector<std::optional<PracticeSyncRow>>, std::string> read_practice_rows(
    std::string_view body);

std::optional<CardRow> card_row_from(const nlohmann::ordered_json& value);
std::optional<StatSyncRow> stat_row_from(const nlohmann::ordered_json& value);
std::optional<PracticeSyncRow> practice_row_from(const nlohmann::ordered_json& value);

// The generic JSON the statistics upload sends (members in ascending name order).
nlohmann::json stat_row_json(const StatSyncRow& row);
nlohmann::json practice_row_json(const PracticeSyncRow& row);

}  // namespace tessoru::sync
