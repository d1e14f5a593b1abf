#pragma once
// One sync run as the application starts it: at most one at a time in the process, with the
// session copied out of the state and stored back afterwards.

#include <atomic>
#include <expected>
#include <string>

#include "app/sync/account.h"
#include "sync/report.h"

namespace tessoru {

struct AppState;

// True while a run is going; a starter takes it with one compare-and-swap.
extern std::atomic<bool> SYNC_RUNNING;

// Sets SYNC_RUNNING; false when a run is already going.
bool take_sync_running();

// The store exists and the preference sync_enabled is exactly "1".
bool sync_switched_on(AppState& state);

// The run for a started starter (SYNC_RUNNING taken): copies the session, runs, stores the
// session back, sets sync_last after a success, and clears SYNC_RUNNING whatever the outcome.
// "未登录" when the slot holds no session, "无本地库" without a store.
std::expected<sync::SyncReport, std::string> run_started_sync(AppState& state);

}  // namespace tessoru
