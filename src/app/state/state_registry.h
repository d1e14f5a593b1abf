#pragma once
// Where the one application state is published for the commands.
//
// The setup step publishes the state once; from then on every command reads it without taking a
// lock or waiting. Before it is published, readers get nothing and the commands that need the
// state are rejected by the invocation layer.

#include <atomic>
#include <memory>
#include <mutex>

namespace tessoru {

struct AppState;

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Publishes `state`. Answers false, keeping the first one, when a state is already published
  // or `state` is empty.
  bool publish(std::shared_ptr<AppState> state);

  // The published state, or an empty pointer before publication. Never blocks.
  std::shared_ptr<AppState> get() const;

  bool published() const { return published_.load(std::memory_order_acquire); }

 private:
  std::mutex publish_mutex_;         // serialises publishers only
  std::shared_ptr<AppState> state_;  // written once, before published_ turns true
  std::atomic<bool> published_{false};
};

// The process-wide registry that the application and the command driver publish into.
StateRegistry& app_state_registry();

}  // namespace tessoru
