#pragma once
// The bracketed codes of EDICT glosses: part-of-speech codes with the Chinese labels that the
// dictionary's `pos` text is made of, and the other tags (usage, field, dialect, spelling marks),
// which the built dictionary drops.

#include <optional>
#include <string_view>

namespace tessoru_dicts {

// The Chinese label of an EDICT part-of-speech code ("v5k" -> 五段动词); nothing for a code that
// is not a part of speech. The labels are those the look-up's part-of-speech test searches for
// wherever a code belongs to one of its rows.
std::optional<std::string_view> pos_label(std::string_view code);

// A tag that is no part of speech but is known to EDICT: "uk", "arch", "comp", "ksb:", …
bool is_tag(std::string_view code);

// Either kind.
inline bool is_code(std::string_view code) {
  return pos_label(code) || is_tag(code);
}

}  // namespace tessoru_dicts
