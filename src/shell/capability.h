#pragma once
// Which of the shell's own page commands a window may call.
//
// The shell answers a few commands itself (listening to events, window and application queries,
// window changes). Each call is checked against one capability: the command must be granted, the
// calling window's label must match one of the capability's glob patterns (over the whole label),
// and the calling page must be one the application serves itself. The application's own commands
// are never subject to this check.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoru_shell {

// Names of the shell's own page commands start with this prefix.
inline constexpr std::string_view kBuiltinPrefix = "shell|";

struct Capability {
  std::vector<std::string> windows;      // glob patterns over whole window labels
  std::vector<std::string> permissions;  // granted built-in command names
  bool local_only = true;                // remote pages get nothing
};

// Every built-in command the shell implements, granted or not.
std::span<const std::string_view> builtin_commands();

bool is_builtin_command(std::string_view name);

// True when `label` matches one of the capability's window patterns.
bool window_matches(const Capability& capability, std::string_view label);

// True when the built-in command may run for a page in window `label`; `local_page` tells whether
// the calling page is served by the application.
bool allows(const Capability& capability, std::string_view command, std::string_view label,
            bool local_page);

}  // namespace tessoru_shell
