/*
 * Carries a practice session from its start through the drills and the optional production task to
 * its end. The live session sits in the application state and each answer changes it in place
 * under its lock; afterwards the stored record is brought up to date and a fresh step record is
 * built for the page. Pending reviews are copied out beforehand and travel with the step. The
 * functions in the outer namespace take the analyser as a parameter, and the command wrappers at
 * the end read the arguments and pass the shared one.
 */
#include "app/practice/practice_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "app/practice/session_builder.h"
#include "app/state/app_state.h"
#include "core/drill.h"
#include "dict-grammar/grammar_dict.h"
#include "lang-ja/shared.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

using tessoru_core::fsi::Comparison;
using tessoru_core::fsi::Diff;
using tessoru_core::session::DrillSession;
using tessoru_core::session::ProductionResult;
using tessoru_core::session::Step;
using SessionPtr = std::shared_ptr<DrillSession>;

// Fills only the sides that exist: a match or a missing part has the expected text, an extra part
// has what was said, and the three kinds of change have both. The switch has no default, so a
// compiler can warn when a kind is added.
DiffDto diff_dto(const Diff& d) {
  switch (d.kind) {
    case Diff::Kind::Same:
      return DiffDto::match(d.expected);
    case Diff::Kind::Particle:
      return DiffDto::changed("particle", d.expected, d.got);
    case Diff::Kind::Conjugation:
      return DiffDto::changed("conjugation", d.expected, d.got);
    case Diff::Kind::Word:
      return DiffDto::changed("word", d.expected, d.got);
    case Diff::Kind::Missing:
      return DiffDto::missing(d.expected);
    case Diff::Kind::Extra:
      break;
  }
  return DiffDto::extra(d.got);
}

// Returns a copy, so the review lock is free again before the caller takes the session lock; a
// reference would outlive the lock that protects it.
std::vector<SessionReview> copy_reviews(AppState& state) {
  return state.session_reviews.with_or(std::vector<SessionReview>{},
                                       [](std::vector<SessionReview>& r) { return r; });
}

// After an answer: the snapshot follows the session, or moves to the history once it is finished.
void keep_record(tessoru_store::SqliteStore* store, const DrillSession& session,
                 const std::vector<SessionReview>& reviews,
                 const tessoru_core::clock::Clock& clock) {
  // The reviews are needed only while the session goes on, since a history entry does not hold
  // them. A failed write is ignored in both branches: the learner's answer stands even if the
  // record could not be stored.
  if (session.finished()) {
    complete_active_session(store, session, clock);
  } else {
    (void)save_active_session(store, session, reviews, false, clock);
  }
}

// Only a note carries text; any result that is neither good nor a note becomes "unsure".
HintDto hint_dto(const ProductionResult& r) {
  if (std::holds_alternative<ProductionResult::Good>(r.value)) return {"good", std::nullopt};
  if (const auto* note = std::get_if<ProductionResult::Note>(&r.value)) return {"note", note->hint};
  return {"unsure", std::nullopt};
}

}  // namespace

ComparisonDto comparison_dto(const Comparison& c) {
  ComparisonDto out;
  out.exact = c.exact;
  out.only_functional = c.only_functional_errors();
  out.diffs.reserve(c.diffs.size());
  for (const auto& d : c.diffs) out.diffs.push_back(diff_dto(d));
  return out;
}

