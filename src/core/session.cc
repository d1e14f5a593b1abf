/*
 * Tracks a learner's place with an index into the drills and a flag for the production step. The
 * current step is derived from these two on request, so no third value has to agree with them. The
 * language provider is passed to each call that needs it and is not kept.
 */
#include "core/session.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tessoru_core::session {

DrillSession DrillSession::restore(std::vector<MechanicalDrill> drills,
                                   std::optional<ProductionPrompt> production, std::uint64_t idx,
                                   bool produced) {
  DrillSession s(std::move(drills), std::move(production));
  // An index equal to the number of drills means all are answered: idx 5 with 3 drills becomes 3,
  // and current_step then looks at the production part.
  s.idx_ = std::min<std::uint64_t>(idx, s.drills_.size());
  s.produced_ = produced;
  return s;
}

MechResult DrillSession::submit_mechanical(std::string_view answer,
                                           const lang::LanguageProvider& provider) {
  if (idx_ >= drills_.size()) return {};
  MechResult result;
  result.comparison = fsi::compare(drills_[idx_].expected, answer, provider);
  result.advanced = result.comparison.exact;
  if (result.advanced) ++idx_;
  return result;
}

ProductionResult DrillSession::submit_production(std::string_view answer,
                                                 const lang::LanguageProvider& provider) {
  // Set before the early return, so that an Unsure or Note result ends the step too.
  produced_ = true;
  if (!production_ || production_->must_include.empty()) return {ProductionResult::Unsure{}};
  const auto tokens = provider.tokenize(answer);
  std::vector<std::string_view> missing;
  for (const auto& marker : production_->must_include) {
    // The lemma test lets an inflected form in the answer satisfy a marker given in its dictionary
    // form.
    const bool found = answer.find(marker) != std::string_view::npos ||
                       std::any_of(tokens.begin(), tokens.end(), [&](const lang::Token& t) {
                         return t.surface.find(marker) != std::string::npos || t.lemma == marker;
                       });
    if (!found) missing.push_back(marker);
  }
  if (missing.empty()) return {ProductionResult::Good{}};
  return {ProductionResult::Note{
      fmt::format("还没识别到「{}」,可以确认后再试", fmt::join(missing, "、"))}};
}

std::pair<std::uint64_t, std::uint64_t> DrillSession::progress() const {
  const std::uint64_t total = drills_.size();
  return {std::min(idx_, total), total};
}

Step DrillSession::current_step() const {
  // Unanswered drills come first even when produced_ is already set.
  if (idx_ < drills_.size()) return Step::mechanical;
  if (production_ && !produced_) return Step::produce;
  return Step::done;
}

bool DrillSession::fill_missing_candidates(const lang::LanguageProvider& provider) {
  bool changed = false;
  for (auto& d : drills_) {
    // Choices a drill already has are kept as they are.
    if (!d.candidates.empty()) continue;
    d.candidates = drill::generate_candidates(d.expected, provider);
    changed = true;
  }
  return changed;
}

}  // namespace tessoru_core::session
