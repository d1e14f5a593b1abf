#pragma once
// Second-language subtitles: a bilingual cue list taken apart into its Japanese and translation
// lines, and translations attached to the Japanese cues they play with.

#include <optional>
#include <string>
#include <vector>

#include "core/subtitle.h"

namespace tessoru_core::subtitle {

struct BilingualSplit {
  std::vector<Cue> japanese{};
  std::vector<Cue> translation{};
};

// The Japanese and translation lines of cues whose texts hold their lines separated by line feeds
// (`parse_keeping_lines`); nothing unless at least 60 % of the cues hold both kinds of line.
std::optional<BilingualSplit> split_bilingual(const std::vector<Cue>& cues);

// One entry per cue: the texts of the translations that overlap it by at least 70 % of the
// shorter of the two, joined with a space; nothing where none does. `translations` is sorted by
// start, as `parse` answers it.
std::vector<std::optional<std::string>> align(const std::vector<Cue>& cues,
                                              const std::vector<Cue>& translations);

}  // namespace tessoru_core::subtitle
