#pragma once
// The practice-session commands: start a session around one grammar point, read the current step,
// answer it, drop the session, read the history; and the answer comparison.
//
// The active session and its pending reviews sit behind two locks of the state that are never held
// together: the reviews are copied and their lock released before the session lock is taken, and
// the session lock is released before the review lock is taken. The stored practice record (and
// the practice counters) are written while the session lock is held. Each command reads the
// analyser, the grammar library and the clock once, at its start.

#include <optional>
#include <string_view>
#include <vector>

#include "app/practice/practice_record.h"
#include "app/router/invoke.h"
#include "app/router/records.h"
#include "core/clock.h"
#include "core/fsi.h"
#include "core/lang.h"
#include "core/session.h"

namespace tessoru {

struct AppState;
using tessoru_core::lang::LanguageProvider;

ComparisonDto comparison_dto(const tessoru_core::fsi::Comparison& c);

// The step record of a session (null: no active session) with its pending reviews.
StepDto step_dto(const tessoru_core::session::DrillSession* session,
                 const std::vector<SessionReview>& reviews);

// `analyser` is the shared analyser, null while it is loading or after it failed.
ComparisonDto fsi_compare(std::string_view expected, std::string_view confirmed,
                          const LanguageProvider* analyser);

std::optional<StepDto> start_pattern_session(AppState& state, std::string_view level,
                                             std::string_view point, std::string_view sentence,
                                             const LanguageProvider* analyser,
                                             const tessoru_core::clock::Clock& clock = {});
StepDto session_step(AppState& state, const LanguageProvider* analyser);
std::optional<MechSubmitDto> submit_mechanical(AppState& state, std::string_view confirmed,
                                               bool practiced, const LanguageProvider* analyser,
                                               const tessoru_core::clock::Clock& clock = {});
std::optional<ProdSubmitDto> submit_production(AppState& state, std::string_view confirmed,
                                               const LanguageProvider* analyser,
                                               const tessoru_core::clock::Clock& clock = {});
bool abandon_session(AppState& state);
std::vector<SessionHistoryEntry> practice_session_history(AppState& state);

namespace practice_commands {
Outcome fsi_compare(Invocation& inv);
Outcome start_pattern_session(Invocation& inv);
Outcome session_step(Invocation& inv);
Outcome submit_mechanical(Invocation& inv);
Outcome submit_production(Invocation& inv);
Outcome abandon_session(Invocation& inv);
Outcome practice_session_history(Invocation& inv);
}  // namespace practice_commands

}  // namespace tessoru
