/*
 * Translates between local words, cards and statistics and the JSON rows exchanged with the
 * backend, and computes the keys that name words and their speech files. Writers send card rows
 * through the streaming writer; the `read_…_rows` functions parse an answer row by row, handing
 * each to a reader that returns nothing if a required member is missing or of the wrong kind. A
 * card row is read in two stages: the row reader takes the card as raw JSON, and `card_from_json`,
 * `saved_at` and `changed_at` interpret it later.
 */
#include "sync/records.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "base/digest.h"
#include "base/json_each.h"
#include "tts-kokoro/tts_cache_key.h"

namespace tessoru::sync {
namespace {

using json = nlohmann::ordered_json;

// The parser holds non-negative integers as unsigned, so both kinds are handled. A value from 2^63
// up is refused instead of wrapping to a negative one, and so is a fraction, even 3.0.
std::optional<std::int64_t> as_i64(const json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A non-negative integer, of which only the low 32 bits are kept.
std::optional<std::uint32_t> as_u32_low(const json& v) {
  if (!v.is_number_unsigned()) {
    // A non-negative value can still be of the signed kind when the JSON was built in code from a
    // signed integer.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      return static_cast<std::uint32_t>(v.get<std::int64_t>());
    }
    return std::nullopt;
  }
  // 4294967297, which is 2^32 + 1, becomes 1.
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

// The pointer leads into `o` and holds only while that object is alive and unchanged.
const json* member(const json& o, const char* name) {
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& o, const char* name) {
  const json* v = member(o, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> int_member(const json& o, const char* name) {
  const json* v = member(o, name);
  if (!v) return std::nullopt;
  return as_i64(*v);
}

// An unreadable row keeps its place as an empty optional, so the result has as many elements as
// the answer had rows and the caller can see how many failed. Broken JSON fails the whole answer,
// including rows already read.
template <class Row, class Read>
std::expected<std::vector<std::optional<Row>>, std::string> read_rows(std::string_view body,
                                                                      Read read) {
  // Each row is read as soon as the parser has it, so that a long answer is never one DOM.
  std::vector<std::optional<Row>> out;
  auto root = tessoru_base::json::parse_strict_each(
      body, json::value_t::array,
      [&](std::string_view, json&& item) { out.push_back(read(std::move(item))); });
  if (!root) return std::unexpected(root.error().text());
  if (!root->is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  return out;
}

}  // namespace

std::string content_key(std::string_view lang, std::string_view lemma) {
  std::string text;
  text.reserve(lang.size() + 1 + lemma.size());
  // The bar keeps language and lemma apart: without it "a" with "bc" and "ab" with "c" would hash
  // the same text.
  text.append(lang).append("|").append(lemma);
  return tessoru_base::digest_hex(text).substr(0, 32);
}

bool is_content_key(std::string_view key) {
  if (key.size() != 32) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Each lemma is hashed once and looked up afterwards. The language is fixed to Japanese, so the
// result equals `content_key("ja", lemma)`.
const std::string& ContentKeys::of(std::string_view lemma) {
  if (auto found = keys_.find(lemma); found != keys_.end()) return found->second;
  return keys_.emplace(std::string(lemma), content_key("ja", lemma)).first->second;
}

namespace {
// Both speech lookups below take their key from here, so the single file check and the folder
// index cannot disagree on a name.
std::string word_speech_key(std::string_view text) {
  return tessoru_tts_kokoro::tts_cache_key(text, "ja", tessoru_tts_kokoro::kTtsCacheVersion,
                                           /*word_mode=*/true, 1.0f);
}
}  // namespace

std::optional<std::string> audio_key(const std::filesystem::path& cache_dir,
                                     std::string_view text) {
  std::string key = word_speech_key(text);
  std::error_code ec;
  // The error-code form makes a missing folder or a failed check count as no speech instead of
  // throwing.
  if (!std::filesystem::is_regular_file(cache_dir / (key + ".pcm"), ec)) return std::nullopt;
  return key;
}

// A snapshot: files added or removed later go unnoticed. A folder that cannot be opened leaves the
// index empty, and an error midway keeps what was found so far.
SpeechCacheIndex::SpeechCacheIndex(const std::filesystem::path& cache_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(cache_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() == ".pcm" && it->is_regular_file(ec)) keys_.insert(path.stem().string());
  }
}

std::optional<std::string> SpeechCacheIndex::audio_key(std::string_view text) const {
  if (keys_.empty()) return std::nullopt;  // no file to find: no key to compute
  std::string key = word_speech_key(text);
  if (!keys_.contains(key)) return std::nullopt;
  return key;
}

// `relearn_at_minute` is not written, so it does not survive a round trip; `card_from_json` sets
// it to 0.
void write_card_json(tessoru_base::json::Writer& w, const Card& card) {
  w.begin_object()
      .key("ease")
      .f32(card.ease)
      .field("interval_days", card.interval_days)
      .field("reps", card.reps)
      .field("lapses", card.lapses)
      .field("due_day", card.due_day)
      .end_object();
}

std::string card_json(const VocabItem& word) {
  tessoru_base::json::Writer w;
  write_card_json(w, word.card);
  return w.take();
}

std::optional<Card> card_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const json* ease = member(value, "ease");
  if (!ease || !ease->is_number()) return std::nullopt;
  Card card;
  const double e = ease->get<double>();
  // Written as a negated comparison so that NaN is refused as well. A number such as 1e39 fits a
  // double but not a float and must be stopped before the cast.
  if (!(std::fabs(e) <= static_cast<double>(std::numeric_limits<float>::max())))
    return std::nullopt;
  card.ease = static_cast<float>(e);
  // The two arrays run in parallel, so a member added to one needs its name at the same position
  // in the other.
  std::uint32_t* counts[] = {&card.interval_days, &card.reps, &card.lapses};
  const char* names[] = {"interval_days", "reps", "lapses"};
  for (int i = 0; i < 3; ++i) {
    const json* v = member(value, names[i]);
    if (!v) return std::nullopt;
    auto n = as_u32_low(*v);
    if (!n) return std::nullopt;
    *counts[i] = *n;
  }
  // Unlike the three counts, the day keeps its full 64 bits and may be negative.
  auto due = int_member(value, "due_day");
  if (!due) return std::nullopt;
  card.due_day = *due;
  card.relearn_at_minute = 0;
  return card;
}

void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word, std::int64_t stamp,
                    std::int64_t saved) {
  write_card_row(w, word, content_key("ja", word.lemma), stamp, saved);
}

// Two times travel separately: `stamp` is the row's own `updated_at`, while the word's change time
// and save time go inside the card object, where `changed_at` and `saved_at` look for them. The
// null `deleted_at` marks a live row.
void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word, std::string_view key,
                    std::int64_t stamp, std::int64_t saved) {
  w.begin_object().field("content_key", key).field("lang", "ja");
  w.key("card")
      .begin_object()
      .key("ease")
      .f32(word.card.ease)
      .field("interval_days", word.card.interval_days)
      .field("reps", word.card.reps)
      .field("lapses", word.card.lapses)
      .field("due_day", word.card.due_day)
      .field("changed_at", word.updated_at)
      .field("saved_at", saved)
      .end_object();
  w.field("updated_at", stamp).key("deleted_at").null().end_object();
}

void write_card_row(tessoru_base::json::Writer& w, const VocabItem& word) {
  // Without a separate stamp the word's own change time serves, so `updated_at` and `changed_at`
  // are equal in such a row.
  write_card_row(w, word, word.updated_at);
}

// Ease and due day do not count: a card with all three counters at 0 is unreviewed whatever they
// hold.
bool reviewed(const Card& card) {
  return card.interval_days > 0 || card.reps > 0 || card.lapses > 0;
}

// 0 stands for unknown, whether the card is not an object, the member is absent or it is not an
// integer.
std::int64_t saved_at(const CardRow& row) {
  if (row.card.is_object()) {
    if (const json* v = member(row.card, "saved_at")) {
      if (auto t = as_i64(*v)) return *t;
    }
  }
  return 0;
}

// With a `changed_at` of 100 in the card and a row stamp of 250 the answer is 100; without a
// usable member it is 250.
std::int64_t changed_at(const CardRow& row) {
  if (row.card.is_object()) {
    if (const json* v = member(row.card, "changed_at")) {
      if (auto t = as_i64(*v)) return *t;
    }
  }
  return row.updated_at;
}

namespace {
// The row of `value`; with Move, the card is moved out of it rather than copied.
template <bool Move, class Value>
std::optional<CardRow> card_row(Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto key = string_member(value, "content_key");
  auto lang = string_member(value, "lang");
  // `member` yields only const pointers, so the search is repeated here to keep the card movable
  // when `Value` is not const.
  auto* card = [&] {
    auto it = value.find("card");
    return it == value.end() ? nullptr : &*it;
  }();
  auto updated = int_member(value, "updated_at");
  // The card only has to be present; its kind and contents are not checked here.
  if (!key || !lang || !card || !updated) return std::nullopt;
  CardRow row{std::move(*key), std::move(*lang), {}, *updated, std::nullopt};
  if constexpr (Move) {
    row.card = std::move(*card);
  } else {
    row.card = *card;
  }
  if (const json* deleted = member(value, "deleted_at"); deleted && !deleted->is_null()) {
    row.deleted_at = as_i64(*deleted);
    // A deletion mark that is no integer refuses the row, rather than letting a deleted word pass
    // as live.
    if (!row.deleted_at) return std::nullopt;
  }
  return row;
}
}  // namespace

std::optional<CardRow> card_row_from(const json& value) {
  return card_row<false>(value);
}

std::optional<StatSyncRow> stat_row_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto device = string_member(value, "device_id");
  auto day = int_member(value, "day");
  auto metric = string_member(value, "metric");
  auto v = int_member(value, "value");
  auto updated = int_member(value, "updated_at");
  // All five members are required and no default is filled in, so a zero in a row was really sent
  // as zero.
  if (!device || !day || !metric || !v || !updated) return std::nullopt;
  return StatSyncRow{std::move(*device), *day, std::move(*metric), *v, *updated};
}

std::optional<PracticeSyncRow> practice_row_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto device = string_member(value, "device_id");
  auto key = string_member(value, "target_key");
  auto tries = int_member(value, "tries");
  auto successes = int_member(value, "successes");
  auto last = int_member(value, "last_at");
  auto updated = int_member(value, "updated_at");
  if (!device || !key || !tries || !successes || !last || !updated) return std::nullopt;
  return PracticeSyncRow{std::move(*device), std::move(*key), *tries, *successes, *last, *updated};
}

