#pragma once
// The saved-word commands (save, edit, look up, list, due words), today's list, the statistics,
// grading and the review preview.
//
// Every command reaches the store through the application state and answers a fixed placeholder
// when the application runs without one; none reports an error string. Each reads the clocks once
// at its start; the clock is a parameter so that tests can fix it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/invoke.h"
#include "app/router/records.h"
#include "core/clock.h"
#include "core/vocab.h"

namespace tessoru {

struct AppState;
using tessoru_core::clock::Clock;

// The tag string split at every ",", each piece trimmed, empty pieces dropped; order and
// duplicates kept.
std::vector<std::string> split_tags(std::string_view tags);

// The preference daily_review_limit as a row limit: trimmed, one optional "+", decimal digits
// only, no overflow, above 0; nothing (no limit) otherwise.
std::optional<std::uint64_t> review_limit(std::optional<std::string_view> pref);

// A word-list row without dictionary fields (empty pos and example, null accent, no zh).
VocabRowDto vocab_row(const tessoru_core::vocab::VocabItem& item, std::int64_t today);
// The same, written into `row` (whose dictionary fields are left as they are).
void fill_vocab_row(VocabRowDto& row, const tessoru_core::vocab::VocabItem& item,
                    std::int64_t today);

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
