/*
 * Passes three small edits of a saved word, picked by its id, straight to the store and answers
 * with the store's own result. Without a store each handler answers false before it reads any
 * argument.
 */
#include "app/vocab/vocab_edit_commands.h"

#include <cstdint>
#include <string>

#include "app/state/app_state.h"
#include "store/sqlite_store.h"

namespace tessoru::vocab_edit_commands {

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

}  // namespace tessoru::vocab_edit_commands
