/*
 * Keeps one active session snapshot and a list of finished sessions as a single text in the
 * preferences. Each change loads the record, edits the copy and saves it whole, so two changes
 * must not overlap or the later save would drop the earlier one. A session is saved after each
 * unfinished answer, then either completed into the history or discarded, and a snapshot left over
 * can be restored.
 */
#include "app/practice/practice_record.h"

#include <algorithm>

#include "store/sqlite_store.h"

namespace tessoru {
namespace {

namespace practice = tessoru_core::practice;

std::vector<practice::SessionReview> stored_reviews(const std::vector<SessionReview>& reviews) {
  std::vector<practice::SessionReview> out;
  out.reserve(reviews.size());
  for (const auto& r : reviews) out.push_back({r.word_id, r.term});
  return out;
}

}  // namespace

PracticeSessions load_practice_sessions(tessoru_store::SqliteStore* store) {
  if (store == nullptr) return {};
  auto text = store->get_pref(kPracticeSessionsPref);
  if (!text) return {};
  auto record = practice::read_practice_sessions(*text);
  // The next save overwrites a record rejected here, so its history is lost then.
  if (!record || record->version != practice::kRecordVersion) return {};
  return std::move(*record);
}

bool save_practice_sessions(tessoru_store::SqliteStore* store, const PracticeSessions& record) {
  if (store == nullptr) return false;
  return store->set_pref(kPracticeSessionsPref, practice::write_practice_sessions(record));
}

bool save_active_session(tessoru_store::SqliteStore* store,
                         const tessoru_core::session::DrillSession& session,
                         const std::vector<SessionReview>& reviews, bool fresh,
                         const tessoru_core::clock::Clock& clock) {
  PracticeSessions record = load_practice_sessions(store);
  // Later saves keep the first start time: a session begun at 1000 and answered at 1300 still says
  // 1000. If the snapshot has gone missing, the clock starts again from now.
  const std::int64_t started_at = fresh || !record.active
                                      ? std::max<std::int64_t>(0, clock.now_secs())
                                      : record.active->started_at;
  record.active = practice::snapshot_of(session.state(), started_at, stored_reviews(reviews));
  return save_practice_sessions(store, record);
}

bool discard_active_session(tessoru_store::SqliteStore* store) {
  PracticeSessions record = load_practice_sessions(store);
  if (!record.active) return true;
  record.active.reset();
  return save_practice_sessions(store, record);
}

void complete_active_session(tessoru_store::SqliteStore* store,
                             const tessoru_core::session::DrillSession& session,
                             const tessoru_core::clock::Clock& clock) {
  PracticeSessions record = load_practice_sessions(store);
  if (!record.active) return;
  const auto [done, total] = session.progress();
  // The target is taken from the snapshot, so this has to happen before `active` is reset.
  SessionHistoryEntry entry{std::move(record.active->target),
                            std::max<std::int64_t>(0, clock.now_secs()), done, total};
  record.active.reset();
  record.history.insert(record.history.begin(), std::move(entry));
  // New entries go in front, so cutting the end drops the oldest: 21 entries become 20.
  if (record.history.size() > practice::kMaxHistory) record.history.resize(practice::kMaxHistory);
  (void)save_practice_sessions(store, record);
}

RestoredPractice restore_active_session(tessoru_store::SqliteStore* store) {
  PracticeSessions record = load_practice_sessions(store);
  if (!record.active) return {};
  auto session = practice::session_of(*record.active);
  // Removing an unusable snapshot keeps the next restore from meeting it again.
  if (!session || session->finished()) {
    record.active.reset();
    (void)save_practice_sessions(store, record);
    return {};
  }
  RestoredPractice out;
  out.session = std::move(session);
  for (const auto& r : record.active->reviews) out.reviews.push_back({r.id, r.term});
  return out;
}

std::vector<SessionHistoryEntry> practice_session_history(tessoru_store::SqliteStore* store) {
  return load_practice_sessions(store).history;
}

}  // namespace tessoru
