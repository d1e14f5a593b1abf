#pragma once
// The saved-word commands (save, edit, look up, list, due words), today's list, the statistics,
// grading and the review preview.
//
// Every command reaches the store through the application state and answers a fixed placeholder
// when the application runs without one; none reports an error string. Each reads the clocks once
// at its start; the clock is a parameter so that tests can fix it.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/invoke.h"
#include "app/records.h"
#include "core/clock.h"
#include "core/vocab.h"

namespace tessoru {

struct AppState;
using tessoru_core::clock::Clock;

// The tag string split at every ",", each piece trimmed, empty pieces dropped; order and
// duplicates kept.
std::vector<std::string> split_tags(std::string_view tags);

// The first value for each integer "id" (values without one, or whose id is no signed 64-bit
// integer, are all kept), then sorted stably by the string "created_at", greatest first, comparing
// bytes; a missing or non-string "created_at" counts as "".
template <class Json>
std::vector<Json> dedup_by_id(std::vector<Json> values) {
  std::unordered_set<std::int64_t> seen;
  std::vector<Json> kept;
  kept.reserve(values.size());
  for (auto& v : values) {
    const Json* id = nullptr;
    if (v.is_object()) {
      if (auto it = v.find("id"); it != v.end()) id = &*it;
    }
    const bool fits = id != nullptr && id->is_number_integer() &&
                      (!id->is_number_unsigned() ||
                       id->template get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (fits) {
      const auto n = id->template get<std::int64_t>();
      if (!seen.insert(n).second) continue;
    }
    kept.push_back(std::move(v));
  }
  const auto created = [](const Json& v) -> std::string_view {
    if (!v.is_object()) return {};
    auto it = v.find("created_at");
    if (it == v.end() || !it->is_string()) return {};
    return it->template get_ref<const std::string&>();
  };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Json& a, const Json& b) { return created(a) > created(b); });
  return kept;
}

// The preference daily_review_limit as a row limit: trimmed, one optional "+", decimal digits
// only, no overflow, above 0; nothing (no limit) otherwise.
std::optional<std::uint64_t> review_limit(std::optional<std::string_view> pref);

// A word-list row without dictionary fields (empty pos and example, null accent, no zh).
VocabRowDto vocab_row(const tessoru_core::vocab::VocabItem& item, std::int64_t today);

// ---- The commands, on the state ----

std::optional<std::int64_t> add_vocab(AppState& state, std::string_view lemma,
                                      std::string_view reading, std::string_view lang,
                                      std::string_view gloss, std::optional<std::int64_t> source_id,
                                      const Clock& clock = {});
// False when the lemma is blank after trimming: a word is never left without its term.
bool edit_vocab(AppState& state, std::int64_t id, std::string_view lemma, std::string_view reading,
                std::string_view gloss);
std::optional<std::int64_t> vocab_id_for(AppState& state, std::string_view lemma,
                                         std::string_view lang);
// With a runtime, the dictionary look-ups of terms not seen by the previous call run on its
// blocking pool while this thread analyses the terms.
std::vector<VocabRowDto> list_vocab(AppState& state, std::string_view lang, const Clock& clock = {},
                                    tessoru_base::TaskRuntime* runtime = nullptr);
std::vector<VocabDto> due_vocab(AppState& state, std::string_view lang, const Clock& clock = {});

TodayDto today(AppState& state, std::string_view lang, const Clock& clock = {});
StatsDto stats(AppState& state, std::string_view lang, const Clock& clock = {});
bool grade_vocab(AppState& state, std::int64_t id, std::string_view rating,
                 const Clock& clock = {});
std::optional<std::vector<NextDto>> review_preview(AppState& state, std::int64_t id,
                                                   const Clock& clock = {});

// Command handlers.
namespace vocab_commands {
Outcome add_vocab(Invocation& inv);
Outcome edit_vocab(Invocation& inv);
Outcome vocab_id_for(Invocation& inv);
Outcome list_vocab(Invocation& inv);
Outcome due_vocab(Invocation& inv);
Outcome today(Invocation& inv);
Outcome stats(Invocation& inv);
Outcome grade_vocab(Invocation& inv);
Outcome review_preview(Invocation& inv);
}  // namespace vocab_commands

}  // namespace tessoru
