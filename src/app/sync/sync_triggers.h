#pragma once
// When the cloud sync runs besides the manual command: background syncs with their reason
// (start-up, timer, focus, close), the timer, and the final sync before exit. Background and exit
// syncs report only to the log and standard error.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tessoru {

class AppHandle;

// Unix seconds of the last automatic sync (timer and focus), 0 at start.
extern std::atomic<std::int64_t> LAST_AUTO_SYNC;

// True while a sync runs (one at a time, process-wide).
bool sync_running();

// Starts one sync on a new thread and returns at once; a sync whose conditions do not hold ends
// silently.
void sync_in_background(std::shared_ptr<AppHandle> app, std::string reason);

// The final sync, on the calling thread.
void sync_before_exit(std::shared_ptr<AppHandle> app);

// Forever: sleep 900 s, then start a "定时" sync when 120 s have passed since the last automatic
// one.
void run_sync_timer(std::shared_ptr<AppHandle> app);

}  // namespace tessoru
