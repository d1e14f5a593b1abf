/*
 * Runs the cloud sync on detached threads, so nothing here joins one. At start-up a thread
 * restores the account, launches the first background sync and then the timer loop, which lasts as
 * long as the process. On exit the last sync gets a thread of its own while the caller polls a
 * shared flag until a deadline.
 */
#include "app/sync/sync_threads.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/state_registry.h"
#include "app/sync/account.h"
#include "app/sync/sync_triggers.h"
#include "base/threads.h"

namespace tessoru {
namespace {

[[noreturn]] void spawn_failed(const std::string& why) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", why.c_str());
  std::abort();
}

}  // namespace

void run_sync_start(const std::shared_ptr<AppHandle>& app) {
  auto state = app_state_registry().get();
  // Without a restored account neither the first sync nor the timer is started from here.
  if (!state || !restore_account(*state)) return;
  sync_in_background(app, "启动");
  auto timer = tessoru_base::spawn_thread("sync-timer", [app] { run_sync_timer(app); });
  if (!timer) spawn_failed(timer.error());
  timer->detach();
}

void start_sync_thread(std::shared_ptr<AppHandle> app) {
  auto t =
      tessoru_base::spawn_thread("sync-start", [app = std::move(app)] { run_sync_start(app); });
  if (!t) spawn_failed(t.error());
  t->detach();
}

bool wait_until_set(const std::atomic<bool>& done, std::chrono::milliseconds limit,
                    std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The flag is read before the clock, so even a zero limit reports work already done. The last
    // sleep can overrun the limit by about one poll: 6000 ms with a 50 ms poll may take some 6050
    // ms.
    if (done.load(std::memory_order_acquire)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}

bool run_with_exit_wait(std::function<void()> final_sync, std::chrono::milliseconds limit,
                        std::chrono::milliseconds poll) {
  // Shared ownership is needed because the thread can outlive this call: after a timeout it still
  // stores into the flag.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto t = tessoru_base::spawn_thread("exit-sync", [done, sync = std::move(final_sync)] {
    try {
      if (sync) sync();
    } catch (...) {
      // The flag still goes up: the exit must not wait for a sync that already ended.
    }
    // Release pairs with the acquire load in wait_until_set, so a caller that sees true also sees
    // what the sync wrote.
    done->store(true, std::memory_order_release);
  });
  if (!t) spawn_failed(t.error());
  t->detach();
  return wait_until_set(*done, limit, poll);
}

bool final_sync_on_exit(std::shared_ptr<AppHandle> app) {
  return run_with_exit_wait([app = std::move(app)] { sync_before_exit(app); });
}

}  // namespace tessoru
