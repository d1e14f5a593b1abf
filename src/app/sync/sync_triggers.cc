#include "app/sync/sync_triggers.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/state/app_state.h"
#include "app/state/log.h"
#include "app/state/state_registry.h"
#include "base/threads.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace tessoru {

std::atomic<std::int64_t> LAST_AUTO_SYNC{0};

namespace {

std::atomic<bool> g_sync_running{false};

constexpr std::string_view kNotAvailable = "云同步不在此版本中";

std::string env_or(const char* name, std::string_view fallback) {
  if (const char* v = std::getenv(name)) return v;
  return std::string(fallback);
}

// Store present, sync switched on and a session held.
bool may_sync(const std::shared_ptr<AppState>& state) {
  if (!state || !state->store) return false;
  if (state->store->get_pref("sync_enabled") != std::optional<std::string>("1")) return false;
  return state->sync_session.with_or(false, [](auto& s) { return s != nullptr; });
}

}  // namespace

namespace sync {
std::string url() {
  return env_or("TESSORU_SUPABASE_URL", "");
}
std::string anon_key() {
  return env_or("TESSORU_SUPABASE_ANON_KEY", "");
}
bool configured() {
  return !url().empty() && !anon_key().empty();
}
std::optional<Session> restore() {
  return std::nullopt;
}
}  // namespace sync

bool sync_running() {
  return g_sync_running.load();
}

void sync_in_background(std::shared_ptr<AppHandle>, std::string reason) {
  auto t = tessoru_base::spawn_thread("sync", [reason = std::move(reason)] {
    auto state = app_state_registry().get();
    if (!may_sync(state)) return;
    bool expected = false;
    if (!g_sync_running.compare_exchange_strong(expected, true)) return;
    log_line("[tessoru] 自动同步({})未完成:{}", reason, kNotAvailable);
    g_sync_running.store(false);
  });
  if (t) t->detach();
}

void sync_before_exit(std::shared_ptr<AppHandle>) {
  auto state = app_state_registry().get();
  if (!may_sync(state)) return;
  bool expected = false;
  if (!g_sync_running.compare_exchange_strong(expected, true)) {
    log_line("[tessoru] 退出前同步:已有同步在跑,跳过");
    return;
  }
  log_line("[tessoru] 退出前同步未完成:{}", kNotAvailable);
  g_sync_running.store(false);
}

void run_sync_timer(std::shared_ptr<AppHandle> app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(900));
    const std::int64_t now = tessoru_core::clock::unix_now();
    if (now - LAST_AUTO_SYNC.load() >= 120) {
      LAST_AUTO_SYNC.store(now);
      sync_in_background(app, "定时");
    }
  }
}

}  // namespace tessoru
