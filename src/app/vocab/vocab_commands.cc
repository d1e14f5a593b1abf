/*
 * Turns requests about saved words into store calls, and what the store gives back into rows and
 * counts for the page. A request enters through a handler at the end of the file, which unpacks
 * the named arguments and calls the state-level function of the same name. The word list and
 * today's list both fill their rows through fill_vocab_row, so they agree on status, mastery and
 * tags. Grading saves the rescheduled card first, then counts the attempt that the daily list and
 * the statistics read back, and last drops the word's pending reviews.
 */
#include "app/vocab/vocab_commands.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "app/state/app_state.h"
#include "app/vocab/word_field_cache.h"
#include "base/free_memory.h"
#include "base/task_runtime.h"
#include "base/unicode.h"
#include "core/drill_text.h"
#include "core/lang.h"
#include "core/lang_code.h"
#include "core/srs.h"
#include "store/sqlite_store.h"

namespace tessoru {

namespace unicode = tessoru_base::unicode;
namespace srs = tessoru_core::srs;
using tessoru_core::drill_text::looks_like_sentence;
using tessoru_core::lang::lang_from_code;
using tessoru_core::vocab::status_text;
using tessoru_core::vocab::VocabItem;
using tessoru_core::vocab::word_status;
using tessoru_core::vocab::WordStatus;

// Walks from comma to comma with views into the input and copies only the pieces it keeps: "a,
// b,,c" gives "a", "b" and "c".
std::vector<std::string> split_tags(std::string_view tags) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The start may equal the size, as after the trailing comma of "a,"; that last piece is empty
  // and is dropped. The step past the end then makes start greater than the size and ends the
  // loop.
  while (start <= tags.size()) {
    std::size_t end = tags.find(',', start);
    if (end == std::string_view::npos) end = tags.size();
    const auto piece = unicode::trim(tags.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::optional<std::uint64_t> review_limit(std::optional<std::string_view> pref) {
  if (!pref) return std::nullopt;
  std::string_view text = unicode::trim(*pref);
  if (text.starts_with('+')) text.remove_prefix(1);
  // With one "+" already removed, the next character must be a digit, so "++5" and "-5" end here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The parse must use up the whole text: "20" and "+20" give 20, while "20x" stops early and
  // gives nothing. Zero also gives nothing, which the caller takes as no limit.
  if (ec != std::errc{} || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

VocabRowDto vocab_row(const VocabItem& item, std::int64_t today) {
  VocabRowDto row;
  fill_vocab_row(row, item, today);
  return row;
}

// Writes into a row the caller already owns, so a long list needs no temporary row for each word.
// The day is passed in, which lets every row of one list be measured against the same day.
void fill_vocab_row(VocabRowDto& row, const VocabItem& item, std::int64_t today) {
  const auto& card = item.card;
  row.id = item.id;
  row.status = std::string(status_text(word_status(card)));
  row.reps = card.reps;
  row.due_in = tessoru_core::srs::days_until_due(card, today);
  row.mastery = tessoru_core::vocab::mastery(card);
  // This goes by the shape of the lemma alone; list_vocab may still turn "word" into "sentence"
  // once it knows the saved example.
  row.kind = looks_like_sentence(item.lemma) ? "sentence" : "word";
  row.source_id = item.source_id;
  row.tags = split_tags(item.tags);
  row.learning = item.learning;
  row.term = item.lemma;
  row.reading = item.reading;
  row.gloss = item.gloss;
}

std::optional<std::int64_t> add_vocab(AppState& state, std::string_view lemma,
                                      std::string_view reading, std::string_view lang,
                                      std::string_view gloss, std::optional<std::int64_t> source_id,
                                      const Clock& clock) {
  if (!state.store) return std::nullopt;
  tessoru_core::vocab::NewVocab word{.lemma = std::string(lemma),
                                     .reading = std::string(reading),
                                     .gloss = std::string(gloss),
                                     .lang = lang_from_code(lang),
                                     .source_id = source_id};
  // The current day goes along with the word, and the store's answer is handed back as it is.
  return state.store->add(word, clock.today());
}

// All three texts are trimmed before they are stored. Only the term must have something left; a
// blank reading or gloss is accepted and stored as empty.
bool edit_vocab(AppState& state, std::int64_t id, std::string_view lemma, std::string_view reading,
                std::string_view gloss) {
  if (!state.store) return false;
  const auto term = unicode::trim(lemma);
  if (term.empty()) return false;
  return state.store->update_vocab(id, term, unicode::trim(reading), unicode::trim(gloss));
}

// The lemma is trimmed as edit_vocab trims a term, so spaces around the searched text do not hide
// a word.
std::optional<std::int64_t> vocab_id_for(AppState& state, std::string_view lemma,
                                         std::string_view lang) {
  if (!state.store) return std::nullopt;
  return state.store->vocab_id(lang_from_code(lang), unicode::trim(lemma));
}

namespace {

// A list this long has its freed memory given back to the system after its answer is made.
constexpr std::size_t kLargeList = 1'000;

}  // namespace

std::vector<VocabRowDto> list_vocab(AppState& state, std::string_view lang, const Clock& clock,
                                    tessoru_base::TaskRuntime* runtime) {
  if (!state.store) return {};
  const std::int64_t today = clock.today();
  // The rows, each with its saved sentence, are made in their place as the store reads the words
  // in one query (a list of 50,000 is otherwise moved as it grows).
  std::vector<VocabRowDto> rows;
  // The count comes from a separate query and only sizes the buffer. Should the store hand over
  // more words than that, the vector simply grows.
  rows.reserve(static_cast<std::size_t>(state.store->vocab_count(lang_from_code(lang))));
  state.store->for_each_with_example(
      lang_from_code(lang), [&](const VocabItem& item, std::optional<std::string_view> example) {
        // The reference is used only within this call of the callback; the next emplace_back may
        // move the rows.
        auto& row = rows.emplace_back();
        fill_vocab_row(row, item, today);
        if (example) {
          row.example = *example;
          // A sentence saved whole (from a video or a document) is its own saved sentence, however
          // short: a sentence, not a word.
          if (*example == item.lemma) row.kind = "sentence";
        }
      });
  // Dictionary fields are added in a second pass over the finished rows, after the store has
  // handed over its last word.
  fill_dict_fields(state, lang, rows, runtime);
  return rows;
}

std::vector<VocabDto> due_vocab(AppState& state, std::string_view lang, const Clock& clock) {
  if (!state.store) return {};
  // Day and minute are both derived from this one reading, so they cannot fall on different sides
  // of midnight.
  const std::int64_t secs = clock.now_secs();
  const auto items =
      state.store->due_ready(lang_from_code(lang), tessoru_core::clock::local_day(secs),
                             tessoru_core::clock::minute_of(secs));
  std::vector<VocabDto> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    out.push_back(
        {item.id, item.lemma, item.reading, item.gloss, item.card.due_day, item.card.reps});
  }
  return out;
}

TodayDto today(AppState& state, std::string_view lang, const Clock& clock) {
  TodayDto dto;
  if (!state.store) return dto;
  auto& store = *state.store;
  const std::int64_t secs = clock.now_secs();
  const std::int64_t day = tessoru_core::clock::local_day(secs);
  const std::int64_t minute = tessoru_core::clock::minute_of(secs);

  // Only the listed words are kept; the rest of the due list is counted.
  std::optional<std::size_t> keep;
  // An unset keep means the whole due list. The clamp matters where size_t is narrower than 64
  // bits: a huge limit becomes the largest size instead of wrapping to a small one.
  if (auto limit = review_limit(store.get_pref("daily_review_limit"))) {
    keep = static_cast<std::size_t>(
        std::min<std::uint64_t>(*limit, std::numeric_limits<std::size_t>::max()));
  }
  auto due = store.due_ready_first(lang_from_code(lang), day, minute, keep);
  // The total covers every due word, while the two counts below cover only the listed ones: with
  // 50 due and 20 listed, the total is 50 and the counts add up to 20.
  dto.due_total = due.total;
  dto.due.reserve(due.first.size());
  for (const auto& item : due.first) {
    // Words in the learning and known classes both count as reviews; only fresh ones count as new.
    const bool fresh = word_status(item.card) == WordStatus::fresh;
    dto.due.push_back(vocab_row(item, day));
    if (fresh) {
      ++dto.new_count;
    } else {
      ++dto.review_count;
    }
  }
  // Counts attempts rather than words: grade_vocab adds one for each grade it saves, so a word
  // graded twice today adds two.
  dto.done_today = store.stat_total("recall_try", day);
  return dto;
}

StatsDto stats(AppState& state, std::string_view lang, const Clock& clock) {
  StatsDto dto;
  if (!state.store) return dto;
  auto& store = *state.store;
  const auto code = lang_from_code(lang);
  const std::int64_t day = clock.today();

  // One read of every word gives both the status classes and the due counts of the words in
  // review (the relearn minute plays no part here); counting the list in memory spares three
  // counting passes over the same table.
  store.for_each(code, [&](const VocabItem& item) {
    // The three due counts nest. On day 100, a word due on day 90 is in all of them, one due on
    // day 107 is in the total and the week, and one due on day 108 is in the total only.
    if (item.learning) {
      ++dto.due_total;
      if (item.card.due_day <= day) ++dto.due_today;
      if (item.card.due_day <= day + 7) ++dto.due_week;
    }
    // The status classes take in every word, including those whose learning flag is off, so their
    // sum can exceed the due total.
    switch (word_status(item.card)) {
      case WordStatus::fresh:
        ++dto.new_count;
        break;
      case WordStatus::learning:
        ++dto.learning_count;
        break;
      case WordStatus::known:
        ++dto.known_count;
        break;
    }
  });

  // Counting today, a span that starts at day - 29 has 30 days. Both totals use the same start, so
  // the rate compares like with like.
  dto.recall_ok = store.stat_total("recall_ok", day - 29);
  dto.recall_try = store.stat_total("recall_try", day - 29);
  if (dto.recall_try >= 1) {
    // Wrapping rather than overflowing on absurd totals; the quotient is then cut to 32 bits.
    const auto scaled = static_cast<std::int64_t>(static_cast<std::uint64_t>(dto.recall_ok) * 100u);
    // Integer division drops the fraction: 7 of 9 gives 700 / 9 = 77. Without any attempt the
    // division is skipped and the rate keeps its initial value.
    dto.recall_rate = static_cast<std::int32_t>(scaled / dto.recall_try);
  }

  dto.streak = store.streak(day);
  dto.today_speak = store.stat_total("speak", day);
  dto.week_speak = store.stat_total("speak", day - 6);
  dto.activity14 = store.stat_series("speak", day - 13, day);
  // The range from day - 13 to day has 14 days, and the resize holds the answer to that length
  // whatever the series brings.
  dto.activity14.resize(14, 0);
  return dto;
}

// Answers true only once the new card is saved. An unknown rating, an unknown id or a failed save
// returns before any statistic or pending review is touched.
bool grade_vocab(AppState& state, std::int64_t id, std::string_view rating, const Clock& clock) {
  if (!state.store) return false;
  auto& store = *state.store;
  const std::int64_t secs = clock.now_secs();
  const std::int64_t day = tessoru_core::clock::local_day(secs);
  const std::int64_t minute = tessoru_core::clock::minute_of(secs);

  const auto grade = srs::grade_from_text(rating);
  if (!grade) return false;
  const auto word = store.get_vocab(id);
  if (!word) return false;
  // The new card is worked out from the stored one, so the word has to be read before it can be
  // graded.
  const auto card = srs::schedule(word->card, *grade, day, minute);
  if (!store.update_card(id, card)) return false;

  (void)store.bump_stat(day, "recall_try", 1);
  // A grade of again counts as an attempt but not as a success, which is what lowers the recall
  // rate. A failed count is ignored because the card is already saved.
  if (*grade != srs::Grade::again) (void)store.bump_stat(day, "recall_ok", 1);

  // The store calls are over; the pending-review lock is taken alone.
  state.session_reviews.with([id](std::vector<SessionReview>& reviews) {
    // Every pending entry of this word goes, since the grade just saved has settled it.
    std::erase_if(reviews, [id](const SessionReview& r) { return r.word_id == id; });
  });
  return true;
}

// Works from the same stored card and clock values as grade_vocab but saves nothing, so it can be
// called repeatedly without moving the word's schedule.
std::optional<std::vector<NextDto>> review_preview(AppState& state, std::int64_t id,
                                                   const Clock& clock) {
  if (!state.store) return std::nullopt;
  const std::int64_t secs = clock.now_secs();
  const auto word = state.store->get_vocab(id);
  if (!word) return std::nullopt;
  std::vector<NextDto> out;
  for (const auto& next : srs::preview(word->card, tessoru_core::clock::local_day(secs),
                                       tessoru_core::clock::minute_of(secs))) {
    out.push_back({std::string(srs::unit_text(next.unit)), next.amount});
  }
  return out;
}

namespace vocab_commands {

// Like the other handlers here, it leaves the clock to the default argument. The source id is read
// as optional, so a word can be saved without one.
Outcome add_vocab(Invocation& inv) {
  return answer(tessoru::add_vocab(inv.state(), inv.get<std::string>("lemma"),
                                   inv.get<std::string>("reading"), inv.get<std::string>("lang"),
                                   inv.get<std::string>("gloss"),
                                   inv.opt<std::int64_t>("sourceId")));
}

Outcome edit_vocab(Invocation& inv) {
  return answer(tessoru::edit_vocab(inv.state(), inv.get<std::int64_t>("id"),
                                    inv.get<std::string>("lemma"), inv.get<std::string>("reading"),
                                    inv.get<std::string>("gloss")));
}

Outcome vocab_id_for(Invocation& inv) {
  return answer(tessoru::vocab_id_for(inv.state(), inv.get<std::string>("lemma"),
                                      inv.get<std::string>("lang")));
}

Outcome list_vocab(Invocation& inv) {
  bool large = false;
  // The rows live only inside this lambda, which is called at once: they are destroyed when it
  // returns, while the finished answer and the flag outlive them.
  auto out = [&] {
    const auto rows =
        tessoru::list_vocab(inv.state(), inv.get<std::string>("lang"), {}, &inv.runtime());
    // The size has to be noted here, while the rows still exist; a list of exactly 1,000 already
    // counts as large.
    large = rows.size() >= kLargeList;
    return answer(rows);
  }();
  // The rows and the passes' work are freed by now; a long list would leave the process at its
  // peak size.
  if (large) tessoru_base::give_back_free_memory();
  return out;
}

Outcome due_vocab(Invocation& inv) {
  return answer(tessoru::due_vocab(inv.state(), inv.get<std::string>("lang")));
}

Outcome today(Invocation& inv) {
  return answer(tessoru::today(inv.state(), inv.get<std::string>("lang")));
}

Outcome stats(Invocation& inv) {
  return answer(tessoru::stats(inv.state(), inv.get<std::string>("lang")));
}

Outcome grade_vocab(Invocation& inv) {
  return answer(tessoru::grade_vocab(inv.state(), inv.get<std::int64_t>("id"),
                                     inv.get<std::string>("rating")));
}

Outcome review_preview(Invocation& inv) {
  return answer(tessoru::review_preview(inv.state(), inv.get<std::int64_t>("id")));
}

}  // namespace vocab_commands
}  // namespace tessoru
