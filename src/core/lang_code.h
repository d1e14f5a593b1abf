#pragma once
// The language of a saved word or sentence, and its stored text form.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoru_core::lang {

enum class Lang : std::uint8_t { ja = 0, en = 1 };

// "ja" or "en": the text kept in every `lang` column.
constexpr std::string_view lang_text(Lang lang) {
  return lang == Lang::en ? "en" : "ja";
}

// A language code from a command: exactly "en" is English, every other text is Japanese.
constexpr Lang lang_from_code(std::string_view code) {
  return code == "en" ? Lang::en : Lang::ja;
}

// A stored language text read strictly: "ja" or "en", anything else is no language.
constexpr std::optional<Lang> lang_exact(std::string_view text) {
  if (text == "ja") return Lang::ja;
  if (text == "en") return Lang::en;
  return std::nullopt;
}

}  // namespace tessoru_core::lang
