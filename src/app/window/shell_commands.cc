/*
 * Handles the page's small requests to the desktop. The handlers at the end unpack the invocation
 * and pass it to the plain functions above them. Links and the log folder both go through
 * start_detached, which reports only whether the opener could be started, not whether it showed
 * anything.
 */
#include "app/window/shell_commands.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/router/command_context.h"
#include "app/state/app_state.h"
#include "app/window/window_shell.h"
#include "base/unicode.h"

// POSIX leaves this declaration to the program. It must stand outside the namespace to name the C
// library's variable.
extern char** environ;

namespace tessoru {

bool onboarding_forced() {
  const char* v = std::getenv("TESSORU_FIRST_RUN");
  if (v == nullptr || !tessoru_base::unicode::is_valid_utf8(v)) return false;
  const std::string_view s(v);
  // Only "" and "0" count as off, so a value such as "false" also forces the tips.
  return !s.empty() && s != "0";
}

std::optional<std::string> link_address(std::string_view target) {
  if (target == "site") return std::string(kSiteBase);
  if (target == "changelog") return std::string(kSiteBase) + "/#log";
  if (target == "deepseek") return std::string(kDeepseekPlatformBase);
  if (target == "deepseek-keys") return std::string(kDeepseekPlatformBase) + "/api_keys";
  return std::nullopt;
}

std::expected<void, std::string> start_detached(const char* tool, const std::string& argument) {
  // The child starts with no blocked signals and default handling of the ones the application may
  // ignore, whatever the calling thread has set up.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  // Both sets take effect only because the matching flags are set on `attr` below.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(tool), const_cast<char*>(argument.c_str()), nullptr};
  const int rc = ::posix_spawnp(&pid, tool, nullptr, &attr, argv, environ);
  ::posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected(std::system_category().message(rc));
  // Reap the child whenever it ends, so no zombie is left behind; nobody waits for it otherwise.
  try {
    // The thread outlives this call, so it takes `pid` by value. An interrupted wait is repeated;
    // any other failure ends the loop.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the child stays a zombie until the application ends; it was still started.
  }
  return {};
}

std::expected<std::string, std::string> open_link(std::string_view target) {
  auto address = link_address(target);
  // The text from the page appears only in this message; the opener is given the fixed address.
  if (!address) return std::unexpected(fmt::format("未知链接目标:{}", target));
  if (auto r = start_detached(kOpenTool, *address); !r) {
    return std::unexpected(fmt::format("打不开链接:{}", r.error()));
  }
  return *address;
}

std::expected<std::string, std::string> open_logs(const std::filesystem::path& data_root) {
  const std::filesystem::path log_file = data_root / "logs" / "startup.log";
  const std::filesystem::path folder = log_file.parent_path();
  std::error_code ec;
  // A failed creation is reported through `ec` instead of an exception, so the opener is started
  // either way.
  std::filesystem::create_directories(folder, ec);
  if (auto r = start_detached(kOpenTool, folder.string()); !r) {
    return std::unexpected(fmt::format("打不开文件夹:{}", r.error()));
  }
  return log_file.string();
}

namespace shell_commands {

Outcome app_version(Invocation& inv) {
  return answer(inv.app().package_version());
}

Outcome tray_available(Invocation& inv) {
  auto* shell = dynamic_cast<ShellApp*>(&inv.app());
  return answer(shell != nullptr && shell->shell().tray_available());
}

Outcome onboarding_forced(Invocation&) {
  // The qualification is needed: inside this namespace the bare name would find the handler
  // itself, which hides the outer function.
  return answer(tessoru::onboarding_forced());
}

Outcome open_link(Invocation& inv) {
  return answer(tessoru::open_link(inv.get<std::string>("target")));
}

Outcome open_logs(Invocation& inv) {
  return answer(tessoru::open_logs(inv.state().data_root));
}

}  // namespace shell_commands

}  // namespace tessoru
