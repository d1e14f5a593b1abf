#pragma once
// The learning data as a whole: the backup document handed to and taken from the page, and the
// erase of all learning data (locally, and in the cloud when signed in).

#include <expected>
#include <string>
#include <string_view>

#include "app/router/invoke.h"

namespace tessoru {

struct AppState;

// The backup document as text; "学习数据库不可用" or "读取学习数据失败" on failure.
std::expected<std::string, std::string> export_learning_backup(AppState& state);

// Reads the document, replaces the learning data with it and rebuilds the active practice session
// from the restored practice record. "备份 JSON 无效: {}", "学习数据库不可用" or
// "恢复学习数据失败: {}" on failure, with nothing changed.
std::expected<void, std::string> import_learning_backup(AppState& state, std::string_view text);

// Erases the learning data, the recent videos, the look-up history, the log files and the active
// session, then the cloud copy when a cloud session is present. "学习数据库不可用",
// "清空学习数据失败" or "本地已清空,但云端没清干净:{}".
std::expected<void, std::string> forget_all(AppState& state);

namespace backup_commands {
Outcome export_learning_backup(Invocation& inv);
Outcome import_learning_backup(Invocation& inv);
Outcome forget_all(Invocation& inv);
}  // namespace backup_commands

}  // namespace tessoru
