#pragma once
// The preferences as the page reads and writes them, one string per key.

#include <optional>
#include <string>
#include <string_view>

#include "app/router/invoke.h"

namespace tessoru {

struct AppState;

// The preference that no command may read or write (an earlier home of the language-model key).
inline constexpr std::string_view kHiddenPrefKey = "deepseek_key";

// The stored value, or none (also for the hidden key and without a store).
std::optional<std::string> get_pref(AppState& state, std::string_view key);
// Stores the value; false for the hidden key, without a store or when the write failed. A changed
// `drill_source` abandons the active practice session.
bool set_pref(AppState& state, std::string_view key, std::string_view value);

// Command handlers.
namespace pref_commands {
Outcome get_pref(Invocation& inv);
Outcome set_pref(Invocation& inv);
}  // namespace pref_commands

}  // namespace tessoru
