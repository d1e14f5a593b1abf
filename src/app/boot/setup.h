#pragma once
// The setup step: run once when the event loop is ready, on the main thread. It prepares the data
// root and the log, opens the store, restores what the learner left, starts the loader thread,
// publishes the application state, and starts the sync and capture threads; the shell's own steps
// (tray, main window) run through the hooks it passes.

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/boot/loader.h"
#include "app/state/app_state.h"

namespace tessoru {

class AppHandle;
class StateRegistry;

struct SetupOptions {
  // Threads the command driver leaves out.
  bool sync_thread = true;
  bool capture = true;
  // The home directory; unset means "look it up" (HOME, then the password database).
  std::optional<std::optional<std::filesystem::path>> home;
  // Builds the tray icon and its menu; null leaves the tray out. An error ends the setup step.
  std::function<std::expected<void, std::string>()> build_tray;
  // Sets the main window's icon, restores its size and attaches its event handler; null when there
  // is no main window.
  std::function<void()> prepare_main_window;
  // Brings the main window forward (for a captured selection); null when there is none.
  std::function<void()> reveal_main;
  // Where the state is published; null means the application's registry.
  StateRegistry* registry = nullptr;
  // What the loader calls; unset means the real components.
  std::optional<LoaderServices> loader_services;
  // The pause between rename attempts of the legacy moves.
  std::chrono::milliseconds rename_pause{250};
};

struct SetupResult {
  std::shared_ptr<AppState> state;
  std::shared_future<void> loader_done;  // ready once the loader thread has ended
};

// The due texts at `day` and `minute`: the reading of each due Japanese word, or its lemma when the
// reading is empty, in the store's order, duplicates kept. Empty without a store.
std::vector<std::string> due_texts(tessoru_store::SqliteStore* store, std::int64_t day,
                                   std::int64_t minute);

// Runs the setup step. Only the tray step can answer an error; a thread that cannot be started
// stops the process.
std::expected<SetupResult, std::string> run_setup(const std::shared_ptr<AppHandle>& app,
                                                  SetupOptions options = {});

}  // namespace tessoru
