#pragma once
// The pitch pattern of a Japanese text, mora by mora, for the accent bar and pitch comparison; and
// the mora count of a text for the saved-word drills.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace tessoru_core::lang {
class LanguageProvider;
}
namespace tessoru_lang_ja {
class JapaneseProvider;
}
namespace tessoru_accent_jp {
class AccentDict;
}

namespace tessoru {

// One mora of the answer.
struct AccentMoraDto {
  std::string mora;          // as written in the token's reading
  std::optional<bool> high;  // null for every mora of a word whose accent is not known

  void write_json(tessoru_base::json::Writer& w) const;
  bool operator==(const AccentMoraDto&) const = default;
};

// The moras of all tokens of `text` with their pitch. `analyser` is the shared analyser, null
// while it is loading or after it failed (the answer is then empty); `dict` is the accent
// dictionary, null when it is absent (every mora then has a null pitch).
std::vector<AccentMoraDto> accent_pattern(std::string_view text,
                                          const tessoru_core::lang::LanguageProvider* analyser,
                                          const tessoru_accent_jp::AccentDict* dict);

// The number of moras of `text` from its pronunciations; without an analyser, its characters.
std::size_t mora_len(std::string_view text, const tessoru_lang_ja::JapaneseProvider* analyser);

}  // namespace tessoru
