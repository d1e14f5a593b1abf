#pragma once
// The practice record kept in the store's preference "practice_sessions": every operation reads
// the whole text, changes it and writes it back. A text that is unreadable or of another version
// counts as the empty record. Without a store nothing is kept.

#include <optional>
#include <vector>

#include "app/state/app_state.h"
#include "core/clock.h"
#include "core/practice_record.h"
#include "core/session.h"

namespace tessoru_store {
class SqliteStore;
}

namespace tessoru {

using tessoru_core::practice::PracticeSessions;
using tessoru_core::practice::SessionHistoryEntry;

inline constexpr std::string_view kPracticeSessionsPref = "practice_sessions";

PracticeSessions load_practice_sessions(tessoru_store::SqliteStore* store);
bool save_practice_sessions(tessoru_store::SqliteStore* store, const PracticeSessions& record);

// Stores the session and its pending reviews as the active snapshot; `fresh` starts its clock anew.
bool save_active_session(tessoru_store::SqliteStore* store,
                         const tessoru_core::session::DrillSession& session,
                         const std::vector<SessionReview>& reviews, bool fresh,
                         const tessoru_core::clock::Clock& clock = {});

// Removes the active snapshot; true when there was none.
bool discard_active_session(tessoru_store::SqliteStore* store);

// Moves the active snapshot to the front of the history (at most 20 kept), with the session's
// step counts. Nothing happens when no snapshot is stored.
void complete_active_session(tessoru_store::SqliteStore* store,
                             const tessoru_core::session::DrillSession& session,
                             const tessoru_core::clock::Clock& clock = {});

struct RestoredPractice {
  std::optional<tessoru_core::session::DrillSession> session;
  std::vector<SessionReview> reviews;
};

// The session in progress from the stored snapshot. A snapshot that is invalid or already finished
// is removed from the record.
RestoredPractice restore_active_session(tessoru_store::SqliteStore* store);

// The stored history, newest first; empty without a store or a usable record.
std::vector<SessionHistoryEntry> practice_session_history(tessoru_store::SqliteStore* store);

}  // namespace tessoru