std::expected<std::vector<std::optional<CardRow>>, std::string> read_card_rows(
    std::string_view body) {
  // Each value belongs to the callback alone, so its card can be moved out; `card_row_from` has to
  // copy.
  return read_rows<CardRow>(body, [](json&& value) { return card_row<true>(value); });
}

std::expected<std::vector<std::optional<StatSyncRow>>, std::string> read_stat_rows(
    std::string_view body) {
  return read_rows<StatSyncRow>(body, stat_row_from);
}

std::expected<std::vector<std::optional<PracticeSyncRow>>, std::string> read_practice_rows(
    std::string_view body) {
  return read_rows<PracticeSyncRow>(body, practice_row_from);
}

nlohmann::json stat_row_json(const StatSyncRow& row) {
  // The names must match those read by `stat_row_from`. This JSON type sorts its members by name,
  // so the order written here is not the order sent.
  return nlohmann::json{{"device_id", row.device_id},
                        {"day", row.day},
                        {"metric", row.metric},
                        {"value", row.value},
                        {"updated_at", row.updated_at}};
}

nlohmann::json practice_row_json(const PracticeSyncRow& row) {
  return nlohmann::json{{"device_id", row.device_id}, {"target_key", row.target_key},
                        {"tries", row.tries},         {"successes", row.successes},
                        {"last_at", row.last_at},     {"updated_at", row.updated_at}};
}

}  // namespace tessoru::sync