StepDto step_dto(const DrillSession* session, const std::vector<SessionReview>& reviews) {
  StepDto step;
  step.kind = "done";
  // Without a session the kind is "done" and no review is offered, even if `reviews` has entries.
  if (session == nullptr) return step;
  const auto n = static_cast<std::uint64_t>(session->drills().size());
  // The production task counts as one more step after the drills. With 5 drills and a task the
  // total is 6: the third drill reports 2 done, the task 5, and the finished session 6.
  const std::uint64_t total = n + (session->production() ? 1 : 0);
  step.total = total;
  switch (session->current_step()) {
    case Step::mechanical: {
      const auto& d = session->drills()[session->idx()];
      step.kind = "mechanical";
      step.done = session->idx();
      step.pattern = d.pattern;
      step.cue = d.cue;
      for (const auto& c : d.candidates) step.candidates.push_back({c.text, c.note, c.correct});
      // A drill made while the analyser was away has no choices; offer its own sentence, so the
      // page can still play it, skip it and pass it.
      if (step.candidates.empty()) step.candidates.push_back({d.expected, "目标句", true});
      break;
    }
    case Step::produce: {
      // Dereferenced without a check: it relies on the session reporting this step only when it
      // has a production task.
      const auto& p = *session->production();
      step.kind = "produce";
      step.done = n;
      step.structure = p.structure;
      step.instruction = p.instruction;
      if (p.reference) step.reference = p.reference->text;
      break;
    }
    case Step::done:
      step.done = total;
      // Only the first pending review is named, but `review_left` counts it as well: three pending
      // reviews give the first one's id and term and the number 3.
      if (!reviews.empty()) {
        step.review_id = reviews.front().word_id;
        step.review_term = reviews.front().term;
      }
      step.review_left = reviews.size();
      break;
  }
  return step;
}

ComparisonDto fsi_compare(std::string_view expected, std::string_view confirmed,
                          const LanguageProvider* analyser) {
  // With no analyser the answer is a default record rather than an error.
  if (analyser == nullptr) return {};
  return comparison_dto(tessoru_core::fsi::compare(expected, confirmed, *analyser));
}

std::optional<StepDto> start_pattern_session(AppState& state, std::string_view level,
                                             std::string_view point, std::string_view sentence,
                                             const LanguageProvider* analyser,
                                             const tessoru_core::clock::Clock& clock) {
  const GrammarDict* grammar = state.grammar ? state.grammar->get() : nullptr;
  // Both early returns come before any state is touched, so an unknown point or an absent grammar
  // library leaves the running session and its stored snapshot as they were.
  if (grammar == nullptr) return std::nullopt;
  auto found = grammar->find(level, point);
  if (!found) return std::nullopt;
  tessoru_store::SqliteStore* store = state.store.get();
  PatternSession built =
      build_pattern_session(*found, sentence, store, analyser, clock.today(), clock);
  (void)save_active_session(store, built.session, built.reviews, true, clock);
  // The step must be built before the moves below, which empty `built` into the shared state. The
  // snapshot above is written from `built` for the same reason.
  StepDto step = step_dto(&built.session, built.reviews);
  auto fresh = std::make_shared<DrillSession>(std::move(built.session));
  state.session.with([&](SessionPtr& slot) { slot = std::move(fresh); });
  state.session_reviews.with([&](std::vector<SessionReview>& r) { r = std::move(built.reviews); });
  return step;
}

StepDto session_step(AppState& state, const LanguageProvider* analyser) {
  const auto reviews = copy_reviews(state);
  return state.session.with_or(step_dto(nullptr, {}), [&](SessionPtr& session) {
    // Drills built while the analyser was away get their choices as soon as it is there. This
    // changes the live session but does not write the snapshot; the next answer does that.
    if (session && analyser != nullptr) session->fill_missing_candidates(*analyser);
    return step_dto(session.get(), reviews);
  });
}

