/*
 * Carries out one sync run on a copy of the session and puts the copy back afterwards if the
 * account has not changed. A caller must first win the flag through `take_sync_running` and then
 * call `run_started_sync`, which clears it on every way out.
 */
#include "app/sync/sync_runner.h"

#include "app/state/app_state.h"
#include "core/clock.h"
#include "store/sqlite_store.h"
#include "sync/machine_id.h"
#include "sync/sync_run.h"

namespace tessoru {

std::atomic<bool> SYNC_RUNNING{false};

namespace {

// Clears the running flag when the run ends, however it ends.
struct RunningFlag {
  RunningFlag() = default;
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
  ~RunningFlag() { SYNC_RUNNING.store(false); }
};

sync::RunOptions run_options(AppState& state) {
  sync::RunOptions options;
  options.cache_dir = state.data_root / "tts-cache";
  // Audio is uploaded unless the preference is "0", so an absent one means yes; `sync_enabled` is
  // the reverse and needs an explicit "1".
  options.upload_audio = state.store->get_pref("sync_audio") != std::optional<std::string>("0");
  options.accent = state.accent ? state.accent->get() : nullptr;
  options.machine_id = sync::machine_id(state.data_root);
  return options;
}

}  // namespace

bool take_sync_running() {
  bool expected = false;
  // Test and set are one atomic step, so of two callers arriving together just one gets true.
  return SYNC_RUNNING.compare_exchange_strong(expected, true);
}

bool sync_switched_on(AppState& state) {
  return state.store && state.store->get_pref("sync_enabled") == std::optional<std::string>("1");
}

std::expected<sync::SyncReport, std::string> run_started_sync(AppState& state) {
  // Declared first and so destroyed last: the flag stays set until the session and the time are
  // stored.
  RunningFlag clear;
  // The generation is read before the copy, so a sign-out or sign-in after the copy is noticed.
  const AccountGeneration generation = account_generation();
  std::optional<sync::Session> session = copy_session(state);
  if (!session) return std::unexpected(std::string("未登录"));
  if (!state.store) return std::unexpected(std::string("无本地库"));
  const AccountEnv account(generation);
  auto report = sync::sync_now(account.env(), *session, *state.store, run_options(state));
  // Done for a failed run too, since the session may have been refreshed before the failure.
  put_session(state, std::move(*session), generation);
  // A failed run keeps the time of the last successful one.
  if (report) {
    (void)state.store->set_pref("sync_last", std::to_string(tessoru_core::clock::unix_now()));
  }
  return report;
}

}  // namespace tessoru
