#include "app/boot/setup.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/boot/background.h"
#include "app/practice/practice_record.h"
#include "app/router/command_context.h"
#include "app/speech/tts_cache.h"
#include "app/state/data_root.h"
#include "app/state/log.h"
#include "app/state/secrets.h"
#include "app/state/state_registry.h"
#include "app/sync/sync_threads.h"
#include "core/clock.h"
#include "store/sqlite_store.h"

namespace tessoru {
namespace {

std::shared_ptr<tessoru_store::SqliteStore> open_store(const std::filesystem::path& file) {
  auto opened = tessoru_store::SqliteStore::open(file);
  if (!opened) {
    log_line("[tessoru] 无法打开本地 DB,降级为无持久模式");
    return nullptr;
  }
  return std::shared_ptr<tessoru_store::SqliteStore>(std::move(*opened));
}

}  // namespace

std::vector<std::string> due_texts(tessoru_store::SqliteStore* store, std::int64_t day,
                                   std::int64_t minute) {
  if (store == nullptr) return {};
  return store->due_ready_texts(tessoru_core::lang::Lang::ja, day, minute);
}

std::expected<SetupResult, std::string> run_setup(const std::shared_ptr<AppHandle>& app,
                                                  SetupOptions options) {
  // 1. Data root, log, legacy moves.
  DataRootInputs roots;
  roots.home = options.home ? *options.home : home_dir();
  roots.app_data = app_data_dir(roots.home);
  roots.version = app ? app->package_version() : std::string();
  roots.pause = options.rename_pause;
  const std::filesystem::path root = prepare_data_root(roots);

  auto state = std::make_shared<AppState>();
  state->data_root = root;

  // 2. The store, or none.
  state->store = open_store(root / kDatabaseName);
  tessoru_store::SqliteStore* store = state->store.get();

  // 3-5. Credentials.
  secrets::set_root(root);
  note_legacy_keychain(store);
  if (auto key = load_cloud_key(store)) {
    state->cloud_key.with([&](auto& slot) { slot = std::move(key); });
  }

  // 6-7. The practice record and the active session.
  state->rotation_counter.store(load_practice_sessions(store).history.size());
  RestoredPractice restored = restore_active_session(store);
  if (restored.session) {
    auto session =
        std::make_shared<tessoru_core::session::DrillSession>(std::move(*restored.session));
    state->session.with([&](auto& slot) { slot = std::move(session); });
  }
  state->session_reviews.with([&](auto& list) { list = std::move(restored.reviews); });

  // 8. The shared slots and flags are created empty with the state.
  // 9-10. Today's due words, then the speech cache. The day and minute are taken now; the words
  // themselves are read by the loader, and only for a speech engine that loaded, so a long due list
  // costs the start-up nothing.
  const std::int64_t day = tessoru::today_day();
  const std::int64_t minute = tessoru_core::clock::minute_of(tessoru_core::clock::unix_now());
  const std::filesystem::path tts_cache = root / "tts-cache";
  prune_stale_tts_cache(tts_cache);

  // 11. The loader, with its own handles.
  LoaderInputs in;
  in.data_root = root;
  in.tts_cache = tts_cache;
  in.due_texts = [store = state->store, day, minute] {
    return due_texts(store.get(), day, minute);
  };
  in.voice_scorer = state->voice_scorer;
  in.jmdict = state->jmdict;
  in.dict_attempted = state->dict_attempted;
  in.tts_load = state->tts;
  in.tts_warm = state->tts;
  in.accent = state->accent;
  in.grammar = state->grammar;
  LoaderServices services =
      options.loader_services ? std::move(*options.loader_services) : default_loader_services();
  if (!services.emit && app) {
    services.emit = [app](std::string_view name, std::string_view payload) {
      app->emit(name, payload);
    };
  }
  SetupResult result;
  result.loader_done = start_loader(std::move(in), std::move(services));

  // 12. Publication.
  StateRegistry& registry = options.registry ? *options.registry : app_state_registry();
  registry.publish(state);
  result.state = state;

  // 13. Sync.
  if (options.sync_thread) start_sync_thread(app);

  // 14. Tray.
  if (options.build_tray) {
    if (auto built = options.build_tray(); !built) return std::unexpected(built.error());
  }

  // 15. Main window.
  if (options.prepare_main_window) options.prepare_main_window();

  // 16. Capture.
  if (options.capture) start_capture_thread(options.reveal_main);
  return result;
}

}  // namespace tessoru
