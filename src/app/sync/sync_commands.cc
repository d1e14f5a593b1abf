#include "app/sync/sync_commands.h"

#include <charconv>

#include "app/state/app_state.h"
#include "app/sync/sync_triggers.h"
#include "store/sqlite_store.h"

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
      if (ec == std::errc() && p == last->data() + last->size()) dto.last_sync = v;
    }
  }
  return dto;
}

namespace sync_commands {

Outcome sync_status(Invocation& inv) {
  return answer(tessoru::sync_status(inv.state()));
}

Outcome set_sync_enabled(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->set_pref("sync_enabled", inv.get<bool>("enabled") ? "1" : "0"));
}

}  // namespace sync_commands

}  // namespace tessoru
