#pragma once
// The threads of the cloud sync: the sync-start thread the setup step starts, and the final sync
// on exit with its bounded wait.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tessoru {

class AppHandle;

// Restores the cloud session; when one comes back, stores it in the state, starts the "启动" sync
// and the timer thread. Runs on the calling thread.
void run_sync_start(const std::shared_ptr<AppHandle>& app);
// The same on a detached thread. A thread that cannot be started stops the process.
void start_sync_thread(std::shared_ptr<AppHandle> app);

inline constexpr std::chrono::milliseconds kExitWait{6000};
inline constexpr std::chrono::milliseconds kExitPoll{50};

// Polls `done` (acquire) every `poll` until it is true or `limit` has passed on the monotonic
// clock. Answers whether it became true.
bool wait_until_set(const std::atomic<bool>& done, std::chrono::milliseconds limit = kExitWait,
                    std::chrono::milliseconds poll = kExitPoll);

// Runs `final_sync` on its own thread and waits for it at most `limit`. Answers whether it
// finished in time; a sync still running is left to be cut off with the process.
bool run_with_exit_wait(std::function<void()> final_sync,
                        std::chrono::milliseconds limit = kExitWait,
                        std::chrono::milliseconds poll = kExitPoll);

// The exit request's final sync (`sync_before_exit`) with the 6-second wait.
bool final_sync_on_exit(std::shared_ptr<AppHandle> app);

}  // namespace tessoru
