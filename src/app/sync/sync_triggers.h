#pragma once
// When the cloud sync runs: the session restored at start, background syncs with their reason,
// the timer, and the final sync before exit.
//
// The sync run itself is not part of this build yet: the backend counts as not configured, so no
// session is restored, and a sync whose conditions hold reports that it could not run.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/sync_session.h"

namespace tessoru {

class AppHandle;

// Unix seconds of the last automatic sync (timer and focus), 0 at start.
extern std::atomic<std::int64_t> LAST_AUTO_SYNC;

namespace sync {
// The backend's address and publishable key (environment first, then the built-in defaults).
std::string url();
std::string anon_key();
bool configured();
// Restores the saved session; none when not configured, nothing is saved or the refresh fails.
std::optional<Session> restore();
}  // namespace sync

// True while a sync runs (one at a time, process-wide).
bool sync_running();

// Starts one sync on a new thread and returns at once.
void sync_in_background(std::shared_ptr<AppHandle> app, std::string reason);

// The final sync, on the calling thread.
void sync_before_exit(std::shared_ptr<AppHandle> app);

// Forever: sleep 900 s, then start a "定时" sync when 120 s have passed since the last automatic
// one.
void run_sync_timer(std::shared_ptr<AppHandle> app);

}  // namespace tessoru
