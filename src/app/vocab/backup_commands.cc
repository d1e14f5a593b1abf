#include "app/vocab/backup_commands.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/practice/practice_record.h"
#include "app/state/app_state.h"
#include "app/sync/account.h"
#include "store/backup.h"
#include "store/sqlite_store.h"
#include "sync/session.h"
#include "sync/sync_run.h"

namespace tessoru {
namespace {

constexpr const char* kNoStore = "学习数据库不可用";

// Deletes the signed-in learner's cloud copy with the session in the slot, which is refreshed in
// place when needed.
std::expected<void, std::string> wipe_cloud_copy(sync::Session& session,
                                                 tessoru_store::SqliteStore& store) {
  const AccountEnv account(account_generation());
  return sync::wipe_remote(account.env(), session, store);
}

}  // namespace

std::expected<std::string, std::string> export_learning_backup(AppState& state) {
  if (!state.store) return std::unexpected(std::string(kNoStore));
  auto backup = state.store->learning_backup();
  if (!backup) return std::unexpected(std::string("读取学习数据失败"));
  return tessoru_store::write_backup(*backup);
}

std::expected<void, std::string> import_learning_backup(AppState& state, std::string_view text) {
  // The text is read before the store is looked at.
  auto backup = tessoru_store::read_backup(text);
  if (!backup) return std::unexpected(fmt::format("备份 JSON 无效: {}", backup.error()));
  if (!state.store) return std::unexpected(std::string(kNoStore));
  if (auto restored = state.store->restore_learning_backup(*backup); !restored) {
    return std::unexpected(fmt::format("恢复学习数据失败: {}", restored.error()));
  }
  RestoredPractice rebuilt = restore_active_session(state.store.get());
  std::shared_ptr<tessoru_core::session::DrillSession> session;
  if (rebuilt.session) {
    session = std::make_shared<tessoru_core::session::DrillSession>(std::move(*rebuilt.session));
  }
  // One lock at a time: the session first, then the pending reviews.
  state.session.with([&](auto& slot) { slot = std::move(session); });
  state.session_reviews.with([&](auto& reviews) { reviews = std::move(rebuilt.reviews); });
  return {};
}

std::expected<void, std::string> forget_all(AppState& state) {
  if (!state.store) return std::unexpected(std::string(kNoStore));
  auto& store = *state.store;
  if (!store.clear_learning_data()) return std::unexpected(std::string("清空学习数据失败"));
  (void)store.delete_pref("video_recent");
  (void)store.delete_pref("lookup_history");

  // The log keeps its file open for appending: the file is emptied, not removed, so the lines of
  // the rest of this run still reach it; the rotated copy goes.
  const std::filesystem::path logs = state.data_root / "logs";
  {
    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    std::filesystem::resize_file(logs / "startup.log", 0, ec);
    std::filesystem::remove(logs / "startup.log.1", ec);
  }

  state.session.with([](auto& session) { session.reset(); });
  state.session_reviews.with([](auto& reviews) { reviews.clear(); });

  // The cloud-session lock is held for the whole wipe, which takes the store's lock inside.
  std::expected<void, std::string> wiped;
  state.sync_session.with([&](std::shared_ptr<sync::Session>& session) {
    if (session) wiped = wipe_cloud_copy(*session, store);
  });
  if (!wiped) return std::unexpected(fmt::format("本地已清空,但云端没清干净:{}", wiped.error()));
  return {};
}

namespace backup_commands {

Outcome export_learning_backup(Invocation& inv) {
  return answer(tessoru::export_learning_backup(inv.state()));
}

Outcome import_learning_backup(Invocation& inv) {
  return answer(tessoru::import_learning_backup(inv.state(), inv.get<std::string>("text")));
}

Outcome forget_all(Invocation& inv) {
  return answer(tessoru::forget_all(inv.state()));
}

}  // namespace backup_commands

}  // namespace tessoru
