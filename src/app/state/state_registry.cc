#include "app/state/state_registry.h"

#include <utility>

namespace tessoru {

bool StateRegistry::publish(std::shared_ptr<AppState> state) {
  if (!state) return false;
  std::lock_guard lock(publish_mutex_);
  if (published_.load(std::memory_order_relaxed)) return false;
  state_ = std::move(state);
  published_.store(true, std::memory_order_release);
  return true;
}

std::shared_ptr<AppState> StateRegistry::get() const {
  // state_ is never written again once published_ is true, so copying it needs no lock.
  if (!published_.load(std::memory_order_acquire)) return {};
  return state_;
}

StateRegistry& app_state_registry() {
  static StateRegistry registry;
  return registry;
}

}  // namespace tessoru
