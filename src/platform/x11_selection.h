#pragma once
// Reading the PRIMARY selection (the text the user last selected) on a connection of its own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tessoru_platform::capture {

// The PRIMARY selection as UTF-8 (asked as UTF8_STRING, else as STRING), read within `within`;
// nothing when there is no display, no owner, no text or no answer in time. Invalid UTF-8 from the
// owner is replaced, never passed on.
std::optional<std::string> read_primary_selection(std::chrono::milliseconds within);

enum class SelectionEncoding { kUtf8, kLatin1 };

// The bytes of a selection owner's answer as valid UTF-8 (invalid sequences replaced).
std::string selection_to_utf8(std::string_view bytes, SelectionEncoding encoding);

}  // namespace tessoru_platform::capture
