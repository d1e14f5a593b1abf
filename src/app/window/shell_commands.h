#pragma once
// The small commands through which the page reaches the shell: the version, the forced-tips
// switch, opening a fixed web page and opening the log folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/router/invoke.h"

namespace tessoru {

// Where a link target leads. The page sends only the target's name.
inline constexpr std::string_view kSiteBase = "https://tessoru.app";
inline constexpr std::string_view kDeepseekPlatformBase = "https://platform.deepseek.com";

// TESSORU_FIRST_RUN set to valid UTF-8 other than "" and "0".
bool onboarding_forced();
// The address of a link target, or none for an unknown target (exact, case-sensitive).
std::optional<std::string> link_address(std::string_view target);

// Starts `tool` (looked up on PATH) with `argument` as its only argument, without a shell and
// without waiting for it. Answers the system's error text when it cannot be started.
std::expected<void, std::string> start_detached(const char* tool, const std::string& argument);

// The opener of links and folders on this platform.
inline constexpr const char* kOpenTool = "xdg-open";

// Opens the target's page; answers the address or "未知链接目标:{}" / "打不开链接:{}".
std::expected<std::string, std::string> open_link(std::string_view target);
// Opens the log folder (created when missing); answers the log file's path or "打不开文件夹:{}".
std::expected<std::string, std::string> open_logs(const std::filesystem::path& data_root);

// Command handlers.
namespace shell_commands {
Outcome app_version(Invocation& inv);
// Whether the desktop shows the tray icon, so that closing can hide the window to it (false in the
// headless modes).
Outcome tray_available(Invocation& inv);
Outcome onboarding_forced(Invocation& inv);
Outcome open_link(Invocation& inv);
Outcome open_logs(Invocation& inv);
}  // namespace shell_commands

}  // namespace tessoru
