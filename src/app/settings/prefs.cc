/*
 * Reads and writes preferences in the store on behalf of the commands, refusing the hidden key
 * both ways. Writing `drill_source` reaches further: when its value changes, the practice session
 * in memory, its pending reviews and the stored active session are dropped.
 */
#include "app/settings/prefs.h"

#include "app/practice/practice_record.h"
#include "app/state/app_state.h"
#include "store/sqlite_store.h"

namespace tessoru {

std::optional<std::string> get_pref(AppState& state, std::string_view key) {
  if (key == kHiddenPrefKey || !state.store) return std::nullopt;
  return state.store->get_pref(key);
}

bool set_pref(AppState& state, std::string_view key, std::string_view value) {
  if (key == kHiddenPrefKey || !state.store) return false;
  const bool is_drill_source = key == "drill_source";
  bool changed = false;
  if (is_drill_source) {
    // The old value has to be read before the write replaces it. An unset preference counts as
    // changed, while writing the same value again leaves the session alone.
    auto current = state.store->get_pref(key);
    changed = !current || *current != value;
  }
  // A failed write returns here, before the session is touched, so the old source keeps its
  // session.
  if (!state.store->set_pref(key, value)) return false;
  if (is_drill_source && changed) {
    // One lock at a time: the session first, then the pending reviews.
    state.session.with([](auto& session) { session.reset(); });
    state.session_reviews.with([](auto& reviews) { reviews.clear(); });
    (void)discard_active_session(state.store.get());
  }
  return true;
}

namespace pref_commands {

Outcome get_pref(Invocation& inv) {
  return answer(tessoru::get_pref(inv.state(), inv.get<std::string>("key")));
}

Outcome set_pref(Invocation& inv) {
  return answer(
      tessoru::set_pref(inv.state(), inv.get<std::string>("key"), inv.get<std::string>("value")));
}

}  // namespace pref_commands

}  // namespace tessoru
