/*
 * Answers small commands straight from the application state, the asset lookup and the store. The
 * handlers that write go through the store and answer what its call returns; while the state has
 * no store they answer false instead of failing the call.
 */
#include "app/router_commands.h"

#include <atomic>
#include <string>

#include "app/app_state.h"
#include "assets/paths.h"
#include "store/sqlite_store.h"

namespace tessoru::router_commands {

Outcome asr_state(Invocation& inv) {
  // An unset flag counts as not running. The acquire load pairs with a release store by the thread
  // that sets the flag.
  const auto& flag = inv.state().asr_running;
  return answer(flag && flag->load(std::memory_order_acquire));
}

Outcome asr_model_ready(Invocation& inv) {
  return answer(tessoru_assets::model_source("asr-jp", inv.state().data_root).has_value());
}

Outcome set_sync_enabled(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->set_pref("sync_enabled", inv.get<bool>("enabled") ? "1" : "0"));
}

Outcome set_vocab_tags(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->set_vocab_tags(inv.get<std::int64_t>("id"), inv.get<std::string>("tags")));
}

Outcome remove_vocab(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->remove_vocab(inv.get<std::int64_t>("id")));
}

Outcome set_vocab_learning(Invocation& inv) {
  const auto& store = inv.state().store;
  if (!store) return answer(false);
  return answer(store->set_vocab_learning(inv.get<std::int64_t>("id"), inv.get<bool>("learning")));
}

}  // namespace tessoru::router_commands
