#pragma once
// The cues of a video's subtitle with their translations: from a bilingual subtitle's own second
// lines, or else from a separate translation file, matched by time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle.h"

namespace tessoru::media {

struct TranslatedCue {
  tessoru_core::subtitle::Cue cue{};
  std::optional<std::string> tr{};

  friend bool operator==(const TranslatedCue&, const TranslatedCue&) = default;
};

// `subtitle` and `translation` are decoded texts. A subtitle whose cues mostly hold a Japanese and
// a Chinese line gives its Japanese lines as the cues and its Chinese lines as their translations
// (the translation file is not read then); otherwise the translation file's cues are aligned with
// the subtitle's.
std::vector<TranslatedCue> cues_for(std::string_view subtitle,
                                    std::optional<std::string_view> translation);

}  // namespace tessoru::media
