/*
 * Decides whether a page may call one of the shell's own commands, and lists those commands.
 * allows checks the page, the window label and the command name in turn, and the first failure
 * refuses the call, so a capability with no patterns or no permissions grants nothing.
 */
#include "shell/capability.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace tessoru_shell {
namespace {

// The size is written out: a 29th name needs it raised, and a removed name without lowering it
// leaves an empty entry that is_builtin_command would match.
constexpr std::array<std::string_view, 28> kBuiltins = {
    "shell|app.name",           "shell|app.version",         "shell|app.identifier",
    "shell|app.shell_version",  "shell|event.listen",        "shell|event.unlisten",
    "shell|event.emit",         "shell|event.emit_to",       "shell|window.list",
    "shell|window.title",       "shell|window.inner_size",   "shell|window.outer_size",
    "shell|window.scale_factor", "shell|window.is_maximized", "shell|window.is_minimized",
    "shell|window.is_focused",  "shell|window.is_visible",   "shell|window.is_resizable",
    "shell|window.is_decorated", "shell|window.toggle_maximize",
    // Commands that change a window or the application: implemented, granted to no page here.
    "shell|window.set_title",   "shell|window.set_size",     "shell|window.set_position",
    "shell|window.close",       "shell|window.show",         "shell|window.hide",
    "shell|app.hide",           "shell|app.show",
};

}  // namespace

std::span<const std::string_view> builtin_commands() { return kBuiltins; }

bool is_builtin_command(std::string_view name) {
  return std::find(kBuiltins.begin(), kBuiltins.end(), name) != kBuiltins.end();
}

bool window_matches(const Capability& capability, std::string_view label) {
  // fnmatch needs a terminated string, which a view does not promise.
  const std::string subject(label);
  return std::any_of(capability.windows.begin(), capability.windows.end(), [&](const auto& pattern) {
    // "main-*" matches "main-2" but not "main"; with flags 0 a "*" also matches "/".
    return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
  });
}

bool allows(const Capability& capability, std::string_view command, std::string_view label,
            bool local_page) {
  if (capability.local_only && !local_page) return false;
  if (!window_matches(capability, label)) return false;
  // Permissions are compared as whole names, so a glob here would grant nothing.
  return std::find(capability.permissions.begin(), capability.permissions.end(), command) !=
         capability.permissions.end();
}

}  // namespace tessoru_shell