std::optional<MechSubmitDto> submit_mechanical(AppState& state, std::string_view confirmed,
                                               bool practiced, const LanguageProvider* analyser,
                                               const tessoru_core::clock::Clock& clock) {
  const auto reviews = copy_reviews(state);
  tessoru_store::SqliteStore* store = state.store.get();
  // The whole answer runs under the session lock, so two submissions cannot both be judged against
  // the same drill.
  auto out = state.session.with([&](SessionPtr& session) -> std::optional<MechSubmitDto> {
    if (!session || analyser == nullptr) return std::nullopt;
    session->fill_missing_candidates(*analyser);
    // The key must be read before submitting, because a passed drill moves `idx()` on: after the
    // last drill the index would no longer point at one. Outside the drill steps it stays empty
    // and nothing is counted.
    std::optional<std::string> key;
    if (session->current_step() == Step::mechanical) {
      key = tessoru_core::drill::practice_key(session->drills()[session->idx()].pattern);
    }
    const auto result = session->submit_mechanical(confirmed, *analyser);
    // `practiced` affects only the counter. With false the answer is still judged, can advance the
    // session and is written to the record.
    if (practiced && store != nullptr && key) {
      (void)store->record_practice(*key, result.advanced, clock.now_secs());
    }
    keep_record(store, *session, reviews, clock);
    return MechSubmitDto{comparison_dto(result.comparison), result.advanced,
                         step_dto(session.get(), reviews)};
  });
  // Two layers are folded into one: no result from the lock wrapper and no result from the lambda
  // both answer null.
  return out ? std::move(*out) : std::nullopt;
}

std::optional<ProdSubmitDto> submit_production(AppState& state, std::string_view confirmed,
                                               const LanguageProvider* analyser,
                                               const tessoru_core::clock::Clock& clock) {
  const auto reviews = copy_reviews(state);
  tessoru_store::SqliteStore* store = state.store.get();
  auto out = state.session.with([&](SessionPtr& session) -> std::optional<ProdSubmitDto> {
    if (!session || analyser == nullptr) return std::nullopt;
    // Unlike a drill answer, this one touches no practice counter; the session and its record are
    // all that change.
    const auto result = session->submit_production(confirmed, *analyser);
    keep_record(store, *session, reviews, clock);
    return ProdSubmitDto{hint_dto(result), step_dto(session.get(), reviews)};
  });
  return out ? std::move(*out) : std::nullopt;
}

bool abandon_session(AppState& state) {
  // Memory is cleared first and whatever the store does, so a false result means that the stored
  // snapshot could not be removed, not that the session is still running. Without a store the
  // result is true, as there is no snapshot to remove.
  state.session.with([](SessionPtr& session) { session.reset(); });
  state.session_reviews.with([](std::vector<SessionReview>& r) { r.clear(); });
  return discard_active_session(state.store.get());
}

std::vector<SessionHistoryEntry> practice_session_history(AppState& state) {
  // The pointer argument selects the overload that reads the record, so this is not a recursive
  // call.
  return practice_session_history(state.store.get());
}

namespace practice_commands {

// The commands share their names with the functions they call, so the `tessoru::` prefix is needed
// to reach past this namespace.
Outcome fsi_compare(Invocation& inv) {
  return answer(tessoru::fsi_compare(inv.get<std::string>("expected"),
                                     inv.get<std::string>("confirmed"), tessoru_lang_ja::shared()));
}

Outcome start_pattern_session(Invocation& inv) {
  return answer(tessoru::start_pattern_session(
      inv.state(), inv.get<std::string>("level"), inv.get<std::string>("point"),
      inv.get<std::string>("sentence"), tessoru_lang_ja::shared()));
}

Outcome session_step(Invocation& inv) {
  return answer(tessoru::session_step(inv.state(), tessoru_lang_ja::shared()));
}

Outcome submit_mechanical(Invocation& inv) {
  // A page that leaves out "practiced" has its answer counted.
  return answer(tessoru::submit_mechanical(inv.state(), inv.get<std::string>("confirmed"),
                                           inv.opt<bool>("practiced").value_or(true),
                                           tessoru_lang_ja::shared()));
}

Outcome submit_production(Invocation& inv) {
  return answer(tessoru::submit_production(inv.state(), inv.get<std::string>("confirmed"),
                                           tessoru_lang_ja::shared()));
}

Outcome abandon_session(Invocation& inv) {
  return answer(tessoru::abandon_session(inv.state()));
}

Outcome practice_session_history(Invocation& inv) {
  return answer(tessoru::practice_session_history(inv.state()));
}

}  // namespace practice_commands
}  // namespace tessoru
