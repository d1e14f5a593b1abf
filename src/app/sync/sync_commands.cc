/*
 * Turns the account and sync commands into calls on the account and run functions, and their
 * results into an answer or an error text. Sign-in and sign-out reply with the status read after
 * the change. A manual run passes its checks, takes the running flag and hands the work to the
 * blocking pool, where the run itself gives the flag back.
 */
#include "app/sync/sync_commands.h"

#include <charconv>

#include "app/state/app_state.h"
#include "app/sync/account.h"
#include "app/sync/sync_runner.h"
#include "store/sqlite_store.h"
#include "sync/backend.h"

namespace tessoru {

SyncStatusDto sync_status(AppState& state) {
  SyncStatusDto dto;
  dto.configured = sync::configured();
  state.sync_session.with([&](auto& s) {
    if (!s) return;
    dto.signed_in = true;
    dto.email = s->email;
  });
  if (state.store) {
    dto.enabled = state.store->get_pref("sync_enabled") == std::optional<std::string>("1");
    if (auto last = state.store->get_pref("sync_last")) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(last->data(), last->data() + last->size(), v);
      // The whole text must be a number: "1700" is taken, while "17x" or a value beyond 64 bits
      // leaves `last_sync` unset.
      if (ec == std::errc() && p == last->data() + last->size()) dto.last_sync = v;
    }
  }
  return dto;
}

namespace sync_commands {

Outcome sync_status(Invocation& inv) {
  return answer(tessoru::sync_status(inv.state()));
}

Outcome sync_sign_in(Invocation& inv) {
  AppState& state = inv.state();
  const auto& email = inv.get<std::string>("email");
  const auto& password = inv.get<std::string>("password");
  auto signed_in = inv.blocking([&] { return sign_in_account(state, email, password); });
  // Two layers of failure: the outer one means the blocking step gave no result, the inner one is
  // the sign-in's own error.
  if (!signed_in) return fail(signed_in.error());
  if (!*signed_in) return fail(signed_in->error());
  return answer(tessoru::sync_status(state));
}

Outcome sync_sign_out(Invocation& inv) {
  sign_out_account(inv.state());
  return answer(tessoru::sync_status(inv.state()));
}

Outcome sync_now(Invocation& inv) {
  AppState& state = inv.state();
  if (!copy_session(state)) return fail("未登录");
  if (!state.store) return fail("无本地库");
  if (!sync_switched_on(state)) return fail("同步没开启");
  // Taken after the other checks, so none of their early returns can leave the flag set.
  if (!take_sync_running()) return fail("正在同步中,稍等一下");
  bool ran = false;
  auto report = inv.blocking([&] {
    ran = true;
    return run_started_sync(state);
  });
  if (!report) {
    // Once the step has begun, the run clears the flag; clearing it here as well could release a
    // flag that another run has taken since.
    if (!ran) SYNC_RUNNING.store(false);  // dropped before it could clear the flag itself
    return fail(report.error());
  }
  return answer(*report);
}

Outcome set_sync_enabled(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->set_pref("sync_enabled", inv.get<bool>("enabled") ? "1" : "0"));
}

}  // namespace sync_commands

}  // namespace tessoru
