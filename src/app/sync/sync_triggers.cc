/*
 * Decides whether an automatic sync may run and carries it out. Background and exit syncs take the
 * same path: check the conditions, take the process-wide running flag, then call run_started_sync,
 * which clears the flag again. A background request that meets a running sync is dropped, not
 * queued, while the exit one logs that it skipped. The timer loop only launches background syncs.
 */
#include "app/sync/sync_triggers.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "app/state/state_registry.h"
#include "app/sync/account.h"
#include "app/sync/sync_runner.h"
#include "base/threads.h"
#include "core/clock.h"

namespace tessoru {

std::atomic<std::int64_t> LAST_AUTO_SYNC{0};

namespace {

// Store present, sync switched on and a session held.
bool may_sync(const std::shared_ptr<AppState>& state) {
  if (!state || !sync_switched_on(*state)) return false;
  return state->sync_session.with_or(false, [](auto& s) { return s != nullptr; });
}

void background_sync(const std::string& reason) {
  auto state = app_state_registry().get();
  if (!may_sync(state)) return;
  // Taken last, directly before the run: only run_started_sync clears the flag on this path, so a
  // return placed between the two would leave it set and block later syncs.
  if (!take_sync_running()) return;
  auto report = run_started_sync(*state);
  if (!report) {
    log_line("[tessoru] 自动同步({})未完成:{}", reason, report.error());
    return;
  }
  std::fprintf(stderr, "[tessoru] 自动同步(%s):新建 %llu 个词、推送 %llu 条、拉回 %llu 条\n",
               reason.c_str(), static_cast<unsigned long long>(report->imported),
               static_cast<unsigned long long>(report->pushed),
               static_cast<unsigned long long>(report->pulled));
}

}  // namespace

bool sync_running() {
  return SYNC_RUNNING.load();
}

void sync_in_background(std::shared_ptr<AppHandle>, std::string reason) {
  auto t =
      tessoru_base::spawn_thread("sync", [reason = std::move(reason)] { background_sync(reason); });
  // A sync that gets no thread is left out and the process goes on, unlike a failed start of the
  // timer thread.
  if (t) t->detach();
}

void sync_before_exit(std::shared_ptr<AppHandle>) {
  auto state = app_state_registry().get();
  if (!may_sync(state)) return;
  if (!take_sync_running()) {
    log_line("[tessoru] 退出前同步:已有同步在跑,跳过");
    return;
  }
  auto report = run_started_sync(*state);
  if (!report) {
    log_line("[tessoru] 退出前同步未完成:{}", report.error());
    return;
  }
  log_line("[tessoru] 退出前同步:推送 {} 条、拉回 {} 条", report->pushed, report->pulled);
}

void run_sync_timer(std::shared_ptr<AppHandle> app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(900));
    const std::int64_t now = tessoru_core::clock::unix_now();
    // If the last automatic sync was at second 1000 and this tick comes at 1090, the difference of
    // 90 is below 120, so the tick is skipped and the loop sleeps another 900 s.
    if (now - LAST_AUTO_SYNC.load(std::memory_order_relaxed) >= 120) {
      // Stamped at the request, before the sync has checked its conditions, so a sync that ends at
      // once counts too.
      LAST_AUTO_SYNC.store(now, std::memory_order_relaxed);
      sync_in_background(app, "定时");
    }
  }
}

}  // namespace tessoru
