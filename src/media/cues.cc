/*
 * Builds cues paired with optional translations along one of two paths, a split of the subtitle
 * itself or a second text. Both get their translations from the same alignment step and end in a
 * pairing by index.
 */
#include "media/cues.h"

#include "core/subtitle_bilingual.h"

namespace tessoru::media {
namespace {

namespace sub = tessoru_core::subtitle;

std::vector<TranslatedCue> zip(std::vector<sub::Cue> cues,
                               std::vector<std::optional<std::string>> translations) {
  std::vector<TranslatedCue> out;
  out.reserve(cues.size());
  for (std::size_t i = 0; i < cues.size(); ++i) {
    out.push_back(TranslatedCue{
        std::move(cues[i]), i < translations.size() ? std::move(translations[i]) : std::nullopt});
  }
  return out;
}

}  // namespace

// Without a usable translation the list stays empty, and every cue comes back with no translation.
std::vector<TranslatedCue> cues_for(std::string_view subtitle,
                                    std::optional<std::string_view> translation) {
  // Cleaning turns line breaks into spaces, so the split is offered the cues with their lines.
  if (auto split = sub::split_bilingual(sub::parse_keeping_lines(subtitle))) {
    // Aligned in a statement of its own because the next line moves the Japanese cues away.
    auto translations = sub::align(split->japanese, split->translation);
    return zip(std::move(split->japanese), std::move(translations));
  }
  std::vector<sub::Cue> cues = sub::parse(subtitle);
  std::vector<std::optional<std::string>> translations;
  if (translation) {
    const std::vector<sub::Cue> translated = sub::parse(*translation);
    if (!translated.empty()) translations = sub::align(cues, translated);
  }
  return zip(std::move(cues), std::move(translations));
}

}  // namespace tessoru::media
